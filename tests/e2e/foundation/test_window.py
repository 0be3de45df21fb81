"""The panel window under a window manager: title, icon, size hints, maximised at once,
1280x800 when restored, never smaller than 480x360."""

import pathlib
import subprocess

import harness

REPO = pathlib.Path(__file__).resolve().parents[3]


def test_panel_window(launcher, web, display):
    web.serve(harness.PANEL_URL, "<!doctype html><title>a page title</title><p>panel</p>")
    program = launcher.start()
    window = program.wait_window()

    info = harness.wait_for(lambda: (i := program.window_info(window)).maximized and i, 30,
                            message="the window to be maximised")
    # The title is the build setting, not the page's document title.
    assert info.title == "همیاری"
    assert info.min_size == (480, 360)
    assert (info.width, info.height) != (1280, 800)
    assert info.width > 1280 and info.height > 800  # the screen is 1920x1080

    # The icon is the compiled-in 32x32 image: compare its pixels with the icon set's raw file.
    assert info.icon_sizes == [(32, 32)]
    raw = (REPO / "icons" / "32x32.rgba").read_bytes()
    expected = [(raw[i + 3] << 24) | (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2]
                for i in range(0, len(raw), 4)]
    assert info.icons[0][2] == expected

    # The toolkit and the desktop know the program by its identifier.
    wm_class = subprocess.run(["xprop", "-id", str(window), "WM_CLASS"], capture_output=True,
                              text=True, env={"DISPLAY": display.name}).stdout
    assert '"io.vimel.desktop.volunteer"' in wm_class

    # Restored, the window has its inner size of 1280x800.
    harness.set_maximized(display.name, window, False)
    restored = harness.wait_for(
        lambda: (i := program.window_info(window)) and not i.maximized and
        (i.width, i.height) == (1280, 800) and i, 30, message="the restored size")
    assert restored.min_size == (480, 360)

    # It cannot be made smaller than 480x360.
    harness.resize_window(display.name, window, 200, 100)
    harness.resize_window(display.name, window, 300, 200)
    small = harness.wait_for(
        lambda: (i := program.window_info(window)) and (i.width, i.height) != (1280, 800) and i,
        30, message="the resize")
    assert (small.width, small.height) == (480, 360)

    program.close_window(window)
    assert program.wait() == 0


def test_web_view_has_the_keyboard_focus(launcher, web, display):
    # The page's field takes what is typed without anyone clicking into the window first.
    web.serve(harness.PANEL_URL, "<!doctype html><input id=f autofocus><script>" +
              harness.REPORT_JS + """
      const field = document.getElementById('f');
      field.addEventListener('input', () => {
        if (field.value === 'abc') report('typed', {value: field.value});
      });
      // Ready once the document has the focus and the field is the focused element.
      let told = false;
      const tell = () => {
        if (!told && document.hasFocus() && document.activeElement === field) {
          told = true;
          report('focused', {});
        }
      };
      addEventListener('focus', tell);
      field.addEventListener('focus', tell);
      addEventListener('load', tell);
      tell();
    </script>""")
    program = launcher.start()
    window = program.wait_window()
    web.wait_report("focused")
    x_focus = harness.wait_for(
        lambda: int(subprocess.run(["xdotool", "getwindowfocus"], capture_output=True,
                                   text=True, env={"DISPLAY": display.name}).stdout or 0)
        == window, 30, message="the X input focus on the window")
    assert x_focus
    subprocess.run(["xdotool", "type", "--delay", "20", "abc"], check=True,
                   env={"DISPLAY": display.name})
    assert web.wait_report("typed") == {"value": "abc"}
    program.close_window(window)
    assert program.wait() == 0
