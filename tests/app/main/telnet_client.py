#!/usr/bin/python3
"""A telnet-style client of the command server: connects to 127.0.0.1:PORT, reads the
banner up to the prompt, then sends each LINE in turn and prints what came back for it
up to the next prompt (or until the server closes), one reply a line, with CR LF shown
as "|". Exit code 1 when the server does not answer within the time."""
import socket
import sys
import time


def read_until(sock, ends, limit):
    got = b""
    deadline = time.monotonic() + limit
    while not any(got.endswith(e) for e in ends):
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            raise SystemExit("no answer after %r" % got)
        if not chunk:
            break
        got += chunk
    return got


def main():
    port = int(sys.argv[1])
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    banner = read_until(sock, [b"=>"], 10)
    print(banner.decode("latin-1").replace("\r\n", "|"))
    for line in sys.argv[2:]:
        sock.sendall(line.encode("utf-8") + b"\r\n")
        reply = read_until(sock, [b"=>", b"+BYE\r\n"], 10)
        print(reply.decode("latin-1").replace("\r\n", "|"))
    sock.close()


main()
