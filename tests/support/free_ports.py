#!/usr/bin/env python3
"""Prints N free loopback ports (default 1) on one line, for a test's peers to bind.

The ports lie below the system's range for outgoing connections: a port from that range, free
when chosen, can be taken by any connection on the machine (the tests beside this one open
thousands) before the peer binds it. The ports are let go before the line is printed, since the
reader starts its peers as soon as it has the line.
"""
import random
import socket
import sys

LOW, HIGH = 20000, 32000


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    socks, ports = [], []
    try:
        while len(ports) < count:
            s = socket.socket()
            try:
                s.bind(("127.0.0.1", random.randint(LOW, HIGH)))
            except OSError:
                s.close()
                continue
            socks.append(s)
            ports.append(s.getsockname()[1])
    finally:
        for s in socks:
            s.close()
    print(" ".join(str(p) for p in ports), flush=True)


if __name__ == "__main__":
    main()
