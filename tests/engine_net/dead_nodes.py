#!/usr/bin/env python3
"""Dead proxy nodes that log each connection: COUNT listeners on free loopback ports, each
taking a connection, writing its index to the log and closing it at once. A node comes back
when the file "revive<index>" appears in the folder: its connections are then relayed to the
working proxy at 127.0.0.1:RELAY_PORT (and still logged).

Usage: dead_nodes.py COUNT PORTS_FILE LOG_FILE REVIVE_FOLDER RELAY_PORT
The ports are written to PORTS_FILE, separated by spaces, once every listener accepts."""
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "proxycore_net"))
from peer_util import close_all, relay  # noqa: E402

logLock = threading.Lock()


def main():
    count, ports_file, log_file, revive_folder, relay_port = (
        int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    log = open(log_file, "a", buffering=1)

    def serve(index, client):
        upstream = None
        try:
            with logLock:
                log.write("%d\n" % index)
            if os.path.exists(os.path.join(revive_folder, "revive%d" % index)):
                upstream = socket.create_connection(("127.0.0.1", relay_port), timeout=10)
                upstream.settimeout(None)
                relay(client, upstream)
        except OSError:
            pass
        finally:
            close_all(client, upstream)

    def accept_loop(index, listener):
        while True:
            client, _ = listener.accept()
            threading.Thread(target=serve, args=(index, client), daemon=True).start()

    listeners = []
    for index in range(count):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        listeners.append(listener)
        threading.Thread(target=accept_loop, args=(index, listener), daemon=True).start()
    with open(ports_file + ".tmp", "w") as f:
        f.write(" ".join(str(l.getsockname()[1]) for l in listeners))
    os.replace(ports_file + ".tmp", ports_file)
    threading.Event().wait()


if __name__ == "__main__":
    main()
