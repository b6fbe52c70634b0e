#!/usr/bin/env python3
"""The maker's update service on loopback over HTTPS, for the update end to end.

Usage: update_origin.py <port> <cert.pem> <key.pem> <folder>
Serves <folder>/manifest.txt as /Update/manifest.txt and <folder>/Release130.zip as
/Update/Release130.zip (also under /Update/moved/), and <folder>/proxy.dll as /Download/proxy.dll
(also /Download/moved/proxy.dll),
all read anew for each request, so the script can change them between runs. A request whose path
is listed in <folder>/redirects.txt ("<path> <location>" lines, read anew) is answered "302 Found"
with that location. With "-" for the certificate and key it speaks plain http. The archive is sent in pieces over about <folder>/pace seconds (default 0), so that the
program's frames can be measured while its download runs. Every request path is appended to
<folder>/requests.txt, and each TLS handshake as "handshake" or "handshake failed". While
<folder>/hold exists (at most 30 s) the manifest is not answered, so that the script can arrange
the program's windows before the question comes.
"""
import http.server
import os
import ssl
import sys
import time

PORT, CERT, KEY, FOLDER = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
FILES = {"/Update/manifest.txt": "manifest.txt", "/Update/Release130.zip": "Release130.zip",
         "/Update/moved/manifest.txt": "manifest.txt", "/Update/moved/Release130.zip": "Release130.zip",
         "/Download/proxy.dll": "proxy.dll", "/Download/moved/proxy.dll": "proxy.dll"}


def redirect_of(path):
    try:
        with open(os.path.join(FOLDER, "redirects.txt")) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and parts[0] == path:
                    return parts[1]
    except FileNotFoundError:
        pass
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        note(self.path)
        location = redirect_of(self.path)
        if location:
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        name = FILES.get(self.path)
        if name == "manifest.txt":
            for _ in range(300):
                if not os.path.exists(os.path.join(FOLDER, "hold")):
                    break
                time.sleep(0.1)
        path = os.path.join(FOLDER, name) if name else None
        if not path or not os.path.exists(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            body = f.read()
        pace = 0.0
        if name.endswith(".zip") and os.path.exists(os.path.join(FOLDER, "pace")):
            with open(os.path.join(FOLDER, "pace")) as f:
                pace = float(f.read().strip() or 0)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        pieces = 20 if pace > 0 else 1
        step = (len(body) + pieces - 1) // pieces
        try:
            for i in range(pieces):
                self.wfile.write(body[i * step:(i + 1) * step])
                self.wfile.flush()
                if pace > 0:
                    time.sleep(pace / pieces)
        except (BrokenPipeError, ConnectionResetError):
            pass


CONTEXT = None
if CERT != "-":
    CONTEXT = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    CONTEXT.load_cert_chain(CERT, KEY)


def note(line):
    with open(os.path.join(FOLDER, "requests.txt"), "a") as log:
        log.write(line + "\n")


class Server(http.server.ThreadingHTTPServer):
    # The handshake runs on the connection's own thread and is noted, so the script can tell a
    # client that connected and then refused the chain from one that never came.
    def finish_request(self, request, client_address):
        if CONTEXT is None:
            super().finish_request(request, client_address)
            return
        try:
            request = CONTEXT.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            note("handshake failed")
            return
        note("handshake")
        super().finish_request(request, client_address)


Server(("127.0.0.1", PORT), Handler).serve_forever()
