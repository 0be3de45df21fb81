// The relay of the shell's page API: runs at document start in every frame, in the shell's
// private script world, next to the page API script of the page's world (see page_api.js).
//
// Page scripts cannot reach this world: its globals, its copies of the built-in objects and the
// message handler below exist only here, and only the shell puts scripts into it. So the origin
// that it reads from the frame here, and sends with every call, is the engine's own record of
// the document's origin ("null" for sandboxed and data: documents), whatever the page does.
(function () {
  'use strict';
  const HELLO = '@CHANNEL@-hello';
  const AGAIN = '@CHANNEL@-again';
  const handler = window.webkit.messageHandlers['@HANDLER@'];
  const post = handler.postMessage.bind(handler);
  const origin = self.origin;
  const top = window === window.top;
  // Tells this document's event channel apart from earlier documents of the same frame.
  const token = crypto.randomUUID();
  const KIND_CALL = 0;
  const KIND_WAIT = 1;

  let element = null;
  let waiting = false;

  function answer(id, ok, text) {
    element.dispatchEvent(new CustomEvent('a', {detail: [id, ok, text]}));
  }

  function deliver(event, payload) {
    element.dispatchEvent(new CustomEvent('e', {detail: [event, payload]}));
  }

  // Frames other than the top one receive events through a reply that the shell holds back
  // until an event arrives (an array of event names and payload texts), or until the frame
  // stops listening (null).
  function wait() {
    waiting = true;
    post([KIND_WAIT, origin, top, token]).then(function (events) {
      if (!Array.isArray(events)) {
        waiting = false;
        return;
      }
      for (let i = 0; i + 1 < events.length; i += 2) deliver(events[i], events[i + 1]);
      wait();
    }, function () {
      waiting = false;
    });
  }

  function onCall(e) {
    const detail = e.detail;
    if (!Array.isArray(detail)) return;
    const id = detail[0];
    const command = detail[1];
    post([KIND_CALL, origin, top, token, command, detail[2]]).then(function (reply) {
      // "1" and the result's JSON text, or "0" and the error text.
      const text = String(reply);
      const ok = text.charCodeAt(0) === 49;
      answer(id, ok, text.slice(1));
      if (ok && !top && !waiting && command === 'event.listen') wait();
    }, function (error) {
      answer(id, false, error && error.message ? String(error.message) : String(error));
    });
  }

  function bind(e) {
    const target = e.relatedTarget;
    if (!target) return;
    e.stopImmediatePropagation();
    document.removeEventListener(HELLO, bind, true);
    element = target;
    element.addEventListener('c', onCall);
    element.dispatchEvent(new Event('ready'));
  }

  // Events for the top frame arrive through a function call into this world.
  Object.defineProperty(window, '__shell_deliver__', {
    value: function (eventToken, event, payload) {
      if (eventToken === token && element !== null) deliver(event, payload);
    },
    writable: false,
    configurable: false,
  });

  document.addEventListener(HELLO, bind, true);
  document.dispatchEvent(new Event(AGAIN));
})();
