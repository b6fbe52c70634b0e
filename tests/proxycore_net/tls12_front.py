#!/usr/bin/env python3
"""A TLS 1.2-only front for a plain tunnel server, for the tunnel peer tests: TLS from the
client ends here and the bytes go on to the server behind it. OpenSSL signs a TLS 1.2 key
exchange with RSA-PSS whenever the client offers it, which is the server a dialer must reach
with its second, legacy TLS try.

Usage: tls12_front.py <cert.pem> <key.pem> <listen port> <backend port>
"""
import select
import socket
import ssl
import sys
import threading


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


def serve(raw, context, backend):
    client = upstream = None
    try:
        client = context.wrap_socket(raw, server_side=True)
        upstream = socket.create_connection(("127.0.0.1", backend), timeout=5)
        upstream.settimeout(None)
        relay(client, upstream)
    except (OSError, ValueError):
        pass
    finally:
        for s in (client or raw, upstream):
            if s is not None:
                try:
                    s.close()
                except OSError:
                    pass


def main():
    cert, key, port, backend = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(512)
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=serve, args=(raw, context, backend), daemon=True).start()


if __name__ == "__main__":
    main()
