// Every command and event of the page API as a panel would use them, checked against
// sdk/vimel-desktop.d.ts by `tsc --noEmit --strict` (typecheck.cmake). Nothing here runs in
// that check. Each `@ts-expect-error` line is a call the program refuses, or a mistake that the
// declarations catch, which the declarations must refuse (tsc fails when such a line compiles);
// the program's refusals are made in the real program too (see refusedByTheProgram).

async function everyCommand(api: VimelDesktop.PageApi): Promise<void> {
  // Speech.
  const available: boolean = await api.invoke("tts_available");
  await api.invoke("tts_available", {});
  const spoken: null = await api.invoke("tts_speak", { text: "سلام", lang: "fa-IR", rate: 1.5 });
  await api.invoke("tts_speak", { text: "hello", lang: null, rate: null });
  await api.invoke("tts_speak", { text: "hello" });
  const stopped: null = await api.invoke("tts_stop", null);

  // Updates.
  const file: string = await api.invoke("vimel_update_begin", { filename: "a.deb", total: 10 });
  await api.invoke("vimel_update_begin", { filename: "a.AppImage" });
  const received: number = await api.invoke("vimel_update_chunk", { data: "AAAA" });
  const installer: string = await api.invoke("vimel_update_install");

  // The application.
  const names: string[] = [
    await api.invoke("app.name"),
    await api.invoke("app.version"),
    await api.invoke("app.identifier"),
    await api.invoke("app.shell_version"),
  ];

  // Events through invoke.
  const listener: number = await api.invoke("event.listen", { event: "a", handler: 1 });
  const unlistened: null = await api.invoke("event.unlisten", { event: "a", eventId: 1 });
  await api.invoke("event.emit", { event: "panel-ready", payload: { at: 1, list: [1, "x", null] } });
  await api.invoke("event.emit", { event: "panel-ready" });
  await api.invoke("event.emit_to", { target: "main", event: "panel-ready", payload: 3 });

  // Windows.
  const scale: number = await api.invoke("window.scale_factor");
  const positions: VimelDesktop.Position[] = [
    await api.invoke("window.inner_position"),
    await api.invoke("window.outer_position", { label: "main" }),
    await api.invoke("webview.position"),
  ];
  const sizes: VimelDesktop.Size[] = [
    await api.invoke("window.inner_size", { label: null }),
    await api.invoke("window.outer_size"),
    await api.invoke("webview.size", { label: "main" }),
  ];
  const states: boolean[] = [
    await api.invoke("window.is_fullscreen"),
    await api.invoke("window.is_minimized"),
    await api.invoke("window.is_maximized"),
    await api.invoke("window.is_focused"),
    await api.invoke("window.is_decorated"),
    await api.invoke("window.is_resizable"),
    await api.invoke("window.is_visible"),
  ];
  const title: string = await api.invoke("window.title");
  const theme: "light" | "dark" = await api.invoke("window.theme");
  const monitor = await api.invoke("window.current_monitor");
  if (monitor !== null) {
    const name: string | null = monitor.name;
    const area: number = monitor.work_area.size.width + monitor.work_area.position.x;
    void [name, area, monitor.scale_factor];
  }
  const primary: VimelDesktop.Monitor | null = await api.invoke("window.primary_monitor");
  const monitors: VimelDesktop.Monitor[] = await api.invoke("window.available_monitors");
  const toggled: null = await api.invoke("window.toggle_maximize");
  const label: string = await api.invoke("webview.label");

  // Paths.
  const joined: string = await api.invoke("path.join", { paths: ["/a", "b"] });
  const resolved: string = await api.invoke("path.resolve", { paths: [] });
  const pathTexts: string[] = [
    await api.invoke("path.normalize", { path: "/a/../b" }),
    await api.invoke("path.dirname", { path: "/a/b" }),
    await api.invoke("path.basename", { path: "/a/b.html", ext: ".html" }),
    await api.invoke("path.basename", { path: "/a/b.html" }),
    await api.invoke("path.extname", { path: "b.txt" }),
  ];
  const absolute: boolean = await api.invoke("path.is_absolute", { path: "qux/" });
  const downloads: string = await api.invoke("path.resolve_directory", { directory: "download" });

  // Images and resources.
  const bytes = new ArrayBuffer(8);
  const fromBuffer: VimelDesktop.ImageInfo = await api.invoke("image.from_bytes", bytes);
  await api.invoke("image.from_bytes", new Uint8Array(bytes, 2));
  await api.invoke("image.from_bytes", new DataView(bytes));
  const photo = await api.invoke("image.from_path", { path: "/usr/share/pixmaps/a.png" });
  const pixels: ArrayBuffer = await api.invoke("image.rgba", { rid: photo.rid });
  const data = new ImageData(new Uint8ClampedArray(pixels), photo.width, photo.height);
  const size: VimelDesktop.Size = await api.invoke("image.size", { rid: fromBuffer.rid });
  const closed: null = await api.invoke("resources.close", { rid: photo.rid });

  // Menus.
  const rid: number = await api.invoke("menu.new", {
    items: [
      { id: "open", text: "Open", accelerator: "<Control>o" },
      { kind: "normal", id: "quit", text: "Quit", enabled: false, accelerator: null },
      { kind: "separator" },
      { kind: "check", id: "mute", text: "Mute", checked: true },
      { kind: "submenu", id: "more", text: "More", items: [{ id: "about", text: "About" }] },
    ],
  });
  const menuChanges: null[] = [
    await api.invoke("menu.append", { rid, items: [{ id: "save", text: "Save" }] }),
    await api.invoke("menu.prepend", { rid, items: [{ kind: "separator" }] }),
    await api.invoke("menu.insert", { rid, position: 1, items: [{ id: "new", text: "New" }] }),
    await api.invoke("menu.remove", { rid, id: "new" }),
    await api.invoke("menu.set_text", { rid, id: "open", text: "Open…" }),
    await api.invoke("menu.set_enabled", { rid, id: "open", enabled: false }),
    await api.invoke("menu.set_checked", { rid, id: "mute", checked: false }),
  ];
  for (const item of await api.invoke("menu.items", { rid })) {
    if (item.kind === "normal") {
      const accelerator: string | null = item.accelerator;
      const enabled: boolean = item.enabled;
      void [accelerator, enabled];
    } else if (item.kind === "check") {
      const checked: boolean = item.checked;
      void checked;
    } else if (item.kind === "submenu") {
      const inner: VimelDesktop.MenuItem[] = item.items;
      void inner;
    }
  }
  const one: VimelDesktop.MenuItem | null = await api.invoke("menu.get", { rid, id: "open" });

  void [available, spoken, stopped, file, received, installer, names, listener, unlistened];
  void [scale, positions, sizes, states, title, theme, primary, monitors, toggled, label];
  void [joined, resolved, pathTexts, absolute, downloads, data, size, closed, menuChanges, one];
}

