#!/usr/bin/python3
"""A TCP relay on 127.0.0.1 that records what a client sends to a server, for the mail tests.

Forwards every connection to 127.0.0.1:--target and appends each byte the client sends to --record
(one file for all connections), so that a test can see what went over the wire: a password in
clear, or only TLS records after STARTTLS. Prints the port it listens on, then serves until killed
or for --lifetime seconds at most.
"""
import argparse
import socket
import sys
import threading

ARGS = None
LOCK = threading.Lock()


def pump(source, sink, record):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if record:
                with LOCK, open(ARGS.record, "ab") as f:
                    f.write(data)
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(client):
    try:
        server = socket.create_connection(("127.0.0.1", ARGS.target), timeout=10)
    except OSError:
        client.close()
        return
    server.settimeout(None)
    threading.Thread(target=pump, args=(server, client, False), daemon=True).start()
    pump(client, server, True)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--target", type=int, required=True)
    p.add_argument("--record", required=True)
    p.add_argument("--lifetime", type=int, default=300)
    ARGS = p.parse_args()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(1)
    stop = threading.Event()
    threading.Timer(ARGS.lifetime, stop.set).start()
    while not stop.is_set():
        try:
            client, _ = listener.accept()
        except socket.timeout:
            continue
        threading.Thread(target=serve, args=(client,), daemon=True).start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
