#!/usr/bin/python3
"""A local process that floods a loopback port with silent connections: it connects as fast as it
can, sends nothing and keeps the newest KEEP connections open, until its standard input ends; then it
closes them all and exits. After every 100 connections it writes the number made so far on a line.

    connection_flood.py PORT KEEP"""

import collections
import os
import resource
import socket
import sys
import threading


def main():
    port, keep = int(sys.argv[1]), int(sys.argv[2])
    # Its own descriptors must not be what runs out.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    held = collections.deque()
    made = 0
    while not stop.is_set():
        client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # A listener whose queue is full leaves the connection waiting: give it up and try again.
        client.settimeout(0.5)
        try:
            client.connect(("127.0.0.1", port))
        except OSError:
            client.close()
            continue
        held.append(client)
        if len(held) > keep:
            held.popleft().close()
        made += 1
        if made % 100 == 0:
            os.write(1, b"%d\n" % made)
    for client in held:
        client.close()


if __name__ == "__main__":
    main()
