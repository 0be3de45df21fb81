// A frame inside the panel posting one speak message to its parent, then telling the panel it
// has posted (a message outside the speech protocol).
parent.postMessage({type: 'vimel.tts.speak', text: 'from ' + FRAME_NAME}, '*');
parent.postMessage({frameDone: FRAME_NAME}, '*');
