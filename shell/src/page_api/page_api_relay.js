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
  // The message handler, read at its first use (no page script runs in this world, so it is the
  // same whenever it is read): with the web-process extension, a document that never waits for
  // events nor makes a large call through the handler never needs it.
  let handler = null;
  function post(message) {
    if (handler === null) handler = window.webkit.messageHandlers['@HANDLER@'];
    return handler.postMessage(message);
  }
  // Large calls go as the body of a POST to the shell's call scheme (see call_scheme.hpp): the
  // engine sets its Origin header, and this world's fetch is the engine's own (no page script
  // runs in this world, so it is the same whenever it is read) and not held to the page's
  // content security policy. It is read at the first call that needs it: reading it makes the
  // engine build its fetch function for this world, which a document that never makes a large
  // call does not need.
  function ownFetch(url, init) {
    return fetch(url, init);
  }
  // The shell's web-process extension, when the program has it (webext/page_bytes.cpp): it picks
  // up an answer of bytes through shared memory and offers it to this frame's page world, where
  // the page API takes it, instead of the call scheme, whose response the engine reads in small
  // pieces on the shell's UI thread.
  const pickupBytes = typeof __shell_bytes_pickup__ === 'function' ? __shell_bytes_pickup__ : null;
  // With the extension, every message of one string goes to the native side through it, as a
  // user message of the web page, instead of the message handler (webext/page_calls.cpp says
  // why); only a frame's wait for its events, whose reply the native side holds, and a large
  // call's [head, payload] use the handler then.
  const sendByExtension = typeof __shell_call__ === 'function' ? __shell_call__ : null;

  // Sends `text` (a message of one string) to the native side; `resolve` gets the reply, a
  // string, `reject` the failure. Through the extension, both are called from outside any task
  // of the page (the extension's callback): what they do that must run soon is done in them,
  // not left to a promise.
  function postText(text, resolve, reject) {
    if (sendByExtension !== null) {
      sendByExtension(text, function (reply) {
        if (typeof reply === 'string') resolve(reply);
        else reject(new Error('the call did not reach the shell'));
      });
      return;
    }
    post(text).then(resolve, reject);
  }
  const BULK_URL = '@CALL_SCHEME@://localhost/';
  // From this many characters of payload on, the scheme is the faster carrier: it costs more per
  // call but less per character (bench/README.md has the figures).
  const BULK_LENGTH = @SCHEME_LENGTH@;
  const origin = self.origin;
  const top = window === window.top;
  // Tells this document's event channel apart from earlier documents of the same frame:
  // 36 hex digits from the system's random source. The shell's web-process extension sets them
  // into this world for each new document (webext/page_bytes.cpp); without it they come from
  // crypto.getRandomValues (which, unlike randomUUID, exists outside secure contexts too), whose
  // first use makes the engine set up this world's crypto object and its web crypto interface.
  const token = typeof __shell_token__ === 'string' && __shell_token__.length === 36
                    ? __shell_token__ : randomToken();
  function randomToken() {
    const bytes = crypto.getRandomValues(new Uint8Array(18));
    const digits = '0123456789abcdef';
    let text = '';
    for (let i = 0; i < bytes.length; i++) text += digits[bytes[i] >> 4] + digits[bytes[i] & 15];
    return text;
  }
  const KIND_CALL = '0';
  const KIND_WAIT = '1';
  const KIND_CHECK = '2';
  const KIND_GONE = '3';
  const KIND_HIDDEN = '4';
  const KIND_SHOWN = '5';
  const KIND_HELLO = '6';
  const KIND_BATCH = '7';
  const KIND_COLLECT = '8';
  // The largest payload of a call, in characters, and the longest command name: larger calls
  // are refused here, before anything is sent (the native side refuses them too).
  const MAX_CALL = @MAX_CALL@;
  const MAX_COMMAND = @MAX_COMMAND@;
  // Raw bytes of a call are bounded as their base64 text would be.
  const MAX_RAW = Math.floor(MAX_CALL / 4) * 3;
  const WHOLE_MESSAGE = @WHOLE_MESSAGE@;
  // The small calls that this document makes in one task go as one message (a batch, see
  // relay_message.hpp), of at most this many calls and characters; its answers come back
  // together.
  const MAX_BATCH_CALLS = @MAX_BATCH_CALLS@;
  const MAX_BATCH_LENGTH = @MAX_BATCH_LENGTH@;
  // Messages of this document that may be on their way to the native side at once (a batch of
  // calls is one); later ones wait here for their turn, so that a page that fires calls by the
  // thousand keeps the shell's UI thread no busier than a few messages at a time would (waits
  // for events aside).
  const MAX_IN_FLIGHT = 8;

  let element = null;
  let waiting = false;
  // Whether this document listens to events (a frame waits for them again when it comes back
  // from the back/forward cache).
  let listening = false;
  // In the back/forward cache, or unloaded for good.
  let hidden = false;
  let gone = false;
  // The payload sent on its own for the call that comes next.
  let held = '';
  let inFlight = 0;
  const queue = [];
  let queueHead = 0;

  function answer(id, ok, text) {
    element.dispatchEvent(new CustomEvent('a', {detail: id + (ok ? ':1' : ':0') + text}));
  }

  // Several answers as one event: each "<id>:<1|0><text>" after its length and a colon.
  function answerAll(answers) {
    element.dispatchEvent(new CustomEvent('A', {detail: answers}));
  }

  // A result of bytes (an ArrayBuffer of this world) as [id, bytes]. The page's world reads the
  // detail of an event made here through the engine's structured clone: that is where the
  // bytes are copied into the page's world.
  function answerBytes(id, bytes) {
    element.dispatchEvent(new CustomEvent('b', {detail: [Number(id), bytes]}));
  }

  // "<id>:<key>" to the page API while the extension offers the bytes to the page's world.
  function offerBytes(id, key) {
    element.dispatchEvent(new CustomEvent('k', {detail: id + ':' + key}));
  }

  function fetchBytes(id, key) {
    if (pickupBytes !== null) {
      try {
        // The token says whose it is, as for the fetch below; when the bytes do not come that
        // way, they are fetched.
        pickupBytes(key, token, function (offered) {
          if (offered === true) offerBytes(id, key);
          else fetchBytesFromScheme(id, key);
        });
        return;
      } catch (_) {
        // the extension is not usable here: the call scheme is
      }
    }
    fetchBytesFromScheme(id, key);
  }

  function fetchBytesFromScheme(id, key) {
    // The token says whose it is: the answer is this document's only.
    ownFetch(BULK_URL + '.bytes/' + key, {method: 'POST', headers: {'Content-Language': token},
                                          cache: 'no-store', credentials: 'omit',
                                          redirect: 'error'})
        .then(function (response) {
          return String(response.headers.get('Content-Type')).indexOf('application/octet-stream') === 0
                     ? response.arrayBuffer() : response.text();
        })
        .then(function (body) {
          if (typeof body === 'string') answer(id, false, body.slice(1));
          else answerBytes(id, body);
        }, function (error) {
          answer(id, false, error && error.message ? String(error.message) : String(error));
        });
  }

  // Events for this document (those of one main-loop turn, in the order they were emitted), as
  // the native side wrote them: each name and payload text after its length in this world's
  // characters, "<length>:<name><length>:<payload>...". Passed on as they are, as one event of
  // the page's world.
  function deliver(events) {
    if (events !== '') element.dispatchEvent(new CustomEvent('e', {detail: events}));
  }

  // What the native side learns about the caller, from this world only:
  // "<kind><1 if top><1 if bytes><token><origin>". An origin holds no line break. A call's
  // head adds "\n" and the command as a JSON string literal, which holds no line break either;
  // its payload goes apart from the head (see relay_message.hpp).
  function header(kind, bytes) {
    return kind + (top ? '1' : '0') + (bytes ? '1' : '0') + token + origin;
  }
  // A call's head up to its command, made once: it never changes in a document.
  const CALL_HEAD = header(KIND_CALL, false) + '\n';
  const CALL_HEAD_BYTES = header(KIND_CALL, true) + '\n';

  // Runs `start(done)` when fewer than MAX_IN_FLIGHT calls are on their way; `done` is called
  // once when the call is answered.
  function schedule(start) {
    if (inFlight < MAX_IN_FLIGHT) {
      inFlight++;
      start(finishedIn(generation));
      return;
    }
    queue.push(start);
  }

  // Calls started before the document went into the back/forward cache may never be answered
  // (the shell drops answers for a document that is no longer current): a document shown again
  // starts counting afresh, and their answers, should they come, no longer count.
  let generation = 0;
  function finishedIn(started) {
    return function () {
      if (started === generation) finished();
    };
  }

  function finished() {
    inFlight--;
    startQueued();
  }

  function startQueued() {
    while (inFlight < MAX_IN_FLIGHT && queueHead < queue.length) {
      const next = queue[queueHead];
      queue[queueHead++] = undefined;
      if (queueHead === queue.length) {
        queue.length = 0;
        queueHead = 0;
      }
      inFlight++;
      next(finishedIn(generation));
    }
  }

  function once(done) {
    let called = false;
    return function () {
      if (called) return;
      called = true;
      done();
    };
  }

  // Tells the native side about this document, without waiting for an answer.
  function notice(kind) {
    try {
      postText(header(kind, false), function () {}, function () {});
    } catch (_) {
      // the document is already past reach
    }
  }

  // Frames other than the top one receive events through a reply that the shell holds back
  // until events arrive (a string of them, as deliver takes it), or until the frame stops
  // listening (null).
  function wait() {
    waiting = true;
    post(header(KIND_WAIT, false)).then(function (events) {
      if (typeof events !== 'string') {
        waiting = false;
        return;
      }
      deliver(events);
      if (!hidden) wait();
      else waiting = false;
    }, function () {
      waiting = false;
    });
  }

  function onPayload(e) {
    const detail = e.detail;
    if (typeof detail === 'string') held = detail;
    else if (detail instanceof Uint8Array) held = detail;
    else held = '';
  }

  // "<id>:<j|b><length of the command>:<command><payload>" from the page API, or with "J" or
  // "B" and no payload, which came on its own just before, or with "K" and a key in its place:
  // the arguments are {<key>: <the string that came just before>}, or with "R": the bytes that
  // came just before (this world's copy) are the payload, raw.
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
    let payload = kind === 'J' || kind === 'B' || kind === 'K' || kind === 'R'
                      ? held : detail.slice(commandEnd);
    held = '';
    if ((kind === 'R') !== (typeof payload !== 'string')) {
      answer(id, false, 'malformed page call');
      return;
    }
    if (kind === 'R' && payload.length > MAX_RAW) {
      answer(id, false, 'call too large (at most ' + MAX_RAW + ' bytes of arguments)');
      return;
    }
    if (command.length > MAX_COMMAND) {
      answer(id, false, 'command name too long (at most ' + MAX_COMMAND + ' characters)');
      return;
    }
    if (payload.length > MAX_CALL) {
      answer(id, false, 'call too large (at most ' + MAX_CALL + ' characters of arguments)');
      return;
    }
    let key = '';
    if (kind === 'K') key = detail.slice(commandEnd);
    // A small call: the first of a task goes at once, as it always did; the others of the same
    // task join its batch. A literal or payload holding a line break (neither the page API's
    // JSON nor base64 ever does) would break the batch's lines, and goes alone.
    if ((kind === 'j' || kind === 'b') && payload.length < BULK_LENGTH &&
        payload.indexOf('\n') < 0) {
      const literal = JSON.stringify(command);
      if (literal.length + payload.length + 64 <= WHOLE_MESSAGE && literal.indexOf('\n') < 0) {
        if (callsThisTask++ === 0) {
          self.queueMicrotask(endOfTask);
          closeBatch();
          const head = (bytes ? CALL_HEAD_BYTES : CALL_HEAD) + literal;
          // With room in flight (as a page that awaits each call always has), the call starts
          // here, as schedule would start it, without a closure of its own.
          if (inFlight < MAX_IN_FLIGHT) {
            inFlight++;
            message(id, command, head, payload, finishedIn(generation));
          } else {
            schedule(function (done) { message(id, command, head, payload, once(done)); });
          }
          return;
        }
        addToBatch({id: id, command: command, bytes: bytes, literal: literal, payload: payload});
        return;
      }
    }
    // Anything else goes after the calls made before it.
    closeBatch();
    schedule(function (done) {
      send(id, command, kind, bytes, key, payload, once(done));
    });
  }

  // The batch of this task: its calls, and its text after the header.
  let batch = null;
  // Small calls made in this task so far.
  let callsThisTask = 0;
  function endOfTask() {
    callsThisTask = 0;
  }

  function addToBatch(call) {
    const part = '\n' + (call.bytes ? '1' : '0') + call.literal + '\n' + call.payload;
    if (batch !== null &&
        (batch.calls.length >= MAX_BATCH_CALLS || batch.text.length + part.length > MAX_BATCH_LENGTH)) {
      closeBatch();
    }
    if (batch === null) {
      const opened = {calls: [], text: ''};
      batch = opened;
      // Closed when the task is done (or sooner, see above).
      Promise.resolve().then(function () {
        if (batch === opened) closeBatch();
      });
    }
    batch.calls.push(call);
    batch.text += part;
  }

  // Schedules the open batch; a batch of one call goes as that call's own message.
  function closeBatch() {
    const closed = batch;
    batch = null;
    if (closed === null || closed.calls.length === 0) return;
    if (closed.calls.length === 1) {
      const call = closed.calls[0];
      schedule(function (done) {
        message(call.id, call.command, (call.bytes ? CALL_HEAD_BYTES : CALL_HEAD) + call.literal,
                call.payload, once(done));
      });
      return;
    }
    schedule(function (done) {
      sendBatch(closed.calls, closed.text, once(done));
    });
  }

  // A batch and its one reply: "B" and each call's answer, in the calls' order, after its
  // length and a colon; each answer as a single call's ("1" and the result's JSON text, "0" and
  // the error text, "2" and a key of bytes), or "3" and a key for a call whose answer was not
  // ready, collected by a message of its own. Anything else (the batch refused whole) answers
  // every call.
  function sendBatch(calls, text, done) {
    postText(header(KIND_BATCH, false) + text, function (reply) {
      done();
      const answers = String(reply);
      if (answers.charCodeAt(0) !== 66) {
        const failure = answers.charCodeAt(0) === 48 ? answers.slice(1) : 'malformed answer';
        for (let i = 0; i < calls.length; i++) answer(calls[i].id, false, failure);
        return;
      }
      let at = 1;
      let passed = '';
      for (let i = 0; i < calls.length; i++) {
        const call = calls[i];
        const colon = answers.indexOf(':', at);
        const end = colon + 1 + Number(answers.slice(at, colon));
        if (colon < 0 || !(end <= answers.length)) {
          answer(call.id, false, 'malformed answer');
          continue;
        }
        const entry = answers.slice(colon + 1, end);
        at = end;
        const tag = entry.charCodeAt(0);
        if (tag === 50) {
          fetchBytes(call.id, entry.slice(1));
          continue;
        }
        if (tag === 51) {
          collect(call, entry.slice(1));
          continue;
        }
        const part = call.id + (tag === 49 ? ':1' : ':0') + entry.slice(1);
        passed += part.length + ':' + part;
        if (tag === 49 && call.command === 'event.listen') {
          listening = true;
          if (!top && !waiting && !hidden) wait();
        }
      }
      if (passed !== '') answerAll(passed);
    }, function (error) {
      done();
      const failure = error && error.message ? String(error.message) : String(error);
      for (let i = 0; i < calls.length; i++) answer(calls[i].id, false, failure);
    });
  }

  function send(id, command, kind, bytes, key, payload, done) {
    if (kind === 'R') {
      if (bulk(id, command, 'raw', '', payload, done)) return;
      // A name the address cannot carry: base64 through the message handler after all.
      let binary = '';
      for (let at = 0; at < payload.length; at += 0x8000) {
        binary += String.fromCharCode.apply(null, payload.subarray(at, at + 0x8000));
      }
      payload = btoa(binary);
      kind = 'B';
      bytes = true;
    }
    if (kind === 'K') {
      if (bulk(id, command, 'key=', key, payload, done)) return;
      // This world's own JSON writer, which page script cannot reach: the text the page API
      // would have written for {<key>: <string>}.
      payload = '{' + JSON.stringify(key) + ':' + JSON.stringify(payload) + '}';
    } else if (payload.length >= BULK_LENGTH &&
               bulk(id, command, bytes ? 'bytes' : '', '', payload, done)) {
      return;
    }
    const head = (bytes ? CALL_HEAD_BYTES : CALL_HEAD) + JSON.stringify(command);
    if (payload.length < BULK_LENGTH) {
      message(id, command, head, payload, done);
      return;
    }
    // A large call that has to go through the message handler: the native side reads every
    // character of a message before the handler sees it, so the call is checked on its head
    // first, and the payload goes only when the call may be made.
    postText(header(KIND_CHECK, bytes) + '\n' + JSON.stringify(command), function (reply) {
      const text = String(reply);
      if (text.charCodeAt(0) === 49) {
        message(id, command, head, payload, done);
      } else {
        done();
        answer(id, false, text.slice(1));
      }
    }, function (error) {
      done();
      answer(id, false, error && error.message ? String(error.message) : String(error));
    });
  }

  // A small call as one string, the head, a line break and the payload: the cheapest message
  // to the native side. A larger one as [head, payload], so that the native side converts the
  // head alone before it decides, and the payload only when the call may be made.
  function message(id, command, head, payload, done) {
    const whole = head.length + 1 + payload.length <= WHOLE_MESSAGE;
    const carry = whole
        ? function (resolve, reject) { postText(head + '\n' + payload, resolve, reject); }
        : function (resolve, reject) { post([head, payload]).then(resolve, reject); };
    carry(function (reply) {
      done();
      if (typeof reply === 'string' && reply.charCodeAt(0) === 50) {
        // "2" and a key: a result of bytes, fetched from the call scheme (BytesPickup).
        fetchBytes(id, reply.slice(1));
        return;
      }
      // "1" and the result's JSON text, or "0" and the error text.
      const text = String(reply);
      const ok = text.charCodeAt(0) === 49;
      answer(id, ok, text.slice(1));
      if (ok && command === 'event.listen') {
        listening = true;
        if (!top && !waiting && !hidden) wait();
      }
    }, function (error) {
      done();
      answer(id, false, error && error.message ? String(error.message) : String(error));
    });
  }

  // The late answer of a batched call: a reply held until it comes, read as a single call's.
  function collect(call, key) {
    postText(header(KIND_COLLECT, false) + '\n' + JSON.stringify(key), function (reply) {
      if (typeof reply === 'string' && reply.charCodeAt(0) === 50) {
        fetchBytes(call.id, reply.slice(1));
        return;
      }
      const text = String(reply);
      const ok = text.charCodeAt(0) === 49;
      answer(call.id, ok, text.slice(1));
      if (ok && call.command === 'event.listen') {
        listening = true;
        if (!top && !waiting && !hidden) wait();
      }
    }, function (error) {
      answer(call.id, false, error && error.message ? String(error.message) : String(error));
    });
  }

  // Sends one call through the call scheme; false when it has to go through the message
  // handler instead. The event channel's own calls do (the scheme carries no channel), and so
  // do names that the URL would not keep as they are: a lone surrogate, which
  // encodeURIComponent refuses, and "." or "..", which the URL parser takes as path steps.
  // The address states the payload's length, so that the native side sizes the storage it reads
  // the body into once (a hint, in this world's characters: the body is their UTF-8); `query`
  // then says what the body is ("", "bytes", "raw", or "key=" followed by `key`); a key holding
  // a lone surrogate makes the call go through the message handler too.
  // A call that fails on the way is answered with the failure and never sent again: it may
  // already have reached the native side.
  function bulk(id, command, query, key, payload, done) {
    if (command === 'event.listen' || command === 'event.unlisten' || command === '.' ||
        command === '..') {
      return false;
    }
    let url;
    try {
      url = BULK_URL + encodeURIComponent(command) + '?len=' + payload.length +
            (query ? '&' + query + (key ? encodeURIComponent(key) : '') : '');
    } catch (_) {
      return false;
    }
    // The request carries this document's token in its Content-Language header (which script
    // sets without a preflight): the native side files the call under the frame that
    // introduced itself with that token (see hello below), and refuses a call whose token it
    // does not know before it reads the body. A request's headers, unlike its address, are seen
    // by nobody but the shell.
    whenIntroduced(function () {
      let sent;
      try {
        // The payload is the body as it is: a string, or raw bytes as a buffer (never a blob,
        // whose body the shell is not given).
        sent = ownFetch(url, {method: 'POST', body: payload, headers: {'Content-Language': token},
                              cache: 'no-store', credentials: 'omit', redirect: 'error'});
      } catch (error) {
        done();
        answer(id, false, error && error.message ? String(error.message) : String(error));
        return;
      }
      sent
        .then(function (response) {
          // A result of bytes comes as such (its type says so), anything else as text.
          return String(response.headers.get('Content-Type')).indexOf('application/octet-stream') === 0
                     ? response.arrayBuffer() : response.text();
        })
        .then(function (text) {
          done();
          if (typeof text !== 'string') {
            answerBytes(id, text);
            return;
          }
          // "1" and the result's JSON text, or "0" and the error text, as for a reply.
          answer(id, text.charCodeAt(0) === 49, text.slice(1));
        }, function (error) {
          done();
          answer(id, false, error && error.message ? String(error.message) : String(error));
        });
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
    value: function (eventToken, events) {
      if (eventToken === token && element !== null && typeof events === 'string') deliver(events);
    },
    writable: false,
    configurable: false,
  });

  // The document's lifetime, for its event channel: kept while the document sits in the
  // back/forward cache, dropped when it is unloaded for good (a navigation that does not cache
  // it, or its frame removed from its parent). pagehide comes in both cases and says which;
  // an unload listener would keep the engine from caching the page at all.
  window.addEventListener('pagehide', function (e) {
    if (gone) return;
    if (e.persisted) {
      hidden = true;
      notice(KIND_HIDDEN);
    } else {
      gone = true;
      notice(KIND_GONE);
    }
  }, true);
  window.addEventListener('pageshow', function (e) {
    if (!e.persisted || !hidden) return;
    hidden = false;
    generation++;
    inFlight = 0;
    notice(KIND_SHOWN);
    startQueued();
    if (listening && !top && !waiting) wait();
  }, true);

  // This document introduces itself to the native side, through a carrier that only this world
  // can reach: its token, origin and frame. A call by the call scheme is taken as this frame's
  // only when it carries the token, so the first one waits for the introduction.
  let introduced = false;
  const afterIntroduction = [];
  function whenIntroduced(next) {
    if (introduced) next();
    else afterIntroduction.push(next);
  }
  function introductionDone() {
    if (introduced) return;
    introduced = true;
    for (let i = 0; i < afterIntroduction.length; i++) afterIntroduction[i]();
    afterIntroduction.length = 0;
  }
  try {
    postText(header(KIND_HELLO, false), introductionDone, introductionDone);
  } catch (_) {
    introductionDone();
  }

  document.addEventListener(HELLO, bind, true);
  document.dispatchEvent(new Event(AGAIN));
})();
