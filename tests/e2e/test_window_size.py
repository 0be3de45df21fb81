"""The size and place the user gave the window: it still opens maximised, and when the user
restores it, it takes the size and place it last had restored (kept in the application's data
folder, written when the window closes), not the first size again; a kept size larger than the
screen is made to fit it. Moves and sizes are made through the window manager, and read back
from the X server, as a user's desktop would."""

import re
import subprocess

import harness

IDENTIFIER = "io.vimel.desktop.volunteer"
FIRST_SIZE = (1280, 800)


def geometry(display, window):
    """The window's content area on the screen: (x, y, width, height)."""
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True,
                         env={"DISPLAY": display.name}).stdout
    def number(name):
        return int(re.search(rf"{name}:\s+(-?\d+)", out).group(1))
    return (number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
            number("Height"))


# The panel reports each move of the window as the program publishes it, so that a test knows
# the program has seen a move before it goes on.
PAGE = ("<!doctype html><p>panel</p><script>" + harness.REPORT_JS + """
  window.__VIMEL__.event.listen('window://moved', e => report('moved', e.payload))
      .then(() => report('listening', {}));
</script>""")


def start(launcher, web, **kwargs):
    web.serve(harness.PANEL_URL, PAGE)
    listening = len(web.reports("listening"))
    program = launcher.start(**kwargs)
    window = program.wait_window()
    harness.wait_for(lambda: program.window_info(window).maximized, 30,
                     message="the maximised window")
    web.wait_report("listening", count=listening + 1)
    return program, window


def restore(display, program, window):
    harness.set_maximized(display.name, window, False)
    return harness.wait_for(lambda: not program.window_info(window).maximized and
                            geometry(display, window), 30, message="the restored window")


def test_the_restored_window_keeps_the_users_size_and_place(launcher, web, display):
    first, window = start(launcher, web)
    # Never restored before: the first size.
    assert restore(display, first, window)[2:] == FIRST_SIZE
    harness.resize_window(display.name, window, 900, 600)
    harness.wait_for(lambda: geometry(display, window)[2:] == (900, 600), 30,
                     message="the new size")
    moves = len(web.reports("moved"))
    subprocess.run(["xdotool", "windowmove", str(window), "150", "120"], check=True,
                   env={"DISPLAY": display.name})
    # The program has seen the move (the page heard of it) before the window is maximised.
    harness.wait_for(lambda: len(web.reports("moved")) > moves, 30, message="the move")
    chosen = geometry(display, window)
    assert chosen[2:] == (900, 600)
    # Maximised again before it closes: what counts is the size it had restored.
    harness.set_maximized(display.name, window, True)
    harness.wait_for(lambda: first.window_info(window).maximized, 30, message="maximised again")
    first.close_window(window)
    assert first.wait() == 0
    kept = first.data_home / IDENTIFIER / "window-geometry"
    assert kept.stat().st_mode & 0o777 == 0o600

    # The next start opens maximised, and restored it has that size and place.
    second, window = start(launcher, web, same_home_as=first)
    assert restore(display, second, window) == chosen
    second.close_window(window)
    assert second.wait() == 0


def test_a_kept_size_larger_than_the_screen_is_made_to_fit(launcher, web, display):
    first, window = start(launcher, web)
    restore(display, first, window)
    first.close_window(window)
    assert first.wait() == 0
    # As if it had been restored on a larger screen than this one (1920x1080) the last time.
    kept = first.data_home / IDENTIFIER / "window-geometry"
    kept.write_text("3000 2500 -400 900\n")

    second, window = start(launcher, web, same_home_as=first)
    x, y, width, height = restore(display, second, window)
    assert width <= display.width and height <= display.height
    assert width > FIRST_SIZE[0] and height > FIRST_SIZE[1]
    assert x >= 0 and y >= 0 and x + width <= display.width and y + height <= display.height
    second.close_window(window)
    assert second.wait() == 0


def test_an_unreadable_kept_size_gives_the_first_size(launcher, web, display, tmp_path):
    first, window = start(launcher, web)
    first.close_window(window)
    assert first.wait() == 0
    kept = first.data_home / IDENTIFIER / "window-geometry"
    for text in ("not a size\n", "0 0 0 0\n", "900 600\n", "-5 600 10 10\n", "9" * 5000):
        kept.parent.mkdir(parents=True, exist_ok=True)
        kept.write_text(text)
        program, window = start(launcher, web, same_home_as=first)
        assert restore(display, program, window)[2:] == FIRST_SIZE, text
        program.close_window(window)
        assert program.wait() == 0
