// Type declarations of what the Vimel volunteer desktop program gives the pages it shows.
//
// Use them from a panel's TypeScript, or from plain JavaScript with `// @ts-check` and JSDoc:
//
//   /// <reference path="vimel-desktop.d.ts" />
//
// or list this file in a tsconfig.json's "files" (or "include"). It is a global declaration
// file: it declares the page globals and one namespace, `VimelDesktop`, for their types, and
// exports nothing. The .deb installs it as
// /usr/share/io.vimel.desktop.volunteer/sdk/vimel-desktop.d.ts.
//
// What the program gives a page:
//
// - `window.__VIMEL__`, the page API (`VimelDesktop.PageApi`), in every frame of every page the
//   window loads (the top-level document and each iframe), before the page's own scripts run.
//   It cannot be replaced or deleted, and none of its functions ever throws: every outcome,
//   failures included, arrives through the returned promise. It is absent in a browser.
// - `window.__VIMEL_DESKTOP__` (true), set by the desktop bridge in the window's top-level
//   document only, together with `__VIMEL_DESKTOP_BRIDGE_INSTALLED__`. The bridge answers the
//   speech messages (`VimelDesktop.SpeechMessage`) that the page posts to its own window.
//
// Who may call: every command below is open, at once, to the frames the program's one access
// rule admits, and to no others: in the window labelled "main", the program's local pages
// (origin `vimel://localhost`) and `https://` pages on the panel host or on any subdomain of the
// panel domain. Each frame is judged on its own origin as the web engine records it, so a
// foreign iframe inside the panel, a sandboxed iframe or a `data:` frame is refused, whatever it
// posts. A refused call rejects with "Command <name> not allowed by ACL". The commands this file
// does not declare (closing, moving, resizing or retitling a window, navigating a web view, the
// application's show/hide, tray icons) are refused to every page, or not served by this program.
//
// Failures: a promise of `invoke` (and of the event functions) rejects with a string, never an
// `Error` object; `VimelDesktop.InvokeError` lists the kinds of text.

declare namespace VimelDesktop {
  // ---- JSON -----------------------------------------------------------------------------------

  /** A value that JSON can carry: what event payloads and `event.emit` take. */
  type JsonValue = string | number | boolean | null | JsonValue[] | JsonObject;
  /** An object of JSON values; `undefined` members are left out, as JSON.stringify does. */
  interface JsonObject {
    [key: string]: JsonValue | undefined;
  }

  // ---- Errors ---------------------------------------------------------------------------------

  /**
   * The calling frame may not call the command: its origin or window is not admitted, the
   * command is outside what pages may call, or no one declared the name.
   */
  type AclRefusal = `Command ${string} not allowed by ACL`;
  /** A command that the access rule admits but that this program does not serve (`tray.*`). */
  type CommandNotFound = `command ${string} not found`;
  /**
   * A named argument is missing or of the wrong type, for example
   * "invalid args `text` for command `tts_speak`: missing required key `text`" or
   * "invalid args `rate` for command `tts_speak`: invalid type: string, expected a number".
   */
  type InvalidArgs = `invalid args \`${string}\` for command \`${string}\`: ${string}`;
  /**
   * What a rejected promise carries: always a string, never an `Error`. Beside the kinds above:
   * the command's own text (such as "no tts backend" or "no download in progress", listed at
   * each command), the operating system's description of a failed file or process operation
   * (such as "No such file or directory (errno 2)"), and the page API's own bounds:
   * "call too large (at most 83886080 characters of arguments)",
   * "command name too long (at most 1024 characters)",
   * "command name must be a string", "arguments cannot be written as JSON".
   */
  type InvokeError = AclRefusal | CommandNotFound | InvalidArgs | string;

  // ---- Arguments and values shared by several commands ----------------------------------------

  /**
   * The arguments of a command that takes none. Arguments that are not an object (or are null)
   * are taken as none by every command.
   */
  type NoArgs = Record<string, never> | null;

  /** An optional value: JSON null counts as absent. */
  type Optional<T> = T | null | undefined;

  /** Physical pixels, as the window manager reports them. */
  interface Position {
    x: number;
    y: number;
  }
  /** Physical pixels, as the window manager reports them. */
  interface Size {
    width: number;
    height: number;
  }
  /** One monitor of the desktop. */
  interface Monitor {
    /** The connector's name (such as "DP-1"), or null when the desktop does not say. */
    name: string | null;
    position: Position;
    size: Size;
    /** The part of the monitor that panels and docks leave free. */
    work_area: { position: Position; size: Size };
    scale_factor: number;
  }
  type Theme = "light" | "dark";

