"""End-to-end test harness: drives the real program in a private X server with the real web
engine, serves its pages from a local https server behind a loopback proxy, and collects what
the pages report. See tests/e2e/README.md."""

from .certs import Certificates, make_certificates
from .display import Display
from .program import Launcher, Program
from .web import REPORT_JS, Request, Response, Web
from .x11 import (WindowInfo, close_window, set_maximized, resize_window, wait_for, window_info,
                  window_title)

# Every host name a test may use. The server certificate names each of them, and the test build
# trusts it for each of them.
TEST_HOSTS = (
    "panel.vimel.test",
    "vimel.test",
    "a.vimel.test",
    "b.vimel.test",
    "deep.a.vimel.test",
    "xvimel.test",
    "vimel.test.other.test",
    "other.test",
    "evil.test",
    "harness.test",
)

PANEL_URL = "https://panel.vimel.test/app/volunteer?standalone=1"

__all__ = [
    "Certificates", "Display", "Launcher", "PANEL_URL", "Program", "REPORT_JS", "Request",
    "Response", "TEST_HOSTS", "Web", "WindowInfo", "close_window", "make_certificates",
    "resize_window", "set_maximized", "wait_for", "window_info", "window_title",
]
