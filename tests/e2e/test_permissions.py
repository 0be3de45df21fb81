"""Permission requests: notifications granted to the window's own pages and denied to a foreign
frame; everything else (geolocation here) denied. The engine asks for notifications only on a
user's action, so each document asks on a real click."""

import harness
from desktop_helpers import click, page

PANEL_PATH = "https://panel.vimel.test/app/volunteer"
FRAME = ('<iframe src="https://evil.test/frame" style="position:fixed;left:0;top:0;'
         'width:400px;height:200px;border:0"></iframe>')
SPOT = '<div style="position:fixed;left:0;top:0;width:400px;height:200px"></div>'
PANEL_SPOT = '<div style="position:fixed;left:500px;top:300px;width:300px;height:200px"></div>'


def ask_on_click(extra=""):
    return ("document.onclick = function () {"
            "  Notification.requestPermission().then(function (answer) {"
            "    report('notification', {origin: self.origin, answer: answer}); });" + extra +
            "}; report('ready', self.origin);")


GEOLOCATION = ("navigator.geolocation.getCurrentPosition("
               "  function () { report('geolocation', 'granted'); },"
               "  function (e) { report('geolocation', 'denied ' + e.code); });")


def test_notifications_for_the_panel_only_and_no_geolocation(launcher, web, display):
    web.serve(PANEL_PATH, page(FRAME + PANEL_SPOT, ask_on_click(GEOLOCATION)))
    web.serve("https://evil.test/frame", page(SPOT, ask_on_click()))
    program = launcher.start()
    window = program.wait_window()
    web.wait_report("ready", count=2)
    click(display, window, 200, 100)  # in the foreign frame
    assert web.wait_report("notification") == {"origin": "https://evil.test", "answer": "denied"}
    click(display, window, 600, 400)  # in the panel
    assert web.wait_report("notification", count=2) == {"origin": "https://panel.vimel.test",
                                                        "answer": "granted"}
    assert web.wait_report("geolocation") == "denied 1"
