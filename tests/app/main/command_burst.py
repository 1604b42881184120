#!/usr/bin/python3
"""Clients that keep sending commands to the command server until it is gone:
    command_burst.py TELNET_PORT HTTP_PORT SECONDS TITLE
Four telnet clients and four HTTP clients, each in its own thread, send commands one
after the other (a client whose connection closes connects again) for at most SECONDS:
questions, and commands that load TITLE into deck 2, start and stop it and set volumes.
Every command must get a whole answer or a closed connection within 10 s; a client
stops once the server refuses it. Prints one line of counts:
    answers N closed N refused N hung N bad N
and a line for each hung or bad reply. Exit code 1 when a reply hung or was bad."""
import socket
import sys
import threading
import time

TELNET_LINES = [b"GETPLAYSTATE1", b"SETVOLUME_PLAYER2=70", b"PLAYER_LOADFILE2=", b"PLAY2", b"LIST_GETCOUNT1",
                b"GETCURTIME2", b"STOP2", b"GETVOLUME_PLAYER2"]
HTTP_PATHS = ["/GETPLAYSTATE1", "/SETVOLUME_PLAYER2=70", "/PLAY2", "/GETCURTIME1", "/PAUSE2", "/SETVOLUME_MASTER=60",
              "/LIST_GETFILE1=0", "/GETVERSION"]
LIMIT = 10.0

counts = {"answers": 0, "closed": 0, "refused": 0, "hung": 0, "bad": 0}
problems = []
lock = threading.Lock()


def count(what, detail=None):
    with lock:
        counts[what] += 1
        if detail is not None:
            problems.append("%s: %s" % (what, detail))


class Closed(Exception):
    pass


def read_until(sock, ends):
    """What arrives up to one of ends; Closed when the server closes first."""
    got = b""
    deadline = time.monotonic() + LIMIT
    while not any(got.endswith(e) for e in ends):
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(got)
        sock.settimeout(left)
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            raise TimeoutError(got)
        except OSError:
            raise Closed(got)
        if not chunk:
            raise Closed(got)
        got += chunk
    return got


def connect(port):
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=LIMIT)
    except (ConnectionRefusedError, ConnectionResetError):
        return None


def telnet_client(port, end, index):
    n = index
    while time.monotonic() < end:
        sock = connect(port)
        if sock is None:
            count("refused")
            return
        try:
            read_until(sock, [b"=>"])
            while time.monotonic() < end:
                line = TELNET_LINES[n % len(TELNET_LINES)]
                n += 1
                try:
                    sock.sendall(line + b"\r\n")
                except OSError:
                    raise Closed(b"")
                reply = read_until(sock, [b"=>"])
                if b"+OK\r\n" not in reply and b"-ERR\r\n" not in reply:
                    count("bad", "%r to %r" % (reply, line))
                else:
                    count("answers")
        except Closed:
            count("closed")
        except TimeoutError as e:
            count("hung", "telnet, after %r" % e.args[0])
            return
        finally:
            sock.close()


def http_client(port, end, index):
    n = index
    while time.monotonic() < end:
        path = HTTP_PATHS[n % len(HTTP_PATHS)]
        n += 1
        sock = connect(port)
        if sock is None:
            count("refused")
            return
        try:
            sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % (path, port)).encode())
            reply = read_until(sock, [b"\0never"])
        except Closed as e:
            reply = e.args[0]
        except OSError:
            reply = b""
        except TimeoutError as e:
            count("hung", "HTTP %s, after %r" % (path, e.args[0]))
            return
        finally:
            sock.close()
        if not reply:
            count("closed")
            continue
        head, _, body = reply.partition(b"\r\n\r\n")
        length = [l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")]
        if not head.startswith(b"HTTP/1.1 200 OK") or not length or int(length[0].split(b":")[1]) != len(body):
            count("bad", "%r to %s" % (reply, path))
        else:
            count("answers")


def main():
    telnet, http, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    TELNET_LINES[2] += sys.argv[4].encode()
    end = time.monotonic() + seconds
    threads = [threading.Thread(target=telnet_client, args=(telnet, end, i)) for i in range(4)]
    threads += [threading.Thread(target=http_client, args=(http, end, i)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(" ".join("%s %d" % (k, counts[k]) for k in ("answers", "closed", "refused", "hung", "bad")))
    for p in problems:
        print(p)
    return 1 if counts["hung"] or counts["bad"] else 0


sys.exit(main())
