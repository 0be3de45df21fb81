#!/usr/bin/env python3
"""A loopback https server, a CONNECT proxy in front of it and a plain http server beside it, for
the signature fetch tests.

Usage: update_https_server.py CERT KEY. Prints "<https port> <proxy port> <http port>" once all
three listen, then serves until its standard input closes.

Redirects: /to-https (to /sig), /permanent (308 to /sig), /chain/<n> (n redirects, then the body),
/via-http (to the http server, which sends it back to https /sig), /to-http, /to-other-scheme,
/no-location. /plain-requests answers how many requests reached the plain http server.
"""
import http.server
import select
import socket
import socketserver
import ssl
import sys
import threading
import time

BODY = b"untrusted comment: test\nsignature body\n"


PORTS = {}
PLAIN_REQUESTS = []  # paths asked of the plain http server


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/sig":
            self.send_body(200, BODY)
        elif self.path == "/big":
            self.send_body(200, b"x" * (70 * 1024))
        elif self.path == "/to-http":
            self.send_body(302, b"", [("Location", "http://127.0.0.1:9/sig")])
        elif self.path == "/to-https":
            self.send_body(302, b"", [("Location", "/sig")])
        elif self.path == "/permanent":
            self.send_body(308, b"", [("Location", f"https://127.0.0.1:{PORTS['https']}/sig")])
        elif self.path.startswith("/chain/"):
            left = int(self.path[len("/chain/"):])
            if left == 0:
                self.send_body(200, BODY)
            else:
                self.send_body(301, b"", [("Location", f"/chain/{left - 1}")])
        elif self.path == "/via-http":
            self.send_body(302, b"", [("Location", f"http://127.0.0.1:{PORTS['http']}/back")])
        elif self.path == "/to-other-scheme":
            self.send_body(302, b"", [("Location", "ftp://127.0.0.1/sig")])
        elif self.path == "/no-location":
            self.send_body(302, b"")
        elif self.path == "/plain-requests":
            self.send_body(200, str(len(PLAIN_REQUESTS)).encode())
        elif self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            time.sleep(30)
        else:
            self.send_body(404, b"not here")


class PlainHandler(Handler):
    """The plain http server: sends every request back to https /sig, and records that it was
    asked at all (the tests require that it never is)."""

    def do_GET(self):
        PLAIN_REQUESTS.append(self.path)
        self.send_body(302, b"", [("Location", f"https://127.0.0.1:{PORTS['https']}/sig")])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class Proxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def make_proxy_handler(https_port):
    class ProxyHandler(socketserver.BaseRequestHandler):
        def handle(self):
            head = b""
            while b"\r\n\r\n" not in head:
                data = self.request.recv(4096)
                if not data:
                    return
                head += data
            if not head.startswith(b"CONNECT "):
                self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                return
            upstream = socket.create_connection(("127.0.0.1", https_port))
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            rest = head.split(b"\r\n\r\n", 1)[1]
            if rest:
                upstream.sendall(rest)
            sockets = [self.request, upstream]
            while True:
                readable, _, _ = select.select(sockets, [], [], 60)
                if not readable:
                    break
                for s in readable:
                    data = s.recv(65536)
                    if not data:
                        upstream.close()
                        return
                    (upstream if s is self.request else self.request).sendall(data)

    return ProxyHandler


def main():
    cert, key = sys.argv[1], sys.argv[2]
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    https_port = server.server_address[1]
    proxy = Proxy(("127.0.0.1", 0), make_proxy_handler(https_port))
    plain = Server(("127.0.0.1", 0), PlainHandler)
    PORTS.update(https=https_port, http=plain.server_address[1])
    for s in (server, proxy, plain):
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print(f"{https_port} {proxy.server_address[1]} {plain.server_address[1]}", flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
