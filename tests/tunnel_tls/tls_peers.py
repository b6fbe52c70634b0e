#!/usr/bin/env python3
"""TLS peers for the TLS layer's tests, each on its own free loopback port:

  ECHO    certificate for "localhost" from the test authority, TLS 1.2 to 1.3
  ECHO12  the same, at most TLS 1.2
  SELF    a self-signed certificate for "localhost" (no authority trusts it)
  OTHER   a certificate for "other.example" from the test authority
  MIDWAY  plain TCP: reads the client hello and closes
  BYE     says "bye" and sends close_notify
  ORIGIN  plain HTTP/1.0 answer "origin says hello" (behind trojan)
  FALLBACK plain HTTP/1.0 answer "fallback" (trojan's remote_addr)
  SINK    (for the benchmark) TLS: reads everything; at the client's close_notify answers the
          byte count and closes
  SOURCE  (for the benchmark) TLS: sends the number of megabytes the client's first line asks
          for, then close_notify

The TLS echo servers first send one line "sni=<name> alpn=<chosen> version=<version>", then echo
every byte. When a client leaves, a line "<sni> clean" (close_notify seen) or "<sni> ragged"
is appended to events.log in the work folder. Writes the ports to ports.env once all listen.

Usage: tls_peers.py <work dir> <ca.crt> <leaf.crt> <leaf.key> <self.crt> <self.key> <other.crt> <other.key>
"""
import os
import socket
import ssl
import sys
import threading

WORK, CA, LEAF, LEAF_KEY, SELF, SELF_KEY, OTHER, OTHER_KEY = sys.argv[1:9]
LOG_LOCK = threading.Lock()


def log(line):
    with LOG_LOCK:
        with open(os.path.join(WORK, "events.log"), "a") as f:
            f.write(line + "\n")


def context(cert, key, max_version=None):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    if max_version:
        ctx.maximum_version = max_version
    # Server preference order: a client offering "h2" and "http/1.1" gets "http/1.1".
    ctx.set_alpn_protocols(["x-corvo-test", "http/1.1"])

    def note_name(sock, name, ctx_):
        sock.corvo_sni = name or ""
    ctx.sni_callback = note_name
    return ctx


def tls_echo(raw, ctx, bye=False):
    try:
        conn = ctx.wrap_socket(raw, server_side=True, suppress_ragged_eofs=False)
    except (OSError, ssl.SSLError):
        raw.close()
        return
    sni = getattr(conn, "corvo_sni", "") or "-"
    try:
        conn.sendall(("sni=%s alpn=%s version=%s\n" % (sni, conn.selected_alpn_protocol(), conn.version())).encode())
        if bye:
            conn.sendall(b"bye\n")
            conn.unwrap()
            return
        while True:
            data = conn.recv(65536)
            if not data:
                log(sni + " clean")
                return
            conn.sendall(data)
    except ssl.SSLEOFError:
        log(sni + " ragged")
    except (OSError, ssl.SSLError, ValueError):
        log(sni + " error")
    finally:
        try:
            conn.close()
        except OSError:
            pass


def sink(raw, ctx):
    try:
        conn = ctx.wrap_socket(raw, server_side=True)
        total = 0
        while True:
            data = conn.recv(1 << 20)
            if not data:
                break
            total += len(data)
        conn.sendall(b"%d\n" % total)
        conn.unwrap()
    except (OSError, ssl.SSLError, ValueError):
        pass
    finally:
        raw.close()


def source(raw, ctx):
    try:
        conn = ctx.wrap_socket(raw, server_side=True)
        line = b""
        while not line.endswith(b"\n"):
            data = conn.recv(64)
            if not data:
                return
            line += data
        block = bytes(range(256)) * 4096
        for _ in range(int(line)):
            conn.sendall(block)
        conn.unwrap()
    except (OSError, ssl.SSLError, ValueError):
        pass
    finally:
        raw.close()


def midway(raw):
    try:
        raw.recv(5)
    except OSError:
        pass
    raw.close()


def http_answer(text):
    def serve(raw):
        try:
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 16384:
                data = raw.recv(4096)
                if not data:
                    break
                head += data
            body = text.encode()
            raw.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
        except OSError:
            pass
        finally:
            raw.close()
    return serve


def listen(handler):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(128)

    def loop():
        while True:
            raw, _ = s.accept()
            threading.Thread(target=handler, args=(raw,), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()
    return s.getsockname()[1]


def main():
    good = context(LEAF, LEAF_KEY)
    good12 = context(LEAF, LEAF_KEY, ssl.TLSVersion.TLSv1_2)
    self_signed = context(SELF, SELF_KEY)
    other = context(OTHER, OTHER_KEY)
    ports = {
        "ECHO": listen(lambda raw: tls_echo(raw, good)),
        "ECHO12": listen(lambda raw: tls_echo(raw, good12)),
        "SELF": listen(lambda raw: tls_echo(raw, self_signed)),
        "OTHER": listen(lambda raw: tls_echo(raw, other)),
        "MIDWAY": listen(midway),
        "BYE": listen(lambda raw: tls_echo(raw, good, bye=True)),
        "ORIGIN": listen(http_answer("origin says hello")),
        "FALLBACK": listen(http_answer("fallback")),
        "SINK": listen(lambda raw: sink(raw, good)),
        "SOURCE": listen(lambda raw: source(raw, good)),
    }
    temp = os.path.join(WORK, "ports.env.tmp")
    with open(temp, "w") as f:
        for name, port in ports.items():
            f.write("%s=%d\n" % (name, port))
    os.replace(temp, os.path.join(WORK, "ports.env"))
    threading.Event().wait()


if __name__ == "__main__":
    main()
