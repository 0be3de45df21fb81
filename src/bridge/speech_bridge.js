// Desktop speech bridge, injected into the panel's top-level document before any page script.
//
// The panel posts its speech messages ("vimel.tts.speak", "vimel.tts.stop", "vimel.tts.ping") to
// window.parent, which for the top-level panel is its own window. This script answers them with
// the native speech commands, and answers pings with a pong when native speech can be used, so the
// panel leaves speaking to the desktop. Nothing here ever throws into the page: failed native calls
// mean "no native speech", and foreign or malformed messages are ignored without a reply.
//
// The panel domain is written in when the program is built, once whole and once with a leading
// dot for the subdomain test.
(function () {
  'use strict';

  try {
    if (window.__VIMEL_DESKTOP_BRIDGE_INSTALLED__) {
      return;
    }
    window.__VIMEL_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__VIMEL_DESKTOP__ = true;
  } catch (e) {
    return;
  }

  var PANEL_DOMAIN = '@PANEL_DOMAIN@';
  var PANEL_DOMAIN_SUFFIX = '.@PANEL_DOMAIN@';
  var MESSAGE_PREFIX = 'vimel.tts.';
  // Counted in UTF-16 code units, as the page's own string functions count.
  var MAX_TEXT = 400;
  var DEFAULT_LANG = 'fa-IR';
  var DEFAULT_RATE = 1.0;

  // Taken now, before any page script runs, so a page that replaces these globals later cannot
  // change how origins are parsed or how answers are awaited.
  var NativeURL = window.URL;
  var NativePromise = window.Promise;

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  // Calls a native command through the page API, looked up at each call. Returns the API's
  // promise, or null when the API is missing or the call throws.
  function invoke(cmd, args) {
    try {
      var api = window.__VIMEL__;
      if (!api || typeof api.invoke !== 'function') {
        return null;
      }
      return api.invoke(cmd, args);
    } catch (e) {
      return null;
    }
  }

  // Starts a native call whose outcome does not matter; a rejection is absorbed so that it never
  // surfaces in the page as an unhandled rejection.
  function invokeAndForget(cmd, args) {
    var pending = invoke(cmd, args);
    try {
      if (pending && typeof pending.then === 'function') {
        pending.then(undefined, function () {});
      }
    } catch (e) {
      // ignored: the outcome of this call is not observed
    }
  }

  function endsWith(text, suffix) {
    return text.length >= suffix.length && text.slice(text.length - suffix.length) === suffix;
  }

  // The page's own origin, the panel domain and its subdomains at any depth, and the loopback
  // names on any scheme and port. Only the host name counts.
  function isTrustedOrigin(origin) {
    try {
      if (origin === window.location.origin) {
        return true;
      }
    } catch (e) {
      // fall through to the host test
    }
    var host;
    try {
      host = new NativeURL(origin).hostname;
    } catch (e) {
      return false;
    }
    if (typeof host !== 'string') {
      return false;
    }
    return host === PANEL_DOMAIN || endsWith(host, PANEL_DOMAIN_SUFFIX) || host === 'localhost' ||
      host === '127.0.0.1';
  }

  // Asks the native side once per document whether speech is available. Always fulfils with a
  // boolean. While the first probe is in flight, later callers get the stored answer (false).
  function probeNativeTts() {
    if (nativeTtsProbed) {
      return NativePromise.resolve(nativeTtsAvailable);
    }
    nativeTtsProbed = true;
    var pending = invoke('tts_available', {});
    var then;
    try {
      then = pending ? pending.then : undefined;
    } catch (e) {
      then = undefined;
    }
    if (typeof then !== 'function') {
      nativeTtsAvailable = false;
      return NativePromise.resolve(false);
    }
    return new NativePromise(function (resolve) {
      function answer(ok) {
        nativeTtsAvailable = !!ok;
        resolve(nativeTtsAvailable);
      }
      try {
        then.call(pending, answer, function () {
          answer(false);
        });
      } catch (e) {
        answer(false);
      }
    });
  }

  function speakText(raw) {
    if (typeof raw !== 'string') {
      return '';
    }
    // The cut comes before the trim: leading white space counts towards the limit.
    return raw.slice(0, MAX_TEXT).trim();
  }

  function speakRate(raw) {
    return typeof raw === 'number' && raw > 0 && raw <= 2 ? raw : DEFAULT_RATE;
  }

  function handleSpeak(data) {
    var text = speakText(data.text);
    if (text === '') {
      return;
    }
    var lang = typeof data.lang === 'string' ? data.lang : DEFAULT_LANG;
    var rate = speakRate(data.rate);
    probeNativeTts().then(function (ok) {
      if (ok) {
        invokeAndForget('tts_speak', {text: text, lang: lang, rate: rate});
      }
    });
  }

  function handleStop() {
    // A stop never starts a probe.
    if (nativeTtsAvailable) {
      invokeAndForget('tts_stop', {});
    }
  }

  function handlePing(source, origin) {
    probeNativeTts().then(function (ok) {
      if (!ok) {
        return;
      }
      try {
        var target = source || window;
        target.postMessage({type: 'vimel.tts.pong'}, origin === 'null' ? '*' : origin);
      } catch (e) {
        // a sender that went away, or an origin that cannot be a target: no pong
      }
    });
  }

  function onMessage(ev) {
    try {
      var data = ev.data;
      if (!data || typeof data.type !== 'string' || data.type.indexOf(MESSAGE_PREFIX) !== 0) {
        return;
      }
      var origin = ev.origin;
      if (!isTrustedOrigin(origin)) {
        return;
      }
      switch (data.type) {
        case 'vimel.tts.speak':
          handleSpeak(data);
          break;
        case 'vimel.tts.stop':
          handleStop();
          break;
        case 'vimel.tts.ping':
          handlePing(ev.source, origin);
          break;
        default:
          break;
      }
    } catch (e) {
      // never into the page
    }
  }

  try {
    window.addEventListener('message', onMessage);
  } catch (e) {
    // nothing to answer with
  }
})();