  /**
   * The arguments of every window and web-view query: without `label`, the calling page's own
   * window (web view) is meant; a label that names none rejects with "window <label> not
   * found" ("webview <label> not found"). The program has one window and one web view, both
   * labelled "main".
   */
  interface LabelArgs {
    label?: Optional<string>;
  }

  /**
   * A resource of the calling document (an image or a menu), by its id: a positive integer,
   * never given twice in a run. Another document's id, or one closed or released, rejects
   * with "resource <rid> not found".
   */
  type ResourceId = number;
  interface ResourceArgs {
    rid: ResourceId;
  }

  /** What `image.from_bytes` and `image.from_path` answer. */
  interface ImageInfo {
    rid: ResourceId;
    width: number;
    height: number;
  }

  /**
   * The names `path.resolve_directory` knows. `home`: $HOME (else the password database);
   * `temp`: $TMPDIR, else /tmp; `config`, `data`/`local_data`, `cache`, `log`: the XDG base
   * folders (XDG_STATE_HOME for `log`), with their usual defaults under the home folder;
   * `runtime`: $XDG_RUNTIME_DIR; `font`: the data folder's `fonts`; the user folders from the
   * config folder's `user-dirs.dirs`; `app_*`: the program's own folders, named after its
   * identifier (`app_log` is the state folder's `<identifier>/logs`).
   */
  type DirectoryName =
    | "home"
    | "temp"
    | "config"
    | "data"
    | "local_data"
    | "cache"
    | "log"
    | "runtime"
    | "font"
    | "desktop"
    | "document"
    | "download"
    | "picture"
    | "music"
    | "video"
    | "public"
    | "template"
    | "app_config"
    | "app_data"
    | "app_local_data"
    | "app_cache"
    | "app_log";

  // ---- Menus ----------------------------------------------------------------------------------

  /**
   * A normal item, as a page describes it. Ids are the page's non-empty strings, unique within
   * the whole menu (submenus included), at most 1,024 bytes of UTF-8; a text is at most 4,096
   * bytes of UTF-8.
   */
  interface MenuNormalItemInput {
    kind?: Optional<"normal">;
    id: string;
    text: string;
    /** Default true. */
    enabled?: Optional<boolean>;
    /**
     * Modifiers in angle brackets (`<Control>`, `<Ctrl>`, `<Primary>`, `<Shift>`, `<Alt>`,
     * `<Super>`, `<Hyper>`, `<Meta>`, `<Mod1>` to `<Mod5>`, any case) followed by one key as
     * the desktop names keys ("q", "F5", "comma", "Return"), such as "<Control>o".
     */
    accelerator?: Optional<string>;
  }
  interface MenuCheckItemInput {
    kind: "check";
    id: string;
    text: string;
    /** Default false. */
    checked?: Optional<boolean>;
    /** Default true. */
    enabled?: Optional<boolean>;
  }
  /** Separators split the menu into sections. */
  interface MenuSeparatorInput {
    kind: "separator";
  }
  /** Submenus nest at most 8 deep. */
  interface MenuSubmenuInput {
    kind: "submenu";
    id: string;
    text: string;
    items: MenuItemInput[];
  }
  /** An item as a page gives it to `menu.new`, `menu.append`, `menu.prepend`, `menu.insert`. */
  type MenuItemInput =
    | MenuNormalItemInput
    | MenuCheckItemInput
    | MenuSeparatorInput
    | MenuSubmenuInput;

  /** An item as `menu.items` and `menu.get` answer it: every member of its kind present. */
  type MenuItem =
    | { kind: "normal"; id: string; text: string; enabled: boolean; accelerator: string | null }
    | { kind: "check"; id: string; text: string; checked: boolean; enabled: boolean }
    | { kind: "separator" }
    | { kind: "submenu"; id: string; text: string; items: MenuItem[] };

  /** The arguments that name one item of a menu: `id` anywhere in it, submenus included. */
  interface MenuItemArgs {
    rid: ResourceId;
    id: string;
  }

  // ---- Events ---------------------------------------------------------------------------------

