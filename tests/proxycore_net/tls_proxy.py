#!/usr/bin/env python3
"""An HTTPS proxy node for the peer tests: TLS from the client to this proxy, then an HTTP
CONNECT (or a plain HTTP request in absolute form), then the bytes both ways. Listens on a free loopback port and writes the port to
port_file once it accepts connections.

Usage: tls_proxy.py <cert.pem> <key.pem> <port_file> [<source address>]
With a source address the onward connections leave from it, so an origin can tell which node
carried a request.
"""
import select
import socket
import ssl
import sys

from peer_util import close_all, serve_forever

MAX_HEAD = 16 * 1024


def relay(client, upstream):
    """Both directions on one thread: an SSL socket must not be read and written at once."""
    while True:
        if client.pending():
            ready = [client]
        else:
            ready, _, _ = select.select([client, upstream], [], [])
        for s in ready:
            try:
                data = s.recv(65536)
            except ssl.SSLWantReadError:
                continue
            except (OSError, ValueError):
                return
            if not data:
                return
            (upstream if s is client else client).sendall(data)


def serve(raw, context, source):
    try:
        client = context.wrap_socket(raw, server_side=True)
    except (OSError, ssl.SSLError):
        raw.close()
        return
    upstream = None
    try:
        head = b""
        while b"\r\n\r\n" not in head:
            data = client.recv(4096)
            if not data or len(head) > MAX_HEAD:
                return
            head += data
        first, _, fields = head.partition(b"\r\n")
        line = first.decode("latin-1").split()
        # CONNECT, or a plain HTTP request in absolute form ("GET http://host:port/path"),
        # which goes on in origin form without the proxy's own header fields.
        plain = len(line) == 3 and line[0] != "CONNECT" and line[1].startswith("http://")
        if len(line) != 3 or (line[0] != "CONNECT" and not plain):
            client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        authority = line[1][len("http://"):].split("/", 1)[0] if plain else line[1]
        host, _, port = authority.rpartition(":") if ":" in authority else (authority, "", "80")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=5,
                                                source_address=(source, 0) if source else None)
            upstream.settimeout(None)
        except (OSError, ValueError):
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        rest = head.split(b"\r\n\r\n", 1)[1]
        if plain:
            path = "/" + line[1][len("http://"):].partition("/")[2]
            kept = [f for f in fields.split(b"\r\n\r\n", 1)[0].split(b"\r\n")
                    if f and not f.lower().startswith(b"proxy-")]
            upstream.sendall(" ".join((line[0], path, line[2])).encode("latin-1") + b"\r\n" +
                             b"".join(f + b"\r\n" for f in kept) + b"\r\n")
        else:
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        if rest:
            upstream.sendall(rest)
        relay(client, upstream)
    except (OSError, ValueError):
        pass
    finally:
        close_all(client, upstream)


def main():
    cert, key, port_file = sys.argv[1:4]
    source = sys.argv[4] if len(sys.argv) > 4 else None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    serve_forever(port_file, lambda raw: serve(raw, context, source), backlog=512)


if __name__ == "__main__":
    main()