async function events(api: VimelDesktop.PageApi): Promise<void> {
  const stop: VimelDesktop.UnlistenFn = await api.event.listen("vimel://update-progress", (e) => {
    const percent: number = e.payload.percent + e.payload.received + e.payload.total;
    const name: "vimel://update-progress" = e.event;
    void [percent, name];
  });
  await stop();
  await api.event.listen("window://resized", (e) => void (e.payload.width + e.payload.height));
  await api.event.listen("window://moved", (e) => void (e.payload.x + e.payload.y));
  await api.event.listen("window://focus", (e) => void (e.payload === true));
  await api.event.listen("window://theme", (e) => void (e.payload === "dark"));
  await api.event.listen("window://scale", (e) => void (e.payload * 2));
  await api.event.listen("drag://enter", (e) => void e.payload.paths.concat([]));
  await api.event.listen("drag://over", (e) => void e.payload.position.x);
  await api.event.listen("drag://drop", (e) => void (e.payload.paths[0] + e.payload.position.y));
  await api.event.listen("drag://leave", (e) => {
    const nothing: null = e.payload;
    void nothing;
  });
  await api.event.listen("panel-ready", (e) => {
    const payload: VimelDesktop.JsonValue = e.payload;
    void payload;
  });
  await api.event.emit("panel-ready", { at: Date.now() });
  await api.event.emit("panel-ready");
  await api.event.emitTo("main", "panel-ready", [1, 2]);
}

function speech(): void {
  const messages: VimelDesktop.SpeechMessage[] = [
    { type: "vimel.tts.ping" },
    { type: "vimel.tts.speak", text: "سلام", lang: "fa-IR", rate: 1 },
    { type: "vimel.tts.speak", text: "hello" },
    { type: "vimel.tts.stop" },
  ];
  for (const message of messages) window.parent.postMessage(message, "*");
  addEventListener("message", (e: MessageEvent<VimelDesktop.SpeechPong | undefined>) => {
    if (e.data && e.data.type === "vimel.tts.pong") void 0;
  });
}

function detection(): void {
  const api = window.__VIMEL__;
  if (api !== undefined) void everyCommand(api).then(() => events(api));
  if (window.__VIMEL_DESKTOP__ === true && window.__VIMEL_DESKTOP_BRIDGE_INSTALLED__) speech();
  if (typeof __VIMEL__ !== "undefined") void __VIMEL__.invoke("app.version");
}

// Rejection texts are strings.
const refusal: VimelDesktop.AclRefusal = "Command window.close not allowed by ACL";
const notFound: VimelDesktop.CommandNotFound = "command tray.new not found";
const invalid: VimelDesktop.InvalidArgs = "invalid args `text` for command `tts_speak`: missing required key `text`";
void [refusal, notFound, invalid, detection];

