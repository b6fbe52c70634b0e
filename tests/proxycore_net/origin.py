#!/usr/bin/env python3
"""Origin server of the peer tests: python's http.server with a few extra paths.

  /ip            the client's address (which node carried the request)
  /generate_204  an empty 204 answer
  /slow?n=BYTES[&steps=K]  BYTES bytes sent in K pieces (20 unless given) a tenth of a second
                 apart: over about two seconds
  /upload        POST sink, answers the byte count
  /sha256        POST sink, answers the body's SHA-256 in hex
  /count?match=T "STARTED FINISHED": how many requests whose path holds T have arrived and
                 how many of them have been answered (a test sees what a client fetched when)
  anything else  a file from the served folder

It listens on every address given (loopback only) and, for time-out tests, keeps one
"silent" port that accepts connections and never answers.
"""
import hashlib
import http.server
import os
import socket
import socketserver
import sys
import threading
import time
import urllib.parse


# Every request's path with whether it has been answered; guarded by requestsLock.
requests = []
requestsLock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, code, body=b"", ctype="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/count":
            match = urllib.parse.parse_qs(url.query).get("match", [""])[0]
            with requestsLock:
                hits = [r for r in requests if match in r[0]]
                answer = f"{len(hits)} {sum(1 for r in hits if r[1])}"
            return self._send(200, answer.encode())
        record = [urllib.parse.unquote(self.path), False]
        with requestsLock:
            requests.append(record)
        try:
            return self._answer(url)
        finally:
            with requestsLock:
                record[1] = True

    def _answer(self, url):
        if url.path == "/ip":
            return self._send(200, self.client_address[0].encode())
        if url.path == "/generate_204":
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if url.path == "/slow":
            n = int(urllib.parse.parse_qs(url.query).get("n", ["1000000"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            pieces = max(1, int(urllib.parse.parse_qs(url.query).get("steps", ["20"])[0]))
            step = max(1, n // pieces)
            sent = 0
            while sent < n:
                chunk = min(step, n - sent)
                self.wfile.write(b"x" * chunk)
                self.wfile.flush()
                sent += chunk
                time.sleep(0.1)
            return
        return super().do_GET()

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        left = n
        digest = hashlib.sha256()
        while left > 0:
            got = self.rfile.read(min(left, 1 << 20))
            if not got:
                break
            digest.update(got)
            left -= len(got)
        if urllib.parse.urlparse(self.path).path == "/sha256":
            return self._send(200, digest.hexdigest().encode())
        return self._send(200, str(n - left).encode())


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 2048

    def handle_error(self, request, client_address):
        pass  # clients that stop reading early (speed tests, stops) are expected


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    addresses = sys.argv[3].split(",")
    silent_port = int(sys.argv[4])
    os.chdir(folder)
    for address in addresses:
        server = Server((address, port), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    silent = socket.socket()
    silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    silent.bind(("127.0.0.1", silent_port))
    silent.listen(64)
    held = []
    while True:
        conn, _ = silent.accept()
        held.append(conn)  # never read, never answered


if __name__ == "__main__":
    main()
