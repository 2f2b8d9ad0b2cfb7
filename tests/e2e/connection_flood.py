#!/usr/bin/python3
"""A local process that floods a loopback port with silent connections: it keeps many connection
attempts under way at once, sends nothing and keeps every connection made open (when it runs out of
descriptors, it closes its oldest), until its standard input ends; then it closes them all and exits.
After every 100 connections made it writes the number so far on a line.

    connection_flood.py PORT"""

import collections
import errno
import os
import resource
import selectors
import socket
import sys
import threading
import time

# Attempts under way at once, and how long one may wait: a listener whose queue is full leaves an
# attempt to the kernel's retries.
UNDER_WAY = 2000
GIVE_UP_AFTER = 10.0


def main():
    port = int(sys.argv[1])
    # Its own descriptors must not be what runs out.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    selector = selectors.DefaultSelector()
    started = {}
    held = collections.deque()
    made = 0
    while not stop.is_set():
        while len(started) < UNDER_WAY:
            try:
                client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            except OSError:
                if not held:
                    break
                held.popleft().close()
                continue
            client.setblocking(False)
            if client.connect_ex(("127.0.0.1", port)) not in (0, errno.EINPROGRESS):
                client.close()
                break
            started[client] = time.monotonic()
            selector.register(client, selectors.EVENT_WRITE)
        for key, _ in selector.select(timeout=0.1):
            client = key.fileobj
            selector.unregister(client)
            del started[client]
            if client.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                client.close()
                continue
            held.append(client)
            made += 1
            if made % 100 == 0:
                os.write(1, b"%d\n" % made)
        now = time.monotonic()
        for client in [c for c, at in started.items() if now - at > GIVE_UP_AFTER]:
            selector.unregister(client)
            del started[client]
            client.close()
    for client in list(started) + list(held):
        client.close()


if __name__ == "__main__":
    main()