  /** What `vimel://update-progress` carries after every installer piece. */
  interface UpdateProgress {
    /** Bytes received so far. */
    received: number;
    /** The size announced to `vimel_update_begin`; 0 when none was. */
    total: number;
    /** received / total × 100, rounded, at most 100; -1 when `total` is 0. */
    percent: number;
  }

  /** Files dragged in from another program: local paths, position in the web view. */
  interface DragFiles {
    paths: string[];
    position: Position;
  }

  /**
   * The events that native code sends, by name, with their payloads. Pages may listen to them
   * but never emit them: names beginning with `vimel://` are the program's own, `window://`
   * and `drag://` the shell's.
   */
  interface EventPayloads {
    /** To every listener, after every piece of `vimel_update_chunk`. */
    "vimel://update-progress": UpdateProgress;
    /** The window's new inner size; at most one per frame. */
    "window://resized": Size;
    /** The window's new outer position; at most one per frame. */
    "window://moved": Position;
    /** True when the window gained the keyboard focus, false when it lost it. */
    "window://focus": boolean;
    /** The desktop's theme changed. */
    "window://theme": Theme;
    /** The window's new scale factor. */
    "window://scale": number;
    /** To the web view's pages: a drag of files came in. */
    "drag://enter": DragFiles;
    /** The drag moved; at most one per frame, the latest position. */
    "drag://over": { position: Position };
    /** The files were dropped. */
    "drag://drop": DragFiles;
    /** The drag went away without a drop. */
    "drag://leave": null;
  }
  type NativeEventName = keyof EventPayloads;

  /** The prefixes of names that pages may listen to but not emit. */
  type ReservedEventName = `vimel://${string}` | `window://${string}` | `drag://${string}`;
  /** `E` itself when a page may emit it, `never` for a reserved name. */
  type PageEventName<E extends string> = E extends ReservedEventName ? never : E;

  /** What a handler receives: the name and its own parsed copy of the payload. */
  interface EventMessage<E extends string = string, P = JsonValue> {
    event: E;
    payload: P;
  }
  type EventHandler<E extends string = string, P = JsonValue> = (
    message: EventMessage<E, P>,
  ) => void;

  /**
   * Stops listening; a second call does nothing. Its promise rejects only when the program
   * could not be reached.
   */
  type UnlistenFn = () => Promise<void>;

  /**
   * Events between pages and from native code. Event names are 1 to 256 ASCII letters, digits
   * and `-/:_.`; a listener lives as long as its document. Bounds: at most 1,000 listeners per
   * document ("too many event listeners in this document (at most 1000)"), 64 listening
   * documents per window ("too many documents listening in this window (at most 64)"), and at
   * most 1 MiB of JSON in an event a page emits ("event payload too large (at most 1048576
   * bytes of JSON)"). The page API's own refusals: "event name must be a string", "event
   * handler must be a function", "event payload cannot be written as JSON"; an event name
   * outside the alphabet rejects with "invalid args `event` for command `event.emit`: an event
   * name is 1 to 256 ASCII letters, digits, `-`, `/`, `:`, `_` or `.`" (`event.listen`,
   * `event.emit_to` likewise).
   */
  interface EventApi {
    /** Calls `handler` with every event of that name that reaches this document. */
    listen<E extends NativeEventName>(
      event: E,
      handler: EventHandler<E, EventPayloads[E]>,
    ): Promise<UnlistenFn>;
    listen(event: string, handler: EventHandler): Promise<UnlistenFn>;
    /**
     * Delivers `payload` (default null) to every listener of that name in every web view of the
     * application, the emitting frame included. A reserved name rejects with "events beginning
     * with `vimel://` are the application's own and cannot be emitted by pages" (`window://`,
     * `drag://`: "the shell's own").
     */
    emit<E extends string>(event: E & PageEventName<E>, payload?: JsonValue): Promise<void>;
    /**
     * Like `emit`, to the listeners in the window labelled `target` only; no such window: no
     * listener, and the promise fulfils all the same.
     */
    emitTo<E extends string>(
      target: string,
      event: E & PageEventName<E>,
      payload?: JsonValue,
    ): Promise<void>;
  }

  // ---- The page API ---------------------------------------------------------------------------

  interface PageApi {
    readonly event: EventApi;

    // Speech. The speech messages (SpeechMessage) are the usual way; these are what the
    // bridge calls.

