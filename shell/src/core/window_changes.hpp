// Internal: a window's changes as typed snapshots (shell::WindowChange) to its observers: the
// page's window:// events (window_events.cpp), a desktop behaviour, a program's own code through
// shell::Window::observe. The toolkit's reports are taken here once per window.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "gsupport/owned.hpp"
#include "shell/window.hpp"

namespace shell::detail {

// What the toolkit says of `window` now.
WindowChange read_window_change(GtkWindow* window);

// The publisher of one window's changes. What the toolkit reports (configure, state, focus,
// scale and theme changes) is collected and read once when the frame ends; observers get that
// snapshot when it differs from the one before, so a window dragged across the screen gives one
// snapshot per frame, not one per step of the pointer.
class WindowChanges {
 public:
  // The publisher of `window`, made now; it lives as long as the window and publishes nothing
  // after the window's "destroy".
  static WindowChanges& attach(GtkWindow* window);
  // The publisher of `window`, or null.
  static WindowChanges* of(GtkWindow* window);

  explicit WindowChanges(GtkWindow* window);
  ~WindowChanges();
  WindowChanges(const WindowChanges&) = delete;
  WindowChanges& operator=(const WindowChanges&) = delete;

  // Starts watching, once the window is shown: the snapshot read now is the first one.
  void start();
  // Adds an observer, called with every snapshot from the next change on.
  void observe(WindowObserver observer);
  // The snapshot last published (or read by start()).
  const WindowChange& current() const { return last_; }

 private:
  static gboolean on_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_notify(GObject*, GParamSpec*, gpointer self);
  static void on_unrealize(GtkWidget*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_frame_end(GdkFrameClock*, gpointer self);
  static gboolean on_fallback(gpointer self);

  // Something may have changed: look at the end of the frame.
  void changed();
  // Reads the window and publishes the snapshot if it differs from the last one.
  void flush();
  // The window is being destroyed: nothing more is published, and nothing outside the window
  // calls back into this any more.
  void stop();
  // The frame clock goes with the window's surface, which the toolkit takes down before the
  // window's "destroy"; from then on the fallback alone flushes.
  void release_clock();

  GtkWindow* window_;  // the watched window, which owns this
  WindowChange last_;
  std::vector<std::shared_ptr<WindowObserver>> observers_;
  glib::ObjectPtr<GtkSettings> settings_;
  std::vector<gulong> settings_handlers_;
  glib::ObjectPtr<GdkFrameClock> clock_;
  gulong clock_handler_ = 0;
  guint fallback_ = 0;
  bool started_ = false;
  bool pending_ = false;
  bool stopped_ = false;
};

}  // namespace shell::detail
