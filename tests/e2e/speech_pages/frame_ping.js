// A frame inside the panel pinging its parent and reporting any pong it receives.
window.addEventListener('message', function (ev) {
  if (ev.data && ev.data.type === 'vimel.tts.pong') {
    report('frame-pong-' + FRAME_NAME,
           {origin: ev.origin, fromParent: ev.source === window.parent, frame: location.origin});
  }
});
parent.postMessage({type: 'vimel.tts.ping'}, '*');
parent.postMessage({frameDone: FRAME_NAME}, '*');
