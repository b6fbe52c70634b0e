#!/usr/bin/env python3
"""Loopback origin of the import tests.

  GET /page.html      a page of markup (text/html) whose share link writes its '&' as "&amp;"
  GET /page.txt       the same bytes as text/plain
  GET /page           the same bytes with no content type
  GET /sub?n=N        a plain subscription of N distinct socks5 links (text/plain)
  GET /big?mb=N       a subscription of links N MB long, its length declared
  GET /stall          a head and a few bytes of a longer body, then nothing for a minute
  GET /nolinks        a text without a single link
  anything else       404

Usage: import_origin.py <port>
"""
import http.server
import sys
import time
import urllib.parse

PORT = int(sys.argv[1])
PAGE = (
    "<!DOCTYPE html>\n<html><body><p>Free node:</p>\n"
    "<p>vless://0b3c2a5e-1f4d-4c6b-9a8e-7d2f1e0c9b8a@127.0.0.1:443?encryption=none&amp;security=tls"
    "&amp;sni=example.com&amp;allowInsecure=1&amp;type=tcp#page-node</p>\n"
    "</body></html>\n"
).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, code, body, ctype):
        self.send_response(code)
        if ctype:
            self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/page.html":
            self._send(200, PAGE, "text/html; charset=utf-8")
        elif url.path == "/page.txt":
            self._send(200, PAGE, "text/plain; charset=utf-8")
        elif url.path == "/page":
            self._send(200, PAGE, None)
        elif url.path == "/sub":
            n = min(int(urllib.parse.parse_qs(url.query).get("n", ["0"])[0]), 1000000)
            body = "\n".join("socks5://127.0.0.1:%d#n%d" % (20000 + i % 10000, i) for i in range(n))
            self._send(200, body.encode(), "text/plain")
        elif url.path == "/big":
            mb = min(int(urllib.parse.parse_qs(url.query).get("mb", ["0"])[0]), 64)
            line = b"socks5://127.0.0.1:20000#a-link-to-make-the-body-long-enough\n"
            body = line * ((mb * 1024 * 1024) // len(line) + 1)
            try:
                self._send(200, body, "text/plain")
            except OSError:
                pass  # the client stops reading at its bound
        elif url.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"socks5://127.0.0.1:20001#stalled\n")
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
        elif url.path == "/nolinks":
            self._send(200, b"Nothing to see here, just words.\n", "text/plain")
        else:
            self._send(404, b"not found", "text/plain")


http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
