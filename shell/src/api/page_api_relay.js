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
  // Large calls go as the body of a POST to the shell's call scheme (see page_api.cpp): the
  // engine sets its Origin header, and this world's fetch is the engine's own, captured here
  // at document start (no page script runs in this world), and not held to the page's
  // content security policy.
  const ownFetch = fetch;
  const BULK_URL = '@BULK_SCHEME@://localhost/';
  // From this many characters of payload on, the scheme is the faster carrier: it costs more per
  // call but less per character (bench/README.md has the figures).
  const BULK_LENGTH = @BULK_LENGTH@;
  const origin = self.origin;
  const top = window === window.top;
  // Tells this document's event channel apart from earlier documents of the same frame:
  // 36 hex digits (getRandomValues, unlike randomUUID, exists outside secure contexts too).
  const token = Array.prototype.map.call(crypto.getRandomValues(new Uint8Array(18)),
                                         function (b) { return (b + 256).toString(16).slice(1); })
                    .join('');
  const KIND_CALL = '0';
  const KIND_WAIT = '1';

  let element = null;
  let waiting = false;
  // The payload sent on its own for the call that comes next.
  let held = '';

  function answer(id, ok, text) {
    element.dispatchEvent(new CustomEvent('a', {detail: id + (ok ? ':1' : ':0') + text}));
  }

  function deliver(event, payload) {
    element.dispatchEvent(new CustomEvent('e', {detail: event.length + ':' + event + payload}));
  }

  // What the native side learns about the caller, from this world only:
  // "<kind><1 if top><1 if bytes><token><origin>". An origin holds no line break.
  function header(kind, bytes) {
    return kind + (top ? '1' : '0') + (bytes ? '1' : '0') + token + origin;
  }

  // Frames other than the top one receive events through a reply that the shell holds back
  // until an event arrives (an array of event names and payload texts), or until the frame
  // stops listening (null).
  function wait() {
    waiting = true;
    post(header(KIND_WAIT, false)).then(function (events) {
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

  function onPayload(e) {
    held = typeof e.detail === 'string' ? e.detail : '';
  }

  // "<id>:<j|b><length of the command>:<command><payload>" from the page API, or with "J" or
  // "B" and no payload, which came on its own just before, or with "K" and a key in its place:
  // the arguments are {<key>: <the string that came just before>}.
  function onCall(e) {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    const id = detail.slice(0, colon);
    const kind = detail.charAt(colon + 1);
    const bytes = kind === 'b' || kind === 'B';
    const lengthEnd = detail.indexOf(':', colon + 2);
    const commandEnd = lengthEnd + 1 + Number(detail.slice(colon + 2, lengthEnd));
    const command = detail.slice(lengthEnd + 1, commandEnd);
    let payload = kind === 'J' || kind === 'B' || kind === 'K' ? held : detail.slice(commandEnd);
    held = '';
    if (kind === 'K') {
      const key = detail.slice(commandEnd);
      if (bulk(id, command, '?key=', key, payload)) return;
      // This world's own JSON writer, which page script cannot reach: the text the page API
      // would have written for {<key>: <string>}.
      payload = '{' + JSON.stringify(key) + ':' + JSON.stringify(payload) + '}';
    } else if (payload.length >= BULK_LENGTH &&
               bulk(id, command, bytes ? '?bytes' : '', '', payload)) {
      return;
    }
    // One string is the cheapest message to the native side. The command goes as a JSON string
    // literal, which holds no line break of its own.
    post(header(KIND_CALL, bytes) + '\n' + JSON.stringify(command) + '\n' + payload).then(function (reply) {
      // "1" and the result's JSON text, or "0" and the error text.
      const text = String(reply);
      const ok = text.charCodeAt(0) === 49;
      answer(id, ok, text.slice(1));
      if (ok && !top && !waiting && command === 'event.listen') wait();
    }, function (error) {
      answer(id, false, error && error.message ? String(error.message) : String(error));
    });
  }

  // Sends one call through the call scheme; false when it has to go through the message
  // handler instead. The event channel's own calls do (the scheme carries no channel), and so
  // do names that the URL would not keep as they are: a lone surrogate, which
  // encodeURIComponent refuses, and "." or "..", which the URL parser takes as path steps.
  // `query` says what the body is ("", "?bytes", or "?key=" followed by `key`); a key holding
  // a lone surrogate makes the call go through the message handler too.
  // A call that fails on the way is answered with the failure and never sent again: it may
  // already have reached the native side.
  function bulk(id, command, query, key, payload) {
    if (command === 'event.listen' || command === 'event.unlisten' || command === '.' ||
        command === '..') {
      return false;
    }
    let url;
    try {
      url = BULK_URL + encodeURIComponent(command) + query + (key ? encodeURIComponent(key) : '');
    } catch (_) {
      return false;
    }
    ownFetch(url, {method: 'POST', body: payload, cache: 'no-store', credentials: 'omit',
                   redirect: 'error'})
        .then(function (response) { return response.text(); })
        .then(function (text) {
          // "1" and the result's JSON text, or "0" and the error text, as for a reply.
          answer(id, text.charCodeAt(0) === 49, text.slice(1));
        }, function (error) {
          answer(id, false, error && error.message ? String(error.message) : String(error));
        });
    return true;
  }

  function bind(e) {
    const target = e.relatedTarget;
    if (!target) return;
    e.stopImmediatePropagation();
    document.removeEventListener(HELLO, bind, true);
    element = target;
    element.addEventListener('p', onPayload);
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
