"""Opens N idle TLS connections to 127.0.0.1:PORT and prints how much the resident memory of the
processes PIDS grew, per connection. Usage: idle_connections.py PORT N PID [PID...]"""

import socket
import ssl
import sys
import time


def resident_kib(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
    return total


def main():
    port, count, pids = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    time.sleep(0.5)
    before = resident_kib(pids)
    connections = []
    for _ in range(count):
        raw = socket.create_connection(("127.0.0.1", port))
        connections.append(context.wrap_socket(raw))
    time.sleep(1.0)
    after = resident_kib(pids)
    print(f"{(after - before) / count:.1f} KiB per idle connection ({count} open, RSS {before} -> {after} KiB)")
    for connection in connections:
        connection.close()


main()
