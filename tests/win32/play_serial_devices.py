#!/usr/bin/env python3
"""Plays the devices behind COM3 and COM12 for serial_round_trip.exe.

Each port of the Wine prefix leads to $TAMARIND_WINE_PORTS/comN; this points com3 and com12 at
fresh pseudo-terminals, runs the command given (the Windows program through the Wine wrapper)
and acts on what it says: checks the bytes it sent and answers, stops reading COM12 so that its
next write finds nobody, unplugs COM3's device when told (its pseudo-terminal closed, its link
removed) and plugs it back as a new pseudo-terminal behind the same link. Exits 0 only when both sides saw
what they should.
"""
import os
import pty
import pwd
import select
import subprocess
import sys
import time

SENT = bytes([0x00, 0x0D, 0x0A, 0x11, 0x13, 0x7F, 0xFF])
ANSWER = bytes(reversed(SENT))
WAIT_SECONDS = 20


def fail(message):
    print(f"play_serial_devices: {message}", file=sys.stderr)
    return 1


def read_exactly(fd, count):
    data = b""
    deadline = time.monotonic() + WAIT_SECONDS
    while len(data) < count:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        data += os.read(fd, count - len(data))
    return data


def drain(fd):
    total = 0
    while select.select([fd], [], [], 0.5)[0]:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        total += len(chunk)
    return total


def hand_over(device):
    """Gives the device to the user Wine runs as, as a udev rule gives a serial port."""
    user = os.environ.get("TAMARIND_WINE_USER")
    if user:
        os.chown(device, pwd.getpwnam(user).pw_uid, -1)


def point(link, target):
    fresh = link + ".new"
    os.symlink(target, fresh)
    os.replace(fresh, link)


def plug_in(link):
    """A fresh pseudo-terminal behind `link`; returns its device side."""
    master, slave = pty.openpty()
    hand_over(os.ttyname(slave))
    point(link, os.ttyname(slave))
    os.close(slave)
    return master


def answer(windows, reply):
    windows.stdin.write(reply.encode() + b"\n")
    windows.stdin.flush()


def main():
    ports = os.environ["TAMARIND_WINE_PORTS"]
    links = {number: os.path.join(ports, f"com{number}") for number in (3, 12)}
    masters = {number: plug_in(link) for number, link in links.items()}

    failures = 0
    windows = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        for raw in windows.stdout:
            said = raw.decode(errors="replace").strip()
            if said == "sent":
                for number, master in masters.items():
                    got = read_exactly(master, len(SENT))
                    if got != SENT:
                        failures += fail(f"COM{number} received {got.hex(' ')}")
                    os.write(master, ANSWER)
            elif said.startswith("flooded "):
                written = int(said.split()[1])
                arrived = drain(masters[12])
                if arrived >= written:
                    failures += fail(f"all {written} bytes arrived: the write was not cut short")
            elif said == "vanish":
                os.close(masters.pop(3))
                os.remove(links[3])
                answer(windows, "gone")
            elif said == "plug":
                masters[3] = plug_in(links[3])
                answer(windows, "back")
            elif said == "sent3":
                got = read_exactly(masters[3], len(SENT))
                if got != SENT:
                    failures += fail(f"COM3 received {got.hex(' ')} after its return")
                os.write(masters[3], ANSWER)
        windows.wait(timeout=WAIT_SECONDS)
    finally:
        if windows.poll() is None:
            windows.kill()
            windows.wait()
        for master in masters.values():
            os.close(master)
        for link in links.values():
            if os.path.lexists(link):
                os.remove(link)
    if windows.returncode != 0:
        failures += fail(f"the Windows side exited with {windows.returncode}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
