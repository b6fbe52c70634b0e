#!/usr/bin/env python3
"""Origin of the settings pages' peer tests, on 127.0.0.1 and 127.0.0.5 at one port.

  /node/<name>   a served text, to connections from the node's address (127.0.0.2) only;
                 anyone else gets 403, so a fetch that bypassed the node brings nothing
  /<name>        a served text to anyone: "sub.txt" (two share links), "rules.txt" (an
                 AutoProxy rule list in base64)
  /ip            the client's address (which way a request went)
  /seen?path=P   "FROM_NODE OTHER": how many requests for P came through the node and how many
                 from elsewhere

Usage: settings_origin.py PORT
"""
import base64
import http.server
import sys
import threading
import urllib.parse

NODE = "127.0.0.2"
TEXTS = {
    "sub.txt": b"trojan://pass@127.0.0.1:443#tr\nsocks5://127.0.0.1:1080#nodeA\n",
    "rules.txt": base64.encodebytes(
        b"[AutoProxy 0.2.9]\n! comment\n||blocked.example\n.other.example\n@@||allowed.example\n"),
}

# (path, from the node) -> count; guarded by seenLock.
seen = {}
seenLock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, code, body=b""):
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        client = self.client_address[0]
        if url.path == "/seen":
            path = urllib.parse.parse_qs(url.query).get("path", [""])[0]
            with seenLock:
                answer = "%d %d" % (seen.get((path, True), 0), seen.get((path, False), 0))
            return self._send(200, answer.encode())
        with seenLock:
            key = (url.path, client == NODE)
            seen[key] = seen.get(key, 0) + 1
        if url.path == "/ip":
            return self._send(200, client.encode())
        name = url.path.lstrip("/")
        if name.startswith("node/"):
            name = name[5:]
            if client != NODE:
                return self._send(403, b"only through the node")
        if name in TEXTS:
            return self._send(200, TEXTS[name])
        return self._send(404)


def main():
    port = int(sys.argv[1])
    servers = [http.server.ThreadingHTTPServer((address, port), Handler) for address in ("127.0.0.1", "127.0.0.5")]
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
