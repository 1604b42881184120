#!/usr/bin/python3
"""A CD database server for the client's tests: answers hello, proto, query, read, sites
and quit from a table given as JSON, on 127.0.0.1 with an ephemeral port (written to the
port file). Modes change how it answers:
  trickle  every reply one byte per segment
  split    the query's reply in three writes, 30 ms apart
  mute     the query is never answered
  silent   not even the greeting is sent
  proto1   "proto 4" is refused
"query" may map disc ids to replies: a disc without one is never answered.
It serves one connection after another and stops by itself after 60 seconds.
"""
import json
import socket
import sys
import threading
import time

table = json.load(open(sys.argv[2]))
mode = table.get("mode", "normal")
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(4)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(server.getsockname()[1]))
import os
os.rename(sys.argv[1] + ".new", sys.argv[1])
server.settimeout(60)
deadline = time.time() + 60


def send(conn, text, how=None):
    data = text.encode("latin-1") if isinstance(text, str) else text
    if (how or mode) == "trickle":
        for i in range(len(data)):
            conn.sendall(data[i:i + 1])
            time.sleep(0.001)
    elif how == "split":
        third = len(data) // 3
        for part in (data[:third], data[third:2 * third], data[2 * third:]):
            conn.sendall(part)
            time.sleep(0.03)
    else:
        conn.sendall(data)


def serve(conn):
    conn.settimeout(30)
    if mode == "silent":
        time.sleep(30)
        return
    send(conn, "201 test CDDBP server v1.5 ready at now\r\n")
    buffer = b""
    while time.time() < deadline:
        try:
            chunk = conn.recv(4096)
        except OSError:
            return
        if not chunk:
            return
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            line = line.decode("latin-1").strip()
            word = line.split(" ")[0:2]
            if line.startswith("cddb hello"):
                send(conn, "200 Hello and welcome\r\n")
            elif line.startswith("proto"):
                send(conn, "501 Illegal protocol level.\r\n" if mode == "proto1" else "201 OK, CDDB protocol level now: 4\r\n")
            elif line.startswith("cddb query"):
                table.setdefault("queries", []).append(line)
                if mode == "mute":
                    continue
                reply = table["query"]
                if isinstance(reply, dict):
                    # One reply per disc id; a disc without one is never answered.
                    reply = reply.get(line.split(" ")[2].upper())
                    if reply is None:
                        continue
                send(conn, reply, "split" if mode == "split" else None)
            elif line.startswith("cddb read"):
                send(conn, table["read"].get(line.split(" ", 2)[2], "401 not found\r\n"))
            elif line == "sites":
                send(conn, table["sites"])
            elif line == "quit":
                send(conn, "230 Goodbye\r\n")
                conn.close()
                return


while time.time() < deadline:
    try:
        conn, _ = server.accept()
    except OSError:
        break
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
