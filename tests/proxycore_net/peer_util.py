"""What the python peers of the tests share: a listener on a free loopback port that says its
port through a file once it accepts, and the pump of plain sockets both ways."""
import os
import select
import socket
import threading


def relay(a, b):
    """Bytes both ways between two plain sockets until either side ends."""
    sockets = [a, b]
    while True:
        ready, _, _ = select.select(sockets, [], [])
        for s in ready:
            data = s.recv(65536)
            if not data:
                return
            (b if s is a else a).sendall(data)


def close_all(*sockets):
    """Closes the sockets of a served connection that were opened (None stands for one that
    was not)."""
    for s in sockets:
        if s is not None:
            try:
                s.close()
            except OSError:
                pass


def serve_forever(port_file, handle, backlog=128):
    """Listens on a free loopback port, writes it to port_file (whole, at once) and runs
    handle(client) on a thread of its own for every connection."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(backlog)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(port_file + ".tmp", port_file)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=handle, args=(client,), daemon=True).start()