    /**
     * Whether the speech client `spd-say` is installed (looked for on the search path once per
     * run of the program): true does not mean that speech works.
     */
    invoke(command: "tts_available", args?: NoArgs): Promise<boolean>;
    /**
     * Cancels earlier speech and speaks the first 400 code points of `text` (a blank text
     * speaks nothing and leaves the current speech alone). `lang`: its part before the first
     * `-` or `_` is the language ("fa-IR" speaks as "fa"); `rate`: clamped to 0.1..2, default 1.
     * Rejects with "no tts backend" (no `spd-say` now), "speech client not responding",
     * "Invalid argument (errno 22)" (a `lang` holding a NUL) or the system's text.
     */
    invoke(
      command: "tts_speak",
      args: { text: string; lang?: Optional<string>; rate?: Optional<number> },
    ): Promise<null>;
    /** Cancels the current speech; always answers null. */
    invoke(command: "tts_stop", args?: NoArgs): Promise<null>;

    // Updates: begin, the pieces, install.

    /**
     * Starts receiving an installer: answers the full path of the (empty) file being written in
     * `vimel-update` of the temporary directory. `filename` is cleaned (only what follows the
     * last `/` or `\`; ASCII letters, digits, `-`, `.`, `_`; no leading or trailing dots) and
     * must end in `.exe`, `.msi`, `.appimage` or `.deb` (any case). `total`: the size in bytes,
     * a non-negative integer written without fraction or exponent; 0 or absent when unknown.
     * A new begin replaces the download in progress. Rejects with "bad installer name",
     * "unsupported installer kind", "update directory <path> ..." or the system's text.
     */
    invoke(
      command: "vimel_update_begin",
      args: { filename: string; total?: Optional<number> },
    ): Promise<string>;
    /**
     * Appends one piece, `data` in base64 of the standard alphabet (white space skipped, the
     * first `=` ends it), and answers the bytes received so far; `vimel://update-progress` goes
     * to every listener. Rejects with "bad base64", "no download in progress" or the system's
     * text (the file is then as it was before the piece: send it again).
     */
    invoke(command: "vimel_update_chunk", args: { data: string }): Promise<number>;
    /**
     * Checks the received file (size, folder, signature), starts the installer and answers its
     * path; the program ends 900 ms later. Rejects with "no download in progress",
     * "incomplete download", "size mismatch", "update signing key not configured", "installer
     * signature unavailable", "installer signature invalid", "installer is not newer than this
     * version", "installer changed during verification", "update directory <path> ...",
     * "state poisoned" or the system's text.
     */
    invoke(command: "vimel_update_install", args?: NoArgs): Promise<string>;

    // The application.

    /** The product name, "Vimel-volunteer". */
    invoke(command: "app.name", args?: NoArgs): Promise<string>;
    /** The program's version, such as "1.0.0". */
    invoke(command: "app.version", args?: NoArgs): Promise<string>;
    /** The application identifier, "io.vimel.desktop.volunteer". */
    invoke(command: "app.identifier", args?: NoArgs): Promise<string>;
    /** The version of the window shell, such as "0.1.0". */
    invoke(command: "app.shell_version", args?: NoArgs): Promise<string>;

    // Events, as the page API's `event` functions send them. Use `event.listen`, `event.emit`
    // and `event.emitTo`: a listener registered through `invoke` has no handler in the page.

    /**
     * Registers listener number `handler` (a positive integer) of this document and answers it.
     * `event.listen` sends this with a number of its own and keeps the handler; a number
     * registered through `invoke` has no handler in the page, so its events reach nothing.
     */
    invoke(command: "event.listen", args: { event: string; handler: number }): Promise<number>;
    /** Removes listener number `eventId` of this document. */
    invoke(command: "event.unlisten", args: { event: string; eventId: number }): Promise<null>;
    /** As `event.emit`. */
    invoke(command: "event.emit", args: { event: string; payload?: JsonValue }): Promise<null>;
    /** As `event.emitTo`. */
    invoke(
      command: "event.emit_to",
      args: { target: string; event: string; payload?: JsonValue },
    ): Promise<null>;

    // Windows: queries and the maximise toggle, read from the window at every call.

