#!/usr/bin/env python3
"""Origin of the tunnel benchmark, fast enough not to be what is measured.

  GET /bulk/N   N bytes, then the connection closes
  POST /sink    reads the body (Content-Length), answers its byte count
  anything else a six-byte answer; the connection stays open for the next request

Usage: bulk_origin.py <port>
"""
import asyncio
import os
import sys
import tempfile

# The bulk body goes out by sendfile from a file in memory, which keeps the origin's own cost
# far below any tunnel's.
BLOCK_SIZE = 64 << 20
BLOCK = tempfile.TemporaryFile(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
BLOCK.write(b"b" * BLOCK_SIZE)
BLOCK.flush()


async def serve(reader, writer):
    try:
        while True:
            head = await reader.readuntil(b"\r\n\r\n")
            line = head.split(b"\r\n", 1)[0].split(b" ")
            path = line[1].decode() if len(line) > 1 else "/"
            if path.startswith("/bulk/"):
                left = int(path[6:])
                writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % left)
                await writer.drain()
                loop = asyncio.get_running_loop()
                while left > 0:
                    n = min(left, BLOCK_SIZE)
                    await loop.sendfile(writer.transport, BLOCK, 0, n)
                    left -= n
                break
            if line[0] == b"POST":
                length = 0
                for h in head.split(b"\r\n"):
                    if h.lower().startswith(b"content-length:"):
                        length = int(h.split(b":", 1)[1])
                got = 0
                while got < length:
                    chunk = await reader.read(min(1 << 20, length - got))
                    if not chunk:
                        break
                    got += len(chunk)
                body = b"%d" % got
                writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
                await writer.drain()
                continue
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello\n")
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError, ValueError, asyncio.LimitOverrunError):
        pass
    finally:
        writer.close()


async def main(port):
    server = await asyncio.start_server(serve, "127.0.0.1", port, backlog=2048)
    async with server:
        await server.serve_forever()


asyncio.run(main(int(sys.argv[1])))
