// The bare engine that the page-call benchmarks measure against: one web view whose page talks
// to native code only through one script message handler with reply ("bench") and, for large
// calls, a POST to one custom scheme ("bench-post") that only reads the body; nothing else.
#pragma once

#include <webkit2/webkit2.h>

// Handler of the page's messages: answer `reply` once.
typedef gboolean (*BareViewMessage)(WebKitUserContentManager* content, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data);

// Serves the page at `page_path` on loopback (cross-origin isolated, so performance.now() has
// fine steps) as bench.html?via=handler, opens it with `on_message` as the handler, and prints
// the body the page POSTs to /report on standard output. A POST to /cpu is answered with the
// user + system CPU seconds used so far by this process and by each of the engine's processes
// (its children): JSON {"<pid>": seconds}. Returns 0 after a report, 1 when none
// came within `timeout_seconds`, 2 when the page or the server could not be set up.
//
// The page may also POST to bench-post://localhost/<anything>: the body is read whole with a
// plain reallocating read, given to the POST body handler if one is set, and dropped; the
// answer is the handler's count, or the body's length in bytes, as JSON text.
int bare_view_run(const char* page_path, BareViewMessage on_message, guint timeout_seconds);

// What a POST to bench-post://localhost/<path> does with its body once read (`size` bytes,
// with room for one more past them, where it may put a NUL): returns the answer (a count), or
// a negative number when it failed. Without one the answer is the body's length.
typedef gint64 (*BareViewPostBody)(const char* path, char* body, gsize size);

// Sets the POST body handler; call before bare_view_run.
void bare_view_set_post_body(BareViewPostBody on_body);

// The web view of the running bare_view_run (null before it starts).
WebKitWebView* bare_view_web_view(void);