    invoke(command: "window.scale_factor", args?: LabelArgs | null): Promise<number>;
    /** Of the content area. */
    invoke(command: "window.inner_position", args?: LabelArgs | null): Promise<Position>;
    /** Of the window with its frame. */
    invoke(command: "window.outer_position", args?: LabelArgs | null): Promise<Position>;
    invoke(command: "window.inner_size", args?: LabelArgs | null): Promise<Size>;
    invoke(command: "window.outer_size", args?: LabelArgs | null): Promise<Size>;
    invoke(command: "window.is_fullscreen", args?: LabelArgs | null): Promise<boolean>;
    invoke(command: "window.is_minimized", args?: LabelArgs | null): Promise<boolean>;
    invoke(command: "window.is_maximized", args?: LabelArgs | null): Promise<boolean>;
    invoke(command: "window.is_focused", args?: LabelArgs | null): Promise<boolean>;
    invoke(command: "window.is_decorated", args?: LabelArgs | null): Promise<boolean>;
    invoke(command: "window.is_resizable", args?: LabelArgs | null): Promise<boolean>;
    invoke(command: "window.is_visible", args?: LabelArgs | null): Promise<boolean>;
    invoke(command: "window.title", args?: LabelArgs | null): Promise<string>;
    /**
     * "dark" when the desktop's toolkit settings prefer a dark theme or its theme name ends in
     * "-dark", else "light".
     */
    invoke(command: "window.theme", args?: LabelArgs | null): Promise<Theme>;
    invoke(command: "window.current_monitor", args?: LabelArgs | null): Promise<Monitor | null>;
    invoke(command: "window.primary_monitor", args?: LabelArgs | null): Promise<Monitor | null>;
    invoke(command: "window.available_monitors", args?: LabelArgs | null): Promise<Monitor[]>;
    /**
     * Maximises a restored window, restores a maximised one; the change follows when the window
     * manager has made it.
     */
    invoke(command: "window.toggle_maximize", args?: LabelArgs | null): Promise<null>;

    // Web views.

    /** Inside its window's content area. */
    invoke(command: "webview.position", args?: LabelArgs | null): Promise<Position>;
    invoke(command: "webview.size", args?: LabelArgs | null): Promise<Size>;
    invoke(command: "webview.label", args?: LabelArgs | null): Promise<string>;

    // Paths: string operations (as Node.js's path.posix answers them; nothing is looked up on
    // disk) and the standard folders. Path texts are at most 1 MiB a call.

    /** The non-empty parts joined with `/`, normalized; "." for none. */
    invoke(command: "path.join", args: { paths: string[] }): Promise<string>;
    /**
     * An absolute path: the parts from the last absolute one on, after the program's current
     * directory if none is absolute; normalized, no trailing `/`.
     */
    invoke(command: "path.resolve", args: { paths: string[] }): Promise<string>;
    /** `.` and empty names dropped, each `..` taking away the name before it. */
    invoke(command: "path.normalize", args: { path: string }): Promise<string>;
    /** The path without its last name. */
    invoke(command: "path.dirname", args: { path: string }): Promise<string>;
    /** The last name, without `ext` when it ends with it. */
    invoke(
      command: "path.basename",
      args: { path: string; ext?: Optional<string> },
    ): Promise<string>;
    /** The last name's part from its last `.` ("" for ".bashrc"). */
    invoke(command: "path.extname", args: { path: string }): Promise<string>;
    /** True when it begins with `/`. */
    invoke(command: "path.is_absolute", args: { path: string }): Promise<boolean>;
    /**
     * An absolute path, from the environment as it is at the call; nothing is created, so the
     * folder may not exist yet. Rejects with "directory <name> is not available" (`runtime`
     * without $XDG_RUNTIME_DIR, a user folder that `user-dirs.dirs` does not set: without
     * XDG_DOWNLOAD_DIR, `download` rejects, although downloads then go to $HOME) or
     * "unknown directory <name>".
     */
    invoke(command: "path.resolve_directory", args: { directory: DirectoryName }): Promise<string>;

    // Images: decoded on the shell's worker threads (PNG, JPEG, GIF's first frame, BMP, ICO,
    // and WebP where the system has its loader). Failures: "image too large: W×H" (more than
    // 16,384 pixels a side or 64 Mi pixels), "Unrecognized image file format", "Premature
    // end-of-file encountered", the loader's own text, "image memory limit reached: ..." (a
    // page holds at most 512 MiB of pixels at once).

