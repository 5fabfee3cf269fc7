#!/usr/bin/env python3
"""Plays the device behind COM3 for engine_unplug_round_trip.exe.

COM3 of the Wine prefix leads to $TAMARIND_WINE_PORTS/com3; this points it at a fresh
pseudo-terminal, runs the command given (the Windows program through the Wine wrapper) and acts
on what it says: "sent N" — takes line N whole, checks it is exactly "LN\\r" and answers "OK";
"vanish" — closes the pseudo-terminal and removes the link, as when an adapter is pulled out;
"plug" — a new pseudo-terminal behind the same link. Exits 0 only when both sides saw what they
should: the device got lines 1, 2, 5 and 6 exactly, once each, and nothing else.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from play_serial_devices import answer, fail, plug_in, read_exactly  # noqa: E402


def main():
    link = os.path.join(os.environ["TAMARIND_WINE_PORTS"], "com3")
    master = plug_in(link)
    received = []
    failures = 0
    windows = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        for raw in windows.stdout:
            said = raw.decode(errors="replace").strip()
            if said.startswith("sent "):
                expected = f"L{said.split()[1]}\r".encode()
                got = read_exactly(master, len(expected)) if master is not None else b""
                received.append(got)
                os.write(master, b"OK\r\n")
                answer(windows, "answered")
            elif said == "vanish":
                os.close(master)
                master = None
                os.remove(link)
                answer(windows, "gone")
            elif said == "plug":
                master = plug_in(link)
                answer(windows, "back")
        windows.wait(timeout=60)
    finally:
        if windows.poll() is None:
            windows.kill()
            windows.wait()
        if master is not None:
            os.close(master)
        if os.path.lexists(link):
            os.remove(link)
    expected = [f"L{n}\r".encode() for n in (1, 2, 5, 6)]
    if received != expected:
        failures += fail(f"the device received {received}, not {expected}")
    if windows.returncode != 0:
        failures += fail(f"the Windows side exited with {windows.returncode}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
