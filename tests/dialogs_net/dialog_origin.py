#!/usr/bin/env python3
"""Loopback origin of the dialogs' end-to-end test.

  GET  /Sub/AbC?token=XyZ  a base64 subscription of three links; the path and the token are
                           case-sensitive, so only the address as typed finds it
  POST /addEmail.aspx      the feedback service: the body is written to the record file
  anything else            404; every request line goes to the record file's ".paths" twin

Usage: dialog_origin.py <port> <record file>
"""
import base64
import http.server
import sys

PORT = int(sys.argv[1])
RECORD = sys.argv[2]
LINKS = (
    "socks5://127.0.0.1:31081#imported-one\n"
    "http://127.0.0.1:31082#imported-two\n"
    "trojan://secret@127.0.0.1:31083#imported-three\n"
)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, code, body):
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _note(self):
        with open(RECORD + ".paths", "a") as paths:
            paths.write(self.command + " " + self.path + "\n")

    def do_GET(self):
        self._note()
        if self.path == "/Sub/AbC?token=XyZ":
            self._send(200, base64.b64encode(LINKS.encode()))
        else:
            self._send(404, b"not found")

    def do_POST(self):
        self._note()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(min(length, 1 << 20))
        if self.path == "/addEmail.aspx":
            with open(RECORD, "wb") as record:
                record.write(body)
            self._send(200, b"ok")
        else:
            self._send(404, b"not found")


http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
