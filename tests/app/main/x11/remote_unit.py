#!/usr/bin/python3
"""A binary remote unit (firmware 4.00, no faders) on a pseudo-terminal, for the window
scenes:
    remote_unit.py <folder>
Writes the terminal's path to <folder>/unit.tty, answers the program's first poll with its
version and number and its type frame, keeps the link alive with an empty frame four
times a second (the scrambled link settles within four bytes after the program has read
bytes out of order), and sends the button presses written as lines to the FIFO <folder>/unit.in:
"press <row>" and "release <row>" (the unit's button rows). Reports "connected" and each
button sent on its standard output. Standard library only; the link scrambler is the one
of ../../remote/unitsim.py.
"""
import os
import select
import sys
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "remote"))
from unitsim import Scrambler  # noqa: E402


def main(folder):
    master, slave = os.openpty()
    tty.setraw(slave)
    fifo = os.path.join(folder, "unit.in")
    os.mkfifo(fifo)
    commands = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    # A writer of our own keeps the FIFO open between the scene's writes.
    keep = os.open(fifo, os.O_WRONLY)
    with open(os.path.join(folder, "unit.tty.part"), "w") as f:
        f.write(os.ttyname(slave))
    os.rename(os.path.join(folder, "unit.tty.part"), os.path.join(folder, "unit.tty"))
    tx = Scrambler()

    def send(data):
        os.write(master, bytes(tx.scramble(b) for b in data))

    connected = False
    last = time.monotonic()
    pending = b""
    while True:
        ready, _, _ = select.select([master, commands], [], [], 0.1)
        if master in ready:
            os.read(master, 4096)
            if not connected:
                send(b"\r\r\r\r\rV=4.00\rID=12345678\r")
                time.sleep(0.3)
                send(b"\x8D\x02\x00\xFF")
                connected = True
                print("connected", flush=True)
        if commands in ready:
            pending += os.read(commands, 4096)
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                words = line.decode().split()
                if words[0] == "quit":
                    os.close(keep)
                    return 0
                row = int(words[1])
                send(bytes([0x80, row | (0x80 if words[0] == "press" else 0), 0xFF]))
                print(f"{words[0]} {row}", flush=True)
        if connected and time.monotonic() - last >= 0.25:
            send(b"\xFF")
            last = time.monotonic()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
