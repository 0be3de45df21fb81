"""The harness's web: a local https server on 127.0.0.1 and a loopback HTTP proxy in front of it.

The test build of the program sends every request to the proxy. The proxy tunnels CONNECT (https)
to the TLS server and answers plain http requests itself, so every test host name reaches this
process without touching the system's resolver. Both serve the same table, which tests fill with
`serve()`; pages send what they saw to `/__report/<name>` on any host, and tests read it with
`wait_report()`.
"""

import http.server
import json
import select
import socket
import socketserver
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field


@dataclass
class Request:
    scheme: str
    method: str
    host: str  # without the port
    path: str  # path only, no query
    query: str
    headers: dict
    body: bytes


@dataclass
class Response:
    body: bytes = b""
    status: int = 200
    content_type: str = "text/html; charset=utf-8"
    headers: dict = field(default_factory=dict)


# Pages call this to report: report(name, value) posts JSON without waiting for an answer that
# a cross-origin page could not read anyway.
REPORT_JS = """
function report(name, value) {
  return fetch('https://harness.test/__report/' + encodeURIComponent(name),
               {method: 'POST', mode: 'no-cors', body: JSON.stringify(value)});
}
"""


class Web:
    def __init__(self, certificates):
        self.certificates = certificates
        self._lock = threading.Condition()
        self._routes = {}  # (scheme or None, host, path) -> Response or callable(Request)
        self._reports = []  # (name, value, Request)
        self.requests = []  # every request that reached the harness, in order

        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(str(certificates.cert_file), str(certificates.key_file))
        self._https = _Server(("127.0.0.1", 0), _handler_for(self, "https"))
        self._https.socket = self._tls.wrap_socket(self._https.socket, server_side=True,
                                                   do_handshake_on_connect=False)
        self._proxy = _Server(("127.0.0.1", 0), _handler_for(self, "http", proxy=True))
        self.https_port = self._https.server_address[1]
        self.proxy_url = f"http://127.0.0.1:{self._proxy.server_address[1]}"
        for server in (self._https, self._proxy):
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def close(self):
        for server in (self._https, self._proxy):
            server.shutdown()
            server.server_close()

    # ---- content -------------------------------------------------------------------------

    def serve(self, url, body=b"", *, status=200, content_type="text/html; charset=utf-8",
              headers=None, handler=None):
        """Answers requests for `url` (scheme, host and path; the query is ignored) with the
        given body, or with `handler(request) -> Response`."""
        parts = urllib.parse.urlsplit(url)
        key = (parts.scheme, parts.hostname, parts.path or "/")
        if handler is None:
            if isinstance(body, str):
                body = body.encode()
            handler = Response(body, status, content_type, dict(headers or {}))
        with self._lock:
            self._routes[key] = handler

    def reset(self):
        with self._lock:
            self._routes.clear()
            self._reports.clear()
            self.requests.clear()

    # ---- reports ---------------------------------------------------------------------------

    def reports(self, name):
        with self._lock:
            return [value for n, value, _ in self._reports if n == name]

    def wait_report(self, name, timeout=30, count=1):
        """Waits until `count` reports named `name` have arrived; returns the last of them."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                found = [value for n, value, _ in self._reports if n == name]
                if len(found) >= count:
                    return found[count - 1]
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    names = sorted({n for n, _, _ in self._reports})
                    raise TimeoutError(f"no report {name!r} (#{count}) within {timeout} s; "
                                       f"reports so far: {names}")
                self._lock.wait(remaining)

    def page_requests(self):
        """Requests other than reports."""
        with self._lock:
            return [r for r in self.requests if not r.path.startswith("/__report/")]

    # ---- serving ---------------------------------------------------------------------------

    def _answer(self, request):
        with self._lock:
            self.requests.append(request)
            if request.path.startswith("/__report/") and request.method == "POST":
                name = urllib.parse.unquote(request.path[len("/__report/"):])
                try:
                    value = json.loads(request.body.decode() or "null")
                except ValueError:
                    value = request.body.decode(errors="replace")
                self._reports.append((name, value, request))
                self._lock.notify_all()
                return Response(b"", 204, "text/plain",
                                {"Access-Control-Allow-Origin": "*"})
            route = (self._routes.get((request.scheme, request.host, request.path)))
        if route is None:
            return Response(b"not found", 404, "text/plain")
        if callable(route):
            return route(request)
        return route


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a peer that hangs up (a page navigating away) is nothing to report


def _handler_for(web, scheme, proxy=False):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def setup(self):
            if scheme == "https":
                self.request.do_handshake()
            super().setup()

        def do_CONNECT(self):
            if not proxy:
                self.send_error(405)
                return
            # Every https host is the local TLS server; the tunnel carries the bytes unchanged.
            upstream = socket.create_connection(("127.0.0.1", web.https_port))
            self.send_response(200, "Connection established")
            self.send_header("Content-Length", "0")
            self.end_headers()
            self.wfile.flush()
            _relay(self.connection, upstream)
            self.close_connection = True

        def _serve(self):
            target = self.path
            if proxy:
                parts = urllib.parse.urlsplit(target)
                host = parts.hostname or ""
                path, query = parts.path or "/", parts.query
            else:
                host = (self.headers.get("Host") or "").rsplit(":", 1)[0]
                path, _, query = target.partition("?")
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            request = Request(scheme, self.command, host.lower(), path, query,
                              {k.lower(): v for k, v in self.headers.items()}, body)
            response = web._answer(request)
            self.send_response(response.status)
            headers = {"Content-Type": response.content_type, "Cache-Control": "no-store"}
            headers.update(response.headers)
            # A response may state a length of its own (a server that announces more than it
            # sends); otherwise the body's.
            headers.setdefault("Content-Length", str(len(response.body)))
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(response.body)

        do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_PATCH = _serve

        def do_OPTIONS(self):
            self._serve()

    return Handler


def _relay(a, b):
    sockets = [a, b]
    try:
        while True:
            readable, _, _ = select.select(sockets, [], [], 60)
            if not readable:
                return
            for s in readable:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return
    finally:
        b.close()
