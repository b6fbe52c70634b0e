#!/usr/bin/env python3
"""A SOCKS4 and SOCKS4a proxy for the peer tests (microsocks speaks SOCKS5 alone). Connects
every request from the given source address, so that an origin can tell which node carried it,
and writes its port to port_file once it accepts connections.

Usage: socks4_peer.py <source address> <port_file>
"""
import socket
import struct
import sys

from peer_util import close_all, relay, serve_forever

MAX_FIELD = 1024


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise OSError("closed")
        data += chunk
    return data


def read_text(sock):
    """A NUL-ended field (the user id, or the 4a host name)."""
    data = b""
    while True:
        c = read_exact(sock, 1)
        if c == b"\0":
            return data
        data += c
        if len(data) > MAX_FIELD:
            raise OSError("field too long")


def serve(client, source):
    upstream = None
    try:
        version, command, port = struct.unpack("!BBH", read_exact(client, 4))
        address = read_exact(client, 4)
        read_text(client)
        if version != 4 or command != 1:
            return
        host = socket.inet_ntoa(address)
        if address[:3] == b"\0\0\0" and address[3] != 0:
            host = read_text(client).decode("latin-1")
        try:
            upstream = socket.create_connection((host, port), timeout=5, source_address=(source, 0))
            upstream.settimeout(None)
        except OSError:
            client.sendall(b"\0\x5b" + b"\0" * 6)
            return
        client.sendall(b"\0\x5a" + b"\0" * 6)
        relay(client, upstream)
    except OSError:
        pass
    finally:
        close_all(client, upstream)


def main():
    source, port_file = sys.argv[1:3]
    serve_forever(port_file, lambda client: serve(client, source))


if __name__ == "__main__":
    main()
