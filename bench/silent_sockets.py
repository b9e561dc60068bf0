"""Holds N TCP connections to 127.0.0.1:PORT that never begin TLS, opening a new one whenever the
server ends one, and times one ordinary HTTPS request meanwhile, beside the same request with no
silent connection open. The goal: answered within 1 s with 200 silent connections.
Usage: silent_sockets.py PORT [N]"""

import socket
import ssl
import sys
import threading
import time


def timed_request(port):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    began = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=90) as raw:
            with context.wrap_socket(raw) as tls:
                tls.sendall(b"GET /certificate HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                status = tls.recv(64).split(b"\r\n")[0].decode(errors="replace")
    except OSError as error:
        status = f"no answer ({error})"
    return time.monotonic() - began, status


def hold_silent(port, count, stop):
    held = []
    while not stop.is_set():
        held = [s for s in held if not closed(s)]
        while len(held) < count:
            held.append(socket.create_connection(("127.0.0.1", port)))
        time.sleep(0.05)
    for s in held:
        s.close()


def closed(s):
    s.setblocking(False)
    try:
        gone = s.recv(1) == b""
    except BlockingIOError:
        return False
    except OSError:
        gone = True
    if gone:
        s.close()
    return gone


def main():
    port = int(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    anchor, anchor_status = timed_request(port)
    stop = threading.Event()
    holder = threading.Thread(target=hold_silent, args=(port, count, stop))
    holder.start()
    time.sleep(1.0)
    took, status = timed_request(port)
    stop.set()
    holder.join()
    print(f"with {count} silent connections: {took:.3f} s ({status}); "
          f"with none: {anchor:.3f} s ({anchor_status}); goal: 1 s")


main()
