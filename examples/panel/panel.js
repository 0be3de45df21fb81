// @ts-check
/// <reference path="../../sdk/vimel-desktop.d.ts" />
// The example panel's script. Each part below is one thing a panel does on the desktop: it
// looks for the desktop, speaks, shows the version, follows window and drag events, decodes an
// image, builds a menu, finds the download folder, saves a file and streams an update. Without
// the desktop program (a browser tab) it is a plain web page: it speaks through the browser and
// says what it cannot do.
'use strict';

(function () {
  // ---- the desktop -------------------------------------------------------------------------

  // The page API: in every frame of every page the desktop window loads. The speech bridge:
  // in the panel's top-level document only. Neither exists in a browser tab.
  const api = window.__VIMEL__;
  const bridge = window.__VIMEL_DESKTOP__ === true;

  // An installer goes to the program in pieces of 1 MiB of the file (1,398,104 characters of
  // base64 each), the size the panel sends and the program's update benchmark streams: each
  // piece is one call, one write and one progress event, and the page holds one piece at a time.
  const PIECE_BYTES = 1024 * 1024;
  // The page keeps the newest events only.
  const MAX_EVENTS = 50;

  /**
   * @param {string} id
   * @returns {HTMLElement}
   */
  function element(id) {
    const found = document.getElementById(id);
    if (!found) throw new Error('the page has no #' + id);
    return found;
  }

  /**
   * Persian, then English beside it.
   * @param {HTMLElement} where
   * @param {string} persian
   * @param {string} english
   * @param {string} [detail] shown after both, left to right (a path, a number, an error text)
   */
  function say(where, persian, english, detail) {
    where.textContent = '';
    where.append(persian + ' · ');
    const en = document.createElement('span');
    en.lang = 'en';
    en.dir = 'ltr';
    en.textContent = english;
    where.append(en);
    if (detail !== undefined) {
      const code = document.createElement('code');
      code.textContent = detail;
      where.append(' ', code);
    }
  }

  /**
   * The text of a failure: the page API rejects with the error text itself (a string), other
   * things with an Error.
   * @param {unknown} failure
   * @returns {string}
   */
  function failureText(failure) {
    if (typeof failure === 'string') return failure;
    if (failure instanceof Error) return failure.message;
    return String(failure);
  }

  /**
   * @param {HTMLElement} where
   * @param {unknown} failure
   */
  function sayFailure(where, failure) {
    say(where, 'نشد', 'failed', failureText(failure));
    where.classList.add('error');
  }

  const desktopLine = element('desktop');
  if (api) {
    say(desktopLine, 'در برنامهٔ میزکار', 'in the desktop program',
        bridge ? '__VIMEL__, __VIMEL_DESKTOP__' : '__VIMEL__');
  } else {
    say(desktopLine, 'صفحهٔ وب معمولی: کارهای میزکار در دسترس نیست',
        'a plain web page: the desktop features are not available');
  }

  /**
   * Runs `work` only on the desktop; elsewhere says so in `where`.
   * @param {HTMLElement} where
   * @param {(api: VimelDesktop.PageApi) => Promise<void>} work
   */
  function onDesktop(where, work) {
    if (!api) {
      say(where, 'فقط در برنامهٔ میزکار', 'on the desktop only');
      return;
    }
    work(api).catch((failure) => sayFailure(where, failure));
  }

  // ---- the version -------------------------------------------------------------------------

  onDesktop(element('version'), async (desktop) => {
    const [name, version, shell] = await Promise.all([
      desktop.invoke('app.name'), desktop.invoke('app.version'), desktop.invoke('app.shell_version'),
    ]);
    element('version').textContent = name + ' ' + version + ' (shell ' + shell + ')';
  });

  // ---- speech ------------------------------------------------------------------------------

  // The panel speaks by posting messages to its parent, which for the top-level document is its
  // own window: the desktop's bridge answers a ping with a pong when it can speak. Without a
  // pong the browser's own speech is used.
  /** @param {VimelDesktop.SpeechMessage} message */
  function postSpeech(message) {
    window.parent.postMessage(message, '*');
  }

  const speechStatus = element('speech-status');
  let desktopSpeech = false;
  say(speechStatus, 'گفتار مرورگر', "the browser's speech");
  window.addEventListener('message', (event) => {
    if (event.source === window.parent && event.data && event.data.type === 'vimel.tts.pong') {
      desktopSpeech = true;
      say(speechStatus, 'گفتار میزکار', "the desktop's speech");
    }
  });
  if (bridge) postSpeech({type: 'vimel.tts.ping'});

  element('speak').addEventListener('click', () => {
    const text = /** @type {HTMLInputElement} */ (element('speech-text')).value;
    if (desktopSpeech) {
      postSpeech({type: 'vimel.tts.speak', text, lang: 'fa-IR', rate: 1});
    } else if ('speechSynthesis' in window) {
      const utterance = new SpeechSynthesisUtterance(text);
      utterance.lang = 'fa-IR';
      speechSynthesis.speak(utterance);
    }
  });
  element('stop').addEventListener('click', () => {
    if (desktopSpeech) postSpeech({type: 'vimel.tts.stop'});
    else if ('speechSynthesis' in window) speechSynthesis.cancel();
  });

  // ---- window and drag events --------------------------------------------------------------

  const eventList = element('events');
  /** @type {string[]} */
  const eventLog = [];

  /**
   * @param {string} name
   * @param {unknown} payload
   */
  function showEvent(name, payload) {
    const line = new Date().toLocaleTimeString('en-GB') + ' ' + name + ' ' + JSON.stringify(payload);
    eventLog.push(line);
    if (eventLog.length > MAX_EVENTS) eventLog.shift();
    const item = document.createElement('li');
    item.textContent = line;
    eventList.prepend(item);
    while (eventList.children.length > MAX_EVENTS) eventList.lastElementChild?.remove();
  }

  onDesktop(element('events-status'), async (desktop) => {
    const size = await desktop.invoke('window.inner_size');
    element('window-size').textContent = size.width + ' × ' + size.height;
    await desktop.event.listen('window://resized', (event) => {
      element('window-size').textContent = event.payload.width + ' × ' + event.payload.height;
      showEvent(event.event, event.payload);
    });
    await desktop.event.listen('window://moved', (event) => showEvent(event.event, event.payload));
    await desktop.event.listen('window://focus', (event) => showEvent(event.event, event.payload));
    await desktop.event.listen('window://theme', (event) => showEvent(event.event, event.payload));
    await desktop.event.listen('window://scale', (event) => showEvent(event.event, event.payload));
    // Files dragged onto the window from another program come as events with their paths; the
    // page never gets the drop itself.
    const position = element('drag-position');
    await desktop.event.listen('drag://enter', (event) => showEvent(event.event, event.payload));
    await desktop.event.listen('drag://over', (event) => {
      position.textContent = event.payload.position.x + ', ' + event.payload.position.y;
    });
    await desktop.event.listen('drag://leave', (event) => {
      position.textContent = '—';
      showEvent(event.event, event.payload);
    });
    await desktop.event.listen('drag://drop', (event) => {
      position.textContent = '—';
      showEvent(event.event, event.payload);
      const picture = event.payload.paths.find((path) => /\.(png|jpe?g|gif|bmp|ico|webp)$/i.test(path));
      if (picture) showPictureFile(desktop, picture);
    });
    say(element('events-status'), 'در انتظار رویدادها', 'listening to events');
  });

  // ---- images ------------------------------------------------------------------------------

  const pictureStatus = element('picture-status');
  const canvas = /** @type {HTMLCanvasElement} */ (element('picture'));
  // Pictures larger than this a side are described, not drawn.
  const MAX_DRAWN_SIDE = 2048;

  /**
   * Draws a decoded image from its pixels, then lets the program release it.
   * @param {VimelDesktop.PageApi} desktop
   * @param {VimelDesktop.ImageInfo} image
   * @param {string} source
   */
  async function drawImage(desktop, image, source) {
    try {
      if (image.width > MAX_DRAWN_SIDE || image.height > MAX_DRAWN_SIDE) {
        say(pictureStatus, 'تصویر بزرگ است', 'too large to draw',
            source + ' ' + image.width + '×' + image.height);
        return;
      }
      const pixels = await desktop.invoke('image.rgba', {rid: image.rid});
      canvas.width = image.width;
      canvas.height = image.height;
      const data = new ImageData(new Uint8ClampedArray(pixels), image.width, image.height);
      const context = canvas.getContext('2d');
      if (context) context.putImageData(data, 0, 0);
      say(pictureStatus, 'رمزگشایی در میزکار', 'decoded by the desktop',
          source + ' ' + image.width + '×' + image.height);
    } finally {
      await desktop.invoke('resources.close', {rid: image.rid});
    }
  }

  /**
   * @param {VimelDesktop.PageApi} desktop
   * @param {string} path
   */
  function showPictureFile(desktop, path) {
    desktop.invoke('image.from_path', {path})
        .then((image) => drawImage(desktop, image, path))
        .catch((failure) => sayFailure(pictureStatus, failure));
  }

  // At the start, a picture the page draws itself goes to the program as PNG bytes and comes
  // back as pixels.
  onDesktop(pictureStatus, async (desktop) => {
    const scratch = document.createElement('canvas');
    scratch.width = 160;
    scratch.height = 90;
    const context = scratch.getContext('2d');
    if (!context) throw new Error('no 2d canvas');
    context.fillStyle = '#2e7d32';
    context.fillRect(0, 0, 160, 90);
    context.fillStyle = '#ffffff';
    context.font = '28px sans-serif';
    context.fillText('همیاری', 30, 55);
    /** @type {Blob} */
    const png = await new Promise((resolve, reject) => {
      scratch.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('no PNG'))), 'image/png');
    });
    const image = await desktop.invoke('image.from_bytes', await png.arrayBuffer());
    await drawImage(desktop, image, 'PNG');
  });

  // ---- menus -------------------------------------------------------------------------------

  // A menu is built in the program as the desktop's menu model; the page reads it back.
  const menuStatus = element('menu-status');
  const menuList = element('menu-items');
  const menuToggle = /** @type {HTMLButtonElement} */ (element('menu-toggle'));
  onDesktop(menuStatus, async (desktop) => {
    const rid = await desktop.invoke('menu.new', {items: [
      {id: 'reload', text: 'بارگذاری دوباره · Reload', accelerator: '<Control>r'},
      {kind: 'separator'},
      {kind: 'check', id: 'mute', text: 'بی‌صدا · Mute', checked: false},
    ]});
    async function showMenu() {
      const items = await desktop.invoke('menu.items', {rid});
      menuList.textContent = '';
      for (const item of items) {
        const line = document.createElement('li');
        if (item.kind === 'separator') line.textContent = '—';
        else if (item.kind === 'check') line.textContent = (item.checked ? '☑ ' : '☐ ') + item.text;
        else line.textContent = item.text;
        menuList.append(line);
      }
    }
    await showMenu();
    say(menuStatus, 'منوی میزکار', "the desktop's menu", 'rid ' + rid);
    menuToggle.disabled = false;
    menuToggle.addEventListener('click', async () => {
      try {
        const mute = await desktop.invoke('menu.get', {rid, id: 'mute'});
        const checked = mute !== null && mute.kind === 'check' && mute.checked;
        await desktop.invoke('menu.set_checked', {rid, id: 'mute', checked: !checked});
        await showMenu();
      } catch (failure) {
        sayFailure(menuStatus, failure);
      }
    });
  });

  // ---- paths and downloads -----------------------------------------------------------------

  const pathsLine = element('paths');
  onDesktop(pathsLine, async (desktop) => {
    let folder;
    try {
      folder = await desktop.invoke('path.resolve_directory', {directory: 'download'});
      say(pathsLine, 'پوشهٔ بارگیری', 'download folder', folder);
    } catch (failure) {
      // No download folder is set up: the program saves downloads in the home folder.
      folder = await desktop.invoke('path.resolve_directory', {directory: 'home'});
      say(pathsLine, 'پوشهٔ بارگیری تعریف نشده؛ پوشهٔ خانه', 'no download folder set: home', folder);
    }
  });

  // A download must follow the user's click in the panel: the program refuses any other.
  const downloadList = element('downloads');
  element('save-log').addEventListener('click', () => {
    const name = 'vimel-example-events.txt';
    const address = URL.createObjectURL(new Blob([eventLog.join('\n') + '\n'], {type: 'text/plain'}));
    const link = document.createElement('a');
    link.href = address;
    link.download = name;
    link.click();
    // The address must live until the download has read it.
    setTimeout(() => URL.revokeObjectURL(address), 60000);
    const item = document.createElement('li');
    item.textContent = new Date().toLocaleTimeString('en-GB') + ' ' + name;
    downloadList.append(item);
  });

  // ---- the update --------------------------------------------------------------------------

  const updateStatus = element('update-status');
  const progress = /** @type {HTMLProgressElement} */ (element('update-progress'));
  const fileInput = /** @type {HTMLInputElement} */ (element('update-file'));
  const installButton = /** @type {HTMLButtonElement} */ (element('install'));
  say(updateStatus, 'پروندهٔ نصب را برگزینید', 'choose an installer file');

  /**
   * The base64 text of a part of a file, as the program wants a piece.
   * @param {Blob} part
   * @returns {Promise<string>}
   */
  function base64Of(part) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => {
        const url = String(reader.result);  // data:<type>;base64,<text>
        resolve(url.slice(url.indexOf(',') + 1));
      };
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(part);
    });
  }

  onDesktop(updateStatus, async (desktop) => {
    // Every piece the program writes is followed by this event, whoever sent the piece.
    await desktop.event.listen('vimel://update-progress', (event) => {
      const {received, total, percent} = event.payload;
      if (percent >= 0) progress.value = percent;
      else progress.removeAttribute('value');  // size unknown
      say(updateStatus, 'دریافت شد', 'received', received + ' / ' + total + ' bytes');
    });

    fileInput.addEventListener('change', async () => {
      const file = fileInput.files && fileInput.files[0];
      if (!file) return;
      installButton.disabled = true;
      fileInput.disabled = true;
      updateStatus.classList.remove('error');
      progress.value = 0;
      try {
        const path = await desktop.invoke('vimel_update_begin', {filename: file.name, total: file.size});
        let received = 0;
        for (let at = 0; at < file.size; at += PIECE_BYTES) {
          received = await desktop.invoke('vimel_update_chunk', {data: await base64Of(file.slice(at, at + PIECE_BYTES))});
        }
        say(updateStatus, 'آمادهٔ نصب', 'ready to install', path + ' (' + received + ' bytes)');
        installButton.disabled = false;
      } catch (failure) {
        sayFailure(updateStatus, failure);
      } finally {
        fileInput.disabled = false;
      }
    });

    installButton.addEventListener('click', async () => {
      installButton.disabled = true;
      try {
        const path = await desktop.invoke('vimel_update_install');
        say(updateStatus, 'نصب آغاز شد؛ برنامه بسته می‌شود', 'installing: the program closes now', path);
      } catch (failure) {
        // A refused install (an unsigned file, say) leaves the download as it was.
        sayFailure(updateStatus, failure);
        installButton.disabled = false;
      }
    });
  });
})();
