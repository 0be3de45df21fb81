// The shell's page API, injected at document start into every frame, in the page's own script
// world, before any script of the page runs.
//
// It publishes one global object (its name is filled in by the shell) with invoke() and the
// event functions, and talks to the shell's relay, which runs in a private script world of the
// same frame. The two worlds share the DOM but nothing else; they meet once, here at document
// start, and exchange a detached element that no page script can reach. Calls and answers then
// travel as synchronous DOM events on that element.
//
// The relay, not this script, tells the native side which page is calling: it reads the frame's
// origin in its own world. Nothing this script sends, and nothing a page script changes here,
// can alter that, so a page that rewrites or bypasses this object gains nothing.
//
// Everything a page script could later replace (Promise, JSON, Reflect, event constructors,
// EventTarget methods) is captured now, and no function of this script throws into the page.
(function () {
  'use strict';
  const GLOBAL_NAME = '@GLOBAL_NAME@';
  const HELLO = '@CHANNEL@-hello';
  const AGAIN = '@CHANNEL@-again';
  const CALL = 'c';
  const PAYLOAD = 'p';
  // Payloads from this length on take the relay's call scheme (page_api_relay.js).
  const LARGE = @SCHEME_LENGTH@;
  // Bytes from which on a call's bytes go raw, as the body of a call-scheme POST, instead of
  // as base64 through the message handler (about as many characters as LARGE in base64).
  const RAW = LARGE / 4 * 3;
  const ANSWER = 'a';
  const ANSWERS = 'A';
  const BYTES = 'b';
  const OFFERED = 'k';
  const EVENT = 'e';

  const win = window;
  const doc = document;
  const OwnPromise = Promise;
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const create = Object.create;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const OwnCustomEvent = CustomEvent;
  const OwnFocusEvent = FocusEvent;
  const OwnString = String;
  const OwnNumber = Number;
  const OwnUint8Array = Uint8Array;
  const fromCharCode = String.fromCharCode;
  const ownBtoa = btoa;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const charCodeAt = String.prototype.charCodeAt;
  const subarray = Uint8Array.prototype.subarray;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const bufferByteLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const addEventListener = EventTarget.prototype.addEventListener;
  const removeEventListener = EventTarget.prototype.removeEventListener;
  const createElement = Document.prototype.createElement;
  const getPrototypeOf = Object.getPrototypeOf;
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const ownKeys = Reflect.ownKeys;
  const hasOwnProperty = Object.prototype.hasOwnProperty;
  const ObjectPrototype = Object.prototype;
  const StringPrototype = String.prototype;

  // The shell's web-process extension's take(key), when the program has it: the bytes of an
  // answer that it offers to this frame, as an ArrayBuffer of this world. Out of the page's
  // reach before any script of the page runs.
  const takeBytes = typeof win.__shell_bytes_take__ === 'function' ? win.__shell_bytes_take__ : null;
  try {
    delete win.__shell_bytes_take__;
  } catch (_) {
    // kept where it is: it gives nothing but what was offered to this frame's own calls
  }

  if (Object.prototype.hasOwnProperty.call(win, GLOBAL_NAME)) return;

  // Calls waiting for their answer, and this document's event handlers, by number.
  const pending = create(null);
  const handlers = create(null);
  // The handlers of each event name in the order they were added, as lists of null prototype
  // ({length, 0: entry, ...}) that are replaced, never changed, so that a delivery walks the list
  // it began with while its handlers add or remove others.
  const byEvent = create(null);
  let nextCall = 1;
  let nextHandler = 1;
  let channel = null;

  function failed(text) {
    return new OwnPromise(function (resolve, reject) { reject(text); });
  }

  // A promise whose executor cannot reject with anything but a text.
  function guarded(executor) {
    return new OwnPromise(function (resolve, reject) {
      try {
        executor(resolve, reject);
      } catch (error) {
        reject(errorText(error));
      }
    });
  }

  function errorText(error) {
    try {
      if (error && typeof error.message === 'string') return error.message;
      return OwnString(error);
    } catch (_) {
      return 'unknown error';
    }
  }

  // Sends one call to the relay. `done(ok, text)` runs once with the answer: on success `text`
  // is the JSON text of the result, on failure the error text. The call travels as one string,
  // "<id>:<j|b><length of the command>:<command><payload>", because plain strings cross between
  // script worlds without being copied through a serializer. A large payload goes on its own
  // just before, and the call says so ("J" or "B"): joined to the call, the relay would have
  // to copy all of it to read the call's head.
  // A payload of the kind "K" is [key, text]: the arguments were {<key>: <text>}, and the
  // relay sends the text on its own (see keyedString).
  function send(command, payload, kind, done) {
    if (channel === null) {
      done(false, 'the page API is not connected');
      return;
    }
    const id = nextCall++;
    pending[id] = done;
    try {
      let message;
      if (kind === 'K') {
        apply(dispatchEvent, channel,
              [new OwnCustomEvent(PAYLOAD, {__proto__: null, detail: payload[1]})]);
        message = id + ':K' + command.length + ':' + command + payload[0];
      } else if (kind === 'R') {
        // The relay's world reads its own copy of the bytes when it reads the detail.
        apply(dispatchEvent, channel,
              [new OwnCustomEvent(PAYLOAD, {__proto__: null, detail: payload})]);
        message = id + ':R' + command.length + ':' + command;
      } else if (payload.length >= LARGE) {
        const isBytes = kind === 'b';
        apply(dispatchEvent, channel,
              [new OwnCustomEvent(PAYLOAD, {__proto__: null, detail: payload})]);
        message = id + (isBytes ? ':B' : ':J') + command.length + ':' + command;
      } else {
        message = id + (kind === 'b' ? ':b' : ':j') + command.length + ':' + command + payload;
      }
      apply(dispatchEvent, channel,
            [new OwnCustomEvent(CALL, {__proto__: null, detail: message})]);
    } catch (error) {
      delete pending[id];
      done(false, errorText(error));
    }
  }

  function base64Of(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += apply(fromCharCode, null, apply(subarray, bytes, [i, i + 0x8000]));
    }
    return ownBtoa(binary);
  }

  // Whether `name` is found on `object` or along its prototypes (without running getters).
  function reachable(object, name) {
    for (let o = object; o !== null; o = getPrototypeOf(o)) {
      if (getOwnPropertyDescriptor(o, name) !== undefined) return true;
    }
    return false;
  }

  // [key, text] when the arguments are, for JSON.stringify, exactly {<key>: <text>} with a
  // large text: a plain object (its prototype Object.prototype or none) with one own property,
  // enumerable and a data property, whose value is a string, and no toJSON that the writer
  // would consult, on the object or on strings. Such a call skips the JSON text of a string of
  // megabytes in this world; the native side makes the same text. Anything else, or anything
  // that throws while looking, takes the ordinary way (null).
  function keyedString(args) {
    try {
      if (typeof args !== 'object') return null;
      const proto = getPrototypeOf(args);
      if (proto !== ObjectPrototype && proto !== null) return null;
      const keys = ownKeys(args);
      if (keys.length !== 1 || typeof keys[0] !== 'string' || keys[0] === 'toJSON') return null;
      const property = getOwnPropertyDescriptor(args, keys[0]);
      if (property === undefined || !property.enumerable || !apply(hasOwnProperty, property, ['value'])) return null;
      const text = property.value;
      if (typeof text !== 'string' || text.length < LARGE) return null;
      if (reachable(proto, 'toJSON') || reachable(StringPrototype, 'toJSON')) return null;
      return [keys[0], text];
    } catch (_) {
      return null;
    }
  }

  // The payload of a call and its kind: the JSON text of the arguments ("j"), the bytes of an
  // ArrayBuffer or typed array ("b": sent as a raw byte body, in base64 on the way), or one
  // large string under one key ("K", keyedString).
  // The bytes of a large call as the relay takes them: a view that covers the whole of a plain
  // ArrayBuffer as it is (the relay's world copies it when it reads it), anything else (a part
  // of a buffer, shared memory) copied here first.
  function rawOf(bytes) {
    try {
      if (bytes.byteOffset === 0 && apply(bufferByteLength, bytes.buffer, []) === bytes.byteLength) {
        return bytes;
      }
    } catch (_) {
      // shared memory
    }
    return new OwnUint8Array(bytes);
  }

  // Whether `value` (an object) is a plain object or an array, found without running page code
  // other than a proxy's traps (a trap that throws counts as neither).
  function plainOrArray(value) {
    try {
      const proto = getPrototypeOf(value);
      return proto === ObjectPrototype || proto === null || isArray(value);
    } catch (_) {
      return false;
    }
  }

  function payloadOf(args) {
    if (args === undefined || args === null) return ['{}', 'j'];
    if (isView(args)) {
      const bytes = new OwnUint8Array(args.buffer, args.byteOffset, args.byteLength);
      if (bytes.byteLength >= RAW) return [rawOf(bytes), 'R'];
      return [base64Of(bytes), 'b'];
    }
    const keyed = keyedString(args);
    if (keyed !== null) return [keyed, 'K'];
    // Whether the arguments are an ArrayBuffer: only the engine's own brand check can tell, and
    // it throws for anything else, which costs a stack trace and garbage for the collector on
    // every call. Ordinary arguments (a plain object, an array, anything not an object) are
    // none, so only other objects are checked. An ArrayBuffer moved onto Object.prototype
    // therefore goes as the JSON of its properties, like the plain object it then claims to be.
    let isBuffer = false;
    if (typeof args === 'object' && !plainOrArray(args)) {
      try {
        apply(bufferByteLength, args, []);
        isBuffer = true;
      } catch (_) {
        // not an ArrayBuffer
      }
    }
    if (isBuffer) {
      const bytes = new OwnUint8Array(args);
      if (bytes.byteLength >= RAW) return [bytes, 'R'];
      return [base64Of(bytes), 'b'];
    }
    const text = stringify(args);
    if (typeof text !== 'string') throw new TypeError('arguments cannot be written as JSON');
    return [text, 'j'];
  }

  function invoke(command, args) {
    try {
      if (typeof command !== 'string') return failed('command name must be a string');
      const payload = payloadOf(args);
      return guarded(function (resolve, reject) {
        send(command, payload[0], payload[1], function (ok, text, bytes) {
          if (!ok) {
            reject(text);
            return;
          }
          // A result of bytes is an ArrayBuffer, as it came.
          if (bytes !== undefined) {
            resolve(bytes);
            return;
          }
          try {
            resolve(parse(text));
          } catch (error) {
            reject('malformed answer: ' + errorText(error));
          }
        });
      });
    } catch (error) {
      return failed(errorText(error));
    }
  }

  function unlistenFunction(event, id) {
    let done = false;
    return function unlisten() {
      try {
        if (done) return new OwnPromise(function (resolve) { resolve(); });
        done = true;
        forget(id);
        return guarded(function (resolve, reject) {
          send('event.unlisten', stringify({__proto__: null, event: event, eventId: id}), 'j', function (ok, text) {
            if (ok) resolve(); else reject(text);
          });
        });
      } catch (error) {
        return failed(errorText(error));
      }
    };
  }

  function listen(event, handler) {
    try {
      if (typeof event !== 'string') return failed('event name must be a string');
      if (typeof handler !== 'function') return failed('event handler must be a function');
      const id = nextHandler++;
      remember(id, event, handler);
      return guarded(function (resolve, reject) {
        send('event.listen', stringify({__proto__: null, event: event, handler: id}), 'j', function (ok, text) {
          if (ok) {
            resolve(unlistenFunction(event, id));
          } else {
            forget(id);
            reject(text);
          }
        });
      });
    } catch (error) {
      return failed(errorText(error));
    }
  }

  function emitWith(command, fields) {
    try {
      const text = stringify(fields);
      if (typeof text !== 'string') return failed('event payload cannot be written as JSON');
      return guarded(function (resolve, reject) {
        send(command, text, 'j', function (ok, text) {
          if (ok) resolve(); else reject(text);
        });
      });
    } catch (error) {
      return failed(errorText(error));
    }
  }

  function emit(event, payload) {
    return emitWith('event.emit', {__proto__: null, event: event, payload: payload === undefined ? null : payload});
  }

  function emitTo(target, event, payload) {
    return emitWith('event.emit_to', {
      __proto__: null,
      target: target,
      event: event,
      payload: payload === undefined ? null : payload,
    });
  }

  function remember(id, event, handler) {
    const entry = {__proto__: null, id: id, event: event, handler: handler};
    handlers[id] = entry;
    const old = byEvent[event];
    const next = create(null);
    let n = 0;
    if (old !== undefined) {
      for (; n < old.length; n++) next[n] = old[n];
    }
    next[n] = entry;
    next.length = n + 1;
    byEvent[event] = next;
  }

  function forget(id) {
    const entry = handlers[id];
    if (entry === undefined) return;
    delete handlers[id];
    const old = byEvent[entry.event];
    if (old === undefined) return;
    const next = create(null);
    let n = 0;
    for (let i = 0; i < old.length; i++) {
      if (old[i] !== entry) next[n++] = old[i];
    }
    next.length = n;
    if (n === 0) delete byEvent[entry.event];
    else byEvent[entry.event] = next;
  }

  // An event from the native side: every handler of this document registered for its name gets
  // its own parsed copy of the payload, in the order they were added; one removed meanwhile is
  // skipped. A handler that throws does not stop the others.
  function deliver(event, payloadText) {
    const list = byEvent[event];
    if (list === undefined) return;
    for (let i = 0; i < list.length; i++) {
      const entry = list[i];
      if (handlers[entry.id] !== entry) continue;
      try {
        entry.handler({event: event, payload: parse(payloadText)});
      } catch (_) {
        // the page's own handler failed; the others still run
      }
    }
  }

  // "<id>:<1|0><text>" from the relay: the JSON text of a result, or an error text.
  function onAnswer(e) {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    const colon = apply(indexOf, detail, [':']);
    const id = OwnNumber(apply(slice, detail, [0, colon]));
    const done = pending[id];
    if (done === undefined) return;
    delete pending[id];
    done(apply(charCodeAt, detail, [colon + 1]) === 49, apply(slice, detail, [colon + 2]));
  }

  // Several answers from the relay (a batch's), each "<id>:<1|0><text>" after its length and a
  // colon.
  function onAnswers(e) {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    let at = 0;
    while (at < detail.length) {
      const colon = apply(indexOf, detail, [':', at]);
      if (colon < 0) return;
      const end = colon + 1 + OwnNumber(apply(slice, detail, [at, colon]));
      if (!(end <= detail.length)) return;
      const idColon = apply(indexOf, detail, [':', colon + 1]);
      if (idColon < 0 || idColon >= end) return;
      const id = OwnNumber(apply(slice, detail, [colon + 1, idColon]));
      at = end;
      const done = pending[id];
      if (done === undefined) continue;
      delete pending[id];
      done(apply(charCodeAt, detail, [idColon + 1]) === 49, apply(slice, detail, [idColon + 2, end]));
    }
  }

  // [id, bytes] from the relay: a result of bytes, an ArrayBuffer of this world (the engine
  // made it, from the relay's, when this world read the detail).
  function onBytes(e) {
    const detail = e.detail;
    if (detail === null || typeof detail !== 'object') return;
    const id = detail[0];
    const done = pending[id];
    if (done === undefined) return;
    delete pending[id];
    done(true, '', detail[1]);
  }

  // "<id>:<key>" from the relay: a result of bytes that the shell's web-process extension offers
  // to this frame now, taken into an ArrayBuffer of this world.
  function onOffered(e) {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    const colon = apply(indexOf, detail, [':']);
    const id = OwnNumber(apply(slice, detail, [0, colon]));
    const done = pending[id];
    if (done === undefined) return;
    delete pending[id];
    const key = apply(slice, detail, [colon + 1]);
    let bytes = null;
    try {
      // The engine may fail to make a buffer that large (it throws then).
      if (takeBytes !== null) bytes = apply(takeBytes, undefined, [key]);
    } catch (_) {
      bytes = null;
    }
    if (bytes === null) done(false, 'the answer of bytes was lost on its way');
    else done(true, '', bytes);
  }

  // Events from the relay, one or more in the order they were emitted, each name and payload
  // text after its length: "<length>:<name><length>:<payload text>...".
  function onEvent(e) {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    let at = 0;
    while (at < detail.length) {
      const nameColon = apply(indexOf, detail, [':', at]);
      if (nameColon < 0) return;
      const nameEnd = nameColon + 1 + OwnNumber(apply(slice, detail, [at, nameColon]));
      const payloadColon = apply(indexOf, detail, [':', nameEnd]);
      if (payloadColon < 0) return;
      const payloadEnd = payloadColon + 1 + OwnNumber(apply(slice, detail, [nameEnd, payloadColon]));
      if (!(payloadEnd <= detail.length)) return;
      deliver(apply(slice, detail, [nameColon + 1, nameEnd]),
              apply(slice, detail, [payloadColon + 1, payloadEnd]));
      at = payloadEnd;
    }
  }

  // Handshake with the relay: whichever of the two scripts runs second completes it.
  const element = apply(createElement, doc, ['span']);
  apply(addEventListener, element, [ANSWER, onAnswer]);
  apply(addEventListener, element, [ANSWERS, onAnswers]);
  apply(addEventListener, element, [BYTES, onBytes]);
  apply(addEventListener, element, [OFFERED, onOffered]);
  apply(addEventListener, element, [EVENT, onEvent]);
  apply(addEventListener, element, ['ready', function onReady(e) {
    e.stopImmediatePropagation();
    apply(removeEventListener, element, ['ready', onReady]);
    apply(removeEventListener, doc, [AGAIN, again, true]);
    channel = element;
  }]);
  function hello() {
    apply(dispatchEvent, doc, [new OwnFocusEvent(HELLO, {__proto__: null, relatedTarget: element})]);
  }
  function again(e) {
    e.stopImmediatePropagation();
    hello();
  }
  apply(addEventListener, doc, [AGAIN, again, true]);
  hello();

  const api = freeze({
    invoke: invoke,
    event: freeze({listen: listen, emit: emit, emitTo: emitTo}),
  });
  defineProperty(win, GLOBAL_NAME, {value: api, writable: false, configurable: false, enumerable: false});
})();
