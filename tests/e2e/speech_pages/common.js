// Helpers of the speech bridge test pages. The panel posts its speech messages to
// window.parent, which for the top-level panel is its own window: so do these pages.
var pongs = [];
var frameReports = [];
window.addEventListener('message', function (ev) {
  var data = ev.data;
  if (data && data.type === 'vimel.tts.pong') {
    pongs.push({origin: ev.origin, fromSelf: ev.source === window});
  } else if (data && data.frameDone !== undefined) {
    frameReports.push(data.frameDone);
  }
});

function post(message) {
  window.parent.postMessage(message, '*');
}

function sleep(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
}

// Resolves true once `condition()` holds, false when `ms` have passed first.
async function waitFor(condition, ms) {
  var deadline = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > deadline) return false;
    await sleep(10);
  }
  return true;
}

function frame(src, sandbox) {
  var f = document.createElement('iframe');
  if (sandbox !== undefined) f.setAttribute('sandbox', sandbox);
  f.src = src;
  document.body.appendChild(f);
  return f;
}

function markers() {
  return {
    desktop: window.__VIMEL_DESKTOP__ === true,
    installed: window.__VIMEL_DESKTOP_BRIDGE_INSTALLED__ === true,
  };
}

// Runs a scenario; a failure inside it is reported instead of lost.
function run(scenario) {
  window.addEventListener('load', function () {
    scenario().catch(function (e) { report('page-error', String(e && e.stack || e)); });
  });
}