    /**
     * Decodes the encoded image itself, given as an ArrayBuffer or typed array (not an object:
     * anything else rejects with "image.from_bytes takes the encoded image itself: an
     * ArrayBuffer or a typed array").
     */
    invoke(command: "image.from_bytes", args: ArrayBuffer | ArrayBufferView): Promise<ImageInfo>;
    /**
     * Decodes a regular file of at most 64 MiB. Rejects with "<path> is a symbolic link",
     * "<path> is not a regular file", "<path> is larger than 64 MiB" or the system's text.
     */
    invoke(command: "image.from_path", args: { path: string }): Promise<ImageInfo>;
    /**
     * The pixels: 4 bytes a pixel (R, G, B, A, not premultiplied), rows top to bottom. A page's
     * answers of bytes hold at most 512 MiB until they are read.
     */
    invoke(command: "image.rgba", args: ResourceArgs): Promise<ArrayBuffer>;
    invoke(command: "image.size", args: ResourceArgs): Promise<Size>;

    // Menus: built as the desktop's menu models. A menu holds at most 4096 items; a page's
    // menus together at most 16 MiB ("menu memory limit reached: a page's menus hold at most
    // 16 MiB"). A refused change leaves the menu as it was; mistakes name the id or the
    // position ('duplicate menu item id "open"', 'menu item "x" not found').

    /** A new menu of these items; answers its id. */
    invoke(command: "menu.new", args: { items: MenuItemInput[] }): Promise<ResourceId>;
    /** Adds the items at the end of the top level. */
    invoke(
      command: "menu.append",
      args: { rid: ResourceId; items: MenuItemInput[] },
    ): Promise<null>;
    /** Adds the items at the start of the top level. */
    invoke(
      command: "menu.prepend",
      args: { rid: ResourceId; items: MenuItemInput[] },
    ): Promise<null>;
    /**
     * Adds the items before top-level item `position` (0 to the number of top-level items;
     * beyond: "position 9 is out of range: the menu has 3 items").
     */
    invoke(
      command: "menu.insert",
      args: { rid: ResourceId; items: MenuItemInput[]; position: number },
    ): Promise<null>;
    /** Removes the item (and a submenu's items). */
    invoke(command: "menu.remove", args: MenuItemArgs): Promise<null>;
    invoke(command: "menu.items", args: ResourceArgs): Promise<MenuItem[]>;
    /** The item, or null when the menu has no item of that id. */
    invoke(command: "menu.get", args: MenuItemArgs): Promise<MenuItem | null>;
    invoke(command: "menu.set_text", args: MenuItemArgs & { text: string }): Promise<null>;
    /** Not for submenus ('menu item "x" is a submenu, which has no enabled state'). */
    invoke(command: "menu.set_enabled", args: MenuItemArgs & { enabled: boolean }): Promise<null>;
    /** Check items only ('menu item "x" is not a check item'). */
    invoke(command: "menu.set_checked", args: MenuItemArgs & { checked: boolean }): Promise<null>;

    // Resources.

    /**
     * Releases an image or a menu of this document now. Everything a document holds is
     * released anyway when it is unloaded.
     */
    invoke(command: "resources.close", args: ResourceArgs): Promise<null>;
  }

  // ---- Speech messages ------------------------------------------------------------------------

  /**
   * What the panel's top-level document posts to its own window (`window.parent`) for the
   * desktop bridge. Send a ping first and speak after the pong: availability is asked once per
   * document, and messages while that question is in flight count as "not available".
   */
  type SpeechMessage = SpeechPing | SpeechSpeak | SpeechStop;
  /** Answered with a SpeechPong when native speech is available; otherwise not at all. */
  interface SpeechPing {
    type: "vimel.tts.ping";
  }
  interface SpeechSpeak {
    type: "vimel.tts.speak";
    /** Cut to its first 400 UTF-16 code units, then trimmed; blank: nothing happens. */
    text: string;
    /** Default "fa-IR". */
    lang?: string;
    /** Used when above 0 and at most 2, else 1. */
    rate?: number;
  }
  /** Stops speech, when native speech was found available earlier. */
  interface SpeechStop {
    type: "vimel.tts.stop";
  }
  /** The bridge's answer to a ping, posted back to the sender. */
  interface SpeechPong {
    type: "vimel.tts.pong";
  }
}

/** The page API, in every frame the desktop program loads; absent in a browser. */
declare var __VIMEL__: VimelDesktop.PageApi | undefined;
/** True in the panel's top-level document when the desktop bridge is there; absent elsewhere. */
declare var __VIMEL_DESKTOP__: true | undefined;
/** Set with `__VIMEL_DESKTOP__`; keeps the bridge from installing twice. */
declare var __VIMEL_DESKTOP_BRIDGE_INSTALLED__: true | undefined;
