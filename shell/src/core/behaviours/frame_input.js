// In the desktop behaviours' script world of every frame (see frame_scripts.hpp): tells the
// shell of each key or button press that the user made in this document, with the document's
// origin as the engine records it. Only the engine's own events count (isTrusted): a page
// cannot make one, nor keep this world's listener, added on the window before any page script
// ran, from hearing it first.
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers['@HANDLER@'];
  const post = handler.postMessage.bind(handler);
  const origin = self.origin;
  function heard(event) {
    if (!event.isTrusted || event.repeat) return;
    post(origin);
  }
  addEventListener('keydown', heard, {capture: true, passive: true});
  addEventListener('pointerdown', heard, {capture: true, passive: true});
  addEventListener('touchstart', heard, {capture: true, passive: true});
})();
