// In the page's own world of every frame, when the developer tools are on: each call of the
// console's log, info, debug, warn and error hands its text, one line made of the arguments, to
// the shell's relay in the behaviours' world (console_relay.js), which adds the frame's origin
// as the engine records it. The page can see and change this, as it can its console: what it
// makes up reaches the developer as its own frame's messages, never another's.
(function () {
  'use strict';
  const EVENT = '@EVENT@';
  // No argument is turned into more text than this, and no message is longer.
  const MAX = @MAX_CHARS@;
  const OwnCustomEvent = CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const ownString = String;
  const target = window;

  function text(value) {
    try {
      if (typeof value === 'string') return value.slice(0, MAX);
      if (value === null || typeof value !== 'object' && typeof value !== 'function')
        return ownString(value);
      if (value instanceof Error) return ownString(value.stack || value).slice(0, MAX);
      const json = stringify(value);
      return (json === undefined ? ownString(value) : json).slice(0, MAX);
    } catch (e) {
      return '[unprintable]';
    }
  }

  function hand(level, args) {
    let line = '';
    for (let i = 0; i < args.length && line.length < MAX; i++)
      line += (i ? ' ' : '') + text(args[i]);
    apply(dispatch, target,
          [new OwnCustomEvent(EVENT, {__proto__: null, detail: level + ' ' + line.slice(0, MAX)})]);
  }

  for (const level of ['log', 'info', 'debug', 'warn', 'error']) {
    const original = console[level];
    if (typeof original !== 'function') continue;
    console[level] = function (...args) {
      try {
        hand(level, args);
      } catch (e) {
        // The console itself still gets the call.
      }
      return apply(original, this, args);
    };
  }
})();
