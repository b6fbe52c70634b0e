#!/usr/bin/env python3
"""A node that works, slowly: forwards each connection to an upstream proxy on loopback after a
delay, and counts the connections in count_file (the number written after each one), so that a
test can tell how often the channel probed it. Writes its port to port_file once it accepts.

Usage: slow_relay.py <upstream port> <delay ms> <port_file> <count_file>
"""
import os
import socket
import sys
import threading
import time

from peer_util import close_all, relay, serve_forever

count = 0
count_lock = threading.Lock()


def serve(client, upstream_port, delay, count_file):
    global count
    with count_lock:
        count += 1
        with open(count_file + ".tmp", "w") as f:
            f.write(str(count))
        os.replace(count_file + ".tmp", count_file)
    upstream = None
    try:
        time.sleep(delay)
        upstream = socket.create_connection(("127.0.0.1", upstream_port), timeout=5)
        upstream.settimeout(None)
        relay(client, upstream)
    except OSError:
        pass
    finally:
        close_all(client, upstream)


def main():
    upstream_port, delay_ms, port_file, count_file = sys.argv[1:5]
    serve_forever(port_file, lambda client: serve(client, int(upstream_port), int(delay_ms) / 1000.0, count_file))


if __name__ == "__main__":
    main()
