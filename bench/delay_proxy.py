#!/usr/bin/env python3
"""A TCP forwarder that holds every byte for a fixed time each way, so a
connection on loopback has the round trip of a network: each chunk leaves
DELAY_US after it came, in order.  Usage: delay_proxy.py LISTEN_PORT
TARGET_PORT DELAY_US (127.0.0.1 both sides); prints "ready" once listening."""
import collections
import socket
import sys
import threading
import time


def pump(src, dst, delay):
    queue = collections.deque()
    ready = threading.Condition()
    done = []

    def sender():
        while True:
            with ready:
                while not queue and not done:
                    ready.wait()
                if not queue:
                    break
                due, data = queue.popleft()
            left = due - time.perf_counter()
            # Busy-wait the last stretch: a sleep alone overshoots by far more
            # than the delay being made.
            if left > 0.0002:
                time.sleep(left - 0.0002)
            while time.perf_counter() < due:
                pass
            try:
                dst.sendall(data)
            except OSError:
                break
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    t = threading.Thread(target=sender, daemon=True)
    t.start()
    while True:
        try:
            data = src.recv(65536)
        except OSError:
            data = b""
        with ready:
            if not data:
                done.append(True)
                ready.notify()
                break
            queue.append((time.perf_counter() + delay, data))
            ready.notify()
    t.join()


def serve(client, target_port, delay):
    upstream = socket.create_connection(("127.0.0.1", target_port))
    for s in (client, upstream):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    a = threading.Thread(target=pump, args=(client, upstream, delay), daemon=True)
    b = threading.Thread(target=pump, args=(upstream, client, delay), daemon=True)
    a.start()
    b.start()
    a.join()
    b.join()
    client.close()
    upstream.close()


def main():
    listen_port, target_port, delay_us = (int(v) for v in sys.argv[1:4])
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", listen_port))
    server.listen(4)
    print("ready", flush=True)
    while True:
        client, _ = server.accept()
        threading.Thread(target=serve, args=(client, target_port, delay_us / 1e6), daemon=True).start()


if __name__ == "__main__":
    main()
