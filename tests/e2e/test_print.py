"""Printing: Ctrl+P opens the desktop's print dialog for the page, and so does window.print()
from the panel after a user's click; a frame of another origin, or a page that prints by itself,
gets no dialog. Nothing goes to paper here: the dialog is a window of the program on the
display, and Esc closes it."""

import harness
from desktop_helpers import click, key

# A button over the whole top left of the panel that prints, a foreign frame below it with a
# button of its own that prints, and a page that asks to print once by itself when it loads.
# window.print() returns once the dialog is closed (or at once when there is none): both pages
# report that, with whether they printed after a click.
PRINT_BUTTON = """<button id="print" style="position:fixed;left:0;top:0;width:300px;height:150px"
  onclick="window.print(); report('{name}', 'clicked')">print</button>"""
PAGE = ("<!doctype html><meta charset='utf-8'><body style='margin:0'>" +
        PRINT_BUTTON.format(name="printed") +
        "<iframe src='https://other.test/frame' style='position:fixed;left:0;top:200px;"
        "width:400px;height:200px;border:0'></iframe>"
        "<script>" + harness.REPORT_JS + """
addEventListener('keydown', e => report('page-key', e.key));
// Asked without a user's action, once the page has loaded (the engine holds back a request
// made while loading): no dialog, and print() returns at once.
addEventListener('load', () => setTimeout(() => {
  window.print();
  report('printed', 'by itself');
}, 0));
report('loaded', {});
</script></body>""")
FRAME = ("<!doctype html><meta charset='utf-8'><body style='margin:0'>" +
         PRINT_BUTTON.format(name="frame-printed") +
         "<script>" + harness.REPORT_JS + "report('frame-loaded', {});</script></body>")


def dialogs(program, window):
    """The program's windows besides its main window, with their titles."""
    return program.other_window_titles(window)


def start(launcher, web):
    web.serve(harness.PANEL_URL, PAGE)
    web.serve("https://other.test/frame", FRAME)
    program = launcher.start()
    window = program.wait_window()
    web.wait_report("loaded")
    web.wait_report("frame-loaded")
    harness.wait_for(lambda: program.window_info().maximized, 30, message="the maximised window")
    # The page's own request when it loaded came to nothing.
    assert web.wait_report("printed") == "by itself"
    assert dialogs(program, window) == []
    return program, window


def close_dialog(display, program, window):
    dialog = [w for w in program.windows() if w != window][0]
    key(display, dialog, "Escape")
    harness.wait_for(lambda: dialogs(program, window) == [], 30, message="the dialog to close")


def test_ctrl_p_opens_the_print_dialog(launcher, web, display):
    program, window = start(launcher, web)
    key(display, window, "ctrl+p")
    titles = harness.wait_for(lambda: dialogs(program, window), 30, message="the print dialog")
    assert titles == ["Print"]
    close_dialog(display, program, window)
    assert program.running()
    assert [k for k in web.reports("page-key") if k != "Control"] == []
    # Again, once the first is gone.
    key(display, window, "ctrl+p")
    assert harness.wait_for(lambda: dialogs(program, window), 30, message="the dialog") == ["Print"]
    close_dialog(display, program, window)
    program.close_window()
    assert program.wait() == 0


def test_window_print_from_the_panel_and_not_from_a_foreign_frame(launcher, web, display):
    program, window = start(launcher, web)

    # The foreign frame's button: print() returns without a dialog.
    click(display, window, 150, 275)
    assert web.wait_report("frame-printed") == "clicked"
    assert dialogs(program, window) == []

    # The panel's button: the dialog, and print() returns when it is closed.
    click(display, window, 150, 75)
    assert harness.wait_for(lambda: dialogs(program, window), 30,
                            message="the print dialog") == ["Print"]
    assert web.reports("printed") == ["by itself"]
    close_dialog(display, program, window)
    assert web.wait_report("printed", count=2) == "clicked"

    # The frame again, right after the panel's dialog: still nothing.
    click(display, window, 150, 275)
    assert web.wait_report("frame-printed", count=2) == "clicked"
    assert dialogs(program, window) == []
    program.close_window()
    assert program.wait() == 0