// What the program refuses, the declarations refuse. Each call below is also made in the real
// program (tests/e2e/test_declared_answers.py runs the line after each `refused with` and
// expects the promise to reject with that JSON string); `menuRid` is a menu with one normal
// item "a".
async function refusedByTheProgram(api: VimelDesktop.PageApi, menuRid: number): Promise<void> {
  // @ts-expect-error refused with "Command tts_pause not allowed by ACL"
  await api.invoke("tts_pause");
  // @ts-expect-error refused with "Command window.close not allowed by ACL"
  await api.invoke("window.close");
  // @ts-expect-error refused with "command tray.new not found"
  await api.invoke("tray.new", {});
  // @ts-expect-error refused with "Command TTS_SPEAK not allowed by ACL"
  await api.invoke("TTS_SPEAK", { text: "a" });
  // @ts-expect-error refused with "invalid args `text` for command `tts_speak`: missing required key `text`"
  await api.invoke("tts_speak", { lang: "fa" });
  // @ts-expect-error refused with "invalid args `text` for command `tts_speak`: invalid type: number, expected a string"
  await api.invoke("tts_speak", { text: 5 });
  // @ts-expect-error refused with "invalid args `rate` for command `tts_speak`: invalid type: string, expected a number"
  await api.invoke("tts_speak", { text: "a", rate: "fast" });
  // @ts-expect-error refused with "invalid args `filename` for command `vimel_update_begin`: missing required key `filename`"
  await api.invoke("vimel_update_begin", { total: 3 });
  // @ts-expect-error refused with "invalid args `total` for command `vimel_update_begin`: invalid type: string, expected an unsigned 64-bit integer"
  await api.invoke("vimel_update_begin", { filename: "a.deb", total: "3" });
  // @ts-expect-error refused with "invalid args `data` for command `vimel_update_chunk`: expected a JSON value for key `data` but the call used a raw bytes payload"
  await api.invoke("vimel_update_chunk", new Uint8Array(4));
  // @ts-expect-error refused with "invalid args `data` for command `vimel_update_chunk`: missing required key `data`"
  await api.invoke("vimel_update_chunk", {});
  // @ts-expect-error refused with "image.from_bytes takes the encoded image itself: an ArrayBuffer or a typed array"
  await api.invoke("image.from_bytes", { data: new Uint8Array(4) });
  // @ts-expect-error refused with "invalid args `rid` for command `image.rgba`: missing required key `rid`"
  await api.invoke("image.rgba", {});
  // @ts-expect-error refused with "invalid args `paths` for command `path.join`: invalid type: number at index 0, expected a string"
  await api.invoke("path.join", { paths: [1, 2] });
  // @ts-expect-error refused with "unknown directory downloads"
  await api.invoke("path.resolve_directory", { directory: "downloads" });
  // @ts-expect-error refused with "menu item at position 0 needs an id (a non-empty string)"
  await api.invoke("menu.new", { items: [{ kind: "check", text: "Mute" }] });
  // @ts-expect-error refused with "menu item at position 0 has an unknown kind \"radio\" (normal, check, separator or submenu)"
  await api.invoke("menu.new", { items: [{ kind: "radio", id: "a", text: "A" }] });
  // @ts-expect-error refused with "invalid args `position` for command `menu.insert`: missing required key `position`"
  await api.invoke("menu.insert", { rid: menuRid, items: [] });
  // @ts-expect-error refused with "invalid args `checked` for command `menu.set_checked`: expected a boolean"
  await api.invoke("menu.set_checked", { rid: menuRid, id: "a", checked: "yes" });
  // @ts-expect-error refused with "invalid args `label` for command `window.inner_size`: invalid type: number, expected a string"
  await api.invoke("window.inner_size", { label: 1 });
  // @ts-expect-error refused with "events beginning with `vimel://` are the application's own and cannot be emitted by pages"
  await api.event.emit("vimel://update-progress", { received: 1, total: 1, percent: 100 });
  // @ts-expect-error refused with "events beginning with `window://` are the shell's own and cannot be emitted by pages"
  await api.event.emit("window://resized", { width: 1, height: 1 });
  // @ts-expect-error refused with "events beginning with `drag://` are the shell's own and cannot be emitted by pages"
  await api.event.emitTo("main", "drag://drop", null);
}
void refusedByTheProgram;

// Mistakes the declarations catch before the program sees them.
async function refusedByTheTypes(api: VimelDesktop.PageApi): Promise<void> {
  // @ts-expect-error the answer is a size, not a number
  const width: number = await api.invoke("window.inner_size");
  // @ts-expect-error a function is not JSON (JSON.stringify would leave it out: listeners get null)
  await api.event.emit("panel-ready", () => 1);
  await api.event.listen("window://resized", (e) => {
    // @ts-expect-error the payload is a size
    void e.payload.x;
  });
  // @ts-expect-error the page API is absent in a browser: detect it first
  await window.__VIMEL__.invoke("app.version");
  const speak: VimelDesktop.SpeechMessage = {
    // @ts-expect-error no such speech message
    type: "vimel.tts.pause",
  };
  void [width, speak];
}
void refusedByTheTypes;
