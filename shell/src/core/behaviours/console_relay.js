// In the desktop behaviours' script world of every frame, when the developer tools are on (see
// frame_scripts.hpp): hands the console messages of this frame (from console_capture.js in the
// page's world, and the engine's own reports of errors nobody caught) to the shell, which writes
// them to standard error. The origin it sends is this frame's, read here where page script
// cannot change it. A page that logs without end is cut short here already: after a burst, a few
// messages a second, and the shell is told how many were left out.
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers['@HANDLER@'];
  const post = handler.postMessage.bind(handler);
  const origin = self.origin;
  const EVENT = '@EVENT@';
  const MAX = @MAX_CHARS@;
  const BURST = @BURST@;
  const PER_SECOND = @PER_SECOND@;
  const LEVELS = new Set(['log', 'info', 'debug', 'warn', 'error']);
  const now = Date.now;
  let tokens = BURST;
  let last = now();
  let left_out = 0;
  let flush = 0;

  function tellLeftOut() {
    flush = 0;
    if (left_out === 0) return;
    post('dropped ' + origin + ' ' + left_out);
    left_out = 0;
  }

  function send(level, text) {
    const t = now();
    tokens = Math.min(BURST, tokens + (t - last) / 1000 * PER_SECOND);
    last = t;
    if (tokens < 1) {
      left_out++;
      if (!flush) flush = setTimeout(tellLeftOut, 1000);
      return;
    }
    tokens -= 1;
    if (left_out) tellLeftOut();
    post(level + ' ' + origin + ' ' + String(text).slice(0, MAX));
  }

  addEventListener(EVENT, function (event) {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const space = detail.indexOf(' ');
    const level = space < 0 ? detail : detail.slice(0, space);
    if (!LEVELS.has(level)) return;
    send(level, space < 0 ? '' : detail.slice(space + 1));
  }, true);

  addEventListener('error', function (event) {
    if (!event.isTrusted || event.target !== window) return;
    let where = '';
    if (event.filename) where = ' (' + event.filename + ':' + event.lineno + ':' + event.colno + ')';
    send('error', 'Uncaught ' + event.message + where);
  }, true);

  addEventListener('unhandledrejection', function (event) {
    if (!event.isTrusted) return;
    let reason = '';
    try {
      const value = event.reason;
      reason = String(value && value.message !== undefined ? value.message : value);
    } catch (e) {
      reason = '[unprintable]';
    }
    send('error', 'Unhandled rejection: ' + reason);
  }, true);
})();
