#!/usr/bin/env python3
"""Proxy nodes on loopback for the failover tests and benches of a large channel, each
connection they receive logged with its first request line, so that a selection round's probes
("GET http://...", the absolute form of a plain HTTP fetch through an HTTP proxy) are told from
the dials of a client's connection ("CONNECT host:port"):

  silent  COUNT listeners that accept and hold every connection without a byte of answer, as a
          dead server that lets connects time out
  dead    one listener that reads the request line and closes the connection at once
  work    two working HTTP proxies (CONNECT and absolute-form GET); their connections to the
          origin leave from 127.0.0.2 and 127.0.0.3, so the origin's /ip tells which one carried
          a request. Any host name is taken for 127.0.0.1, so a client can tag each request
          with a name of its own; an address outside 127.0.0.0/8 is refused.

Log lines, one per event: "<unix ms> <kind> <index> <event> [<target>]", event "open" when a
connection is accepted, "GET"/"CONNECT" with the target once its request line is read, "close"
when it ends. Usage: held_nodes.py COUNT PORTS_FILE LOG_FILE
PORTS_FILE gets "SILENT=<ports>", "DEAD=<port>", "WORK_A=<port>" and "WORK_B=<port>" lines once
every listener accepts."""
import os
import resource
import selectors
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "proxycore_net"))
from peer_util import close_all  # noqa: E402

logLock = threading.Lock()
log = None


def note(kind, index, event, target=""):
    with logLock:
        log.write("%d %s %d %s %s\n" % (int(time.time() * 1000), kind, index, event, target))


def request_target(line):
    """(method, host, port) of a proxy request line, or None."""
    parts = line.split(" ")
    if len(parts) < 2:
        return None
    method, target = parts[0], parts[1]
    if method != "CONNECT":
        if not target.startswith("http://"):
            return None
        target = target[len("http://"):].split("/", 1)[0]
    host, _, port = target.rpartition(":")
    if not host or not port.isdigit():
        return None
    return method, host, int(port)


def loopback(host):
    """Where a working node connects for host: the loopback address itself, 127.0.0.1 for a
    name, None for any other address."""
    pieces = host.split(".")
    if len(pieces) == 4 and all(p.isdigit() for p in pieces):
        return host if pieces[0] == "127" else None
    return "127.0.0.1"


def relay(a, b):
    """Bytes both ways until either side ends. With thousands of listeners the sockets' numbers
    pass select()'s limit: the selector polls instead."""
    with selectors.DefaultSelector() as ready:
        ready.register(a, selectors.EVENT_READ, b)
        ready.register(b, selectors.EVENT_READ, a)
        while True:
            for key, _ in ready.select():
                data = key.fileobj.recv(65536)
                if not data:
                    return
                key.data.sendall(data)


def serve_working(index, source, client):
    upstream = None
    try:
        client.settimeout(30)
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 65536:
            data = client.recv(65536)
            if not data:
                return
            head += data
        line = head.split(b"\r\n", 1)[0].decode("latin-1")
        parsed = request_target(line)
        note("work", index, parsed[0] if parsed else "-", "%s:%d" % (parsed[1], parsed[2]) if parsed else "")
        if not parsed:
            return
        method, host, port = parsed
        address = loopback(host)
        if address is None:
            client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.socket()
        upstream.settimeout(10)
        upstream.bind((source, 0))
        upstream.connect((address, port))
        upstream.settimeout(None)
        client.settimeout(None)
        if method == "CONNECT":
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            rest = head.split(b"\r\n\r\n", 1)[1]
            if rest:
                upstream.sendall(rest)
        else:
            upstream.sendall(head)
        relay(client, upstream)
    except OSError:
        pass
    finally:
        close_all(client, upstream)
        note("work", index, "close")


def accept_working(index, source, listener):
    while True:
        client, _ = listener.accept()
        note("work", index, "open")
        threading.Thread(target=serve_working, args=(index, source, client), daemon=True).start()


def listen(backlog):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(backlog)
    return listener


def main():
    count, ports_file, log_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    global log
    log = open(log_file, "a", buffering=1)

    # Every silent and dead connection on one selector thread: thousands of listeners and the
    # connections a round holds open at once.
    selector = selectors.DefaultSelector()
    silent = []
    for index in range(count):
        listener = listen(64)
        listener.setblocking(False)
        silent.append(listener)
        selector.register(listener, selectors.EVENT_READ, ("accept", "silent", index))
    dead = listen(64)
    dead.setblocking(False)
    selector.register(dead, selectors.EVENT_READ, ("accept", "dead", 0))

    working = []
    for index, source in enumerate(("127.0.0.2", "127.0.0.3")):
        listener = listen(128)
        working.append(listener)
        threading.Thread(target=accept_working, args=(index, source, listener), daemon=True).start()

    with open(ports_file + ".tmp", "w") as f:
        f.write("SILENT=%s\n" % " ".join(str(l.getsockname()[1]) for l in silent))
        f.write("DEAD=%d\n" % dead.getsockname()[1])
        f.write("WORK_A=%d\nWORK_B=%d\n" % (working[0].getsockname()[1], working[1].getsockname()[1]))
    os.replace(ports_file + ".tmp", ports_file)

    pending = {}  # connection -> bytes read before its request line was whole
    while True:
        for key, _ in selector.select():
            what, kind, index = key.data
            if what == "accept":
                try:
                    client, _ = key.fileobj.accept()
                except OSError:
                    continue
                client.setblocking(False)
                note(kind, index, "open")
                pending[client] = b""
                selector.register(client, selectors.EVENT_READ, ("read", kind, index))
                continue
            client = key.fileobj
            try:
                data = client.recv(65536)
            except OSError:
                data = b""
            seen = pending.get(client)
            if data and seen is not None:
                seen += data
                if b"\r\n" in seen or len(seen) > 8192:
                    line = seen.split(b"\r\n", 1)[0].decode("latin-1")
                    parsed = request_target(line)
                    note(kind, index, parsed[0] if parsed else "-",
                         "%s:%d" % (parsed[1], parsed[2]) if parsed else "")
                    seen = None
                pending[client] = seen
                if seen is not None or kind == "silent":
                    continue
            elif data:
                continue  # a silent node reads whatever more comes and answers nothing
            selector.unregister(client)
            pending.pop(client, None)
            close_all(client)
            note(kind, index, "close")


if __name__ == "__main__":
    main()
