#!/usr/bin/env python3
"""Plays the devices behind network ports for network_round_trip.exe.

Makes two pseudo-terminals, serves them through a private ser2net on 127.0.0.1 (the first with
port control, the second as plain TCP, a third connection to a device that does not exist),
writes the port map in a scratch folder, runs the command given there (the Windows program
through the Wine wrapper) and answers what it says: checks that every byte value arrived, that
the first device was set to 115200 baud, and sends every byte value back; stops and starts the
server when asked. Exits 0 only when both sides saw what they should.
"""
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import time

EVERY_BYTE = bytes(range(256))
WAIT_SECONDS = 20


def fail(message):
    print(f"play_network_devices: {message}", file=sys.stderr)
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


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def accepts(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def main():
    folder = tempfile.mkdtemp(prefix="tamarind-network-")
    os.chmod(folder, 0o755)
    ptys = [pty.openpty() for _ in range(2)]
    for master, slave in ptys:
        attributes = termios.tcgetattr(slave)
        attributes[3] = 0  # no echo, no canonical mode
        attributes[0] = attributes[1] = 0
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
    ports = [free_port() for _ in range(4)]
    devices = [os.ttyname(ptys[0][1]), os.ttyname(ptys[1][1]), os.path.join(folder, "gone")]
    accepters = ["telnet(rfc2217),tcp", "tcp", "telnet(rfc2217),tcp"]
    config = "%YAML 1.1\n---\n"
    for index in range(3):
        config += (f"connection: &port{index}\n"
                   f"  accepter: {accepters[index]},127.0.0.1,{ports[index]}\n"
                   f"  connector: serialdev,{devices[index]},9600n81,local\n"
                   "  options:\n    kickolduser: true\n")
    with open(os.path.join(folder, "ser2net.yaml"), "w") as file:
        file.write(config)
    port_map = {1: f"rfc2217://127.0.0.1:{ports[0]}", 2: f"socket://127.0.0.1:{ports[1]}",
                3: f"rfc2217://127.0.0.1:{ports[2]}", 4: f"rfc2217://127.0.0.1:{ports[3]}"}
    with open(os.path.join(folder, "Tamarindports.txt"), "w") as file:
        for number in range(1, 31):
            file.write(f"COM{number}={port_map.get(number, '')}\n")
    os.chmod(os.path.join(folder, "Tamarindports.txt"), 0o644)

    server_program = shutil.which("ser2net") or "/usr/sbin/ser2net"

    def start_server():
        with open(os.path.join(folder, "ser2net.log"), "a") as log:
            started = subprocess.Popen([server_program, "-n", "-c",
                                        os.path.join(folder, "ser2net.yaml"), "-P",
                                        os.path.join(folder, "ser2net.pid")], stderr=log)
        deadline = time.monotonic() + 5
        while not all(accepts(port) for port in ports[:3]):
            if time.monotonic() > deadline:
                return started, False
            time.sleep(0.02)
        return started, True

    def answer():
        windows.stdin.write(b"answered\n")
        windows.stdin.flush()

    server, accepting = start_server()
    failures = 0
    windows = None
    try:
        if not accepting:
            return fail("ser2net does not accept connections")
        windows = subprocess.Popen(sys.argv[1:], cwd=folder, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE)
        for raw in windows.stdout:
            said = raw.decode(errors="replace").strip()
            if said == "stop server":
                server.terminate()
                server.wait()
                answer()
                continue
            if said == "start server":
                server, accepting = start_server()
                if not accepting:
                    failures += fail("ser2net does not accept connections again")
                answer()
                continue
            if not said.startswith("sent COM"):
                continue
            number = int(said[len("sent COM"):])
            master, slave = ptys[number - 1]
            got = read_exactly(master, len(EVERY_BYTE))
            if got != EVERY_BYTE:
                failures += fail(f"COM{number} received {got.hex(' ')}")
            if number == 1 and termios.tcgetattr(slave)[4] != termios.B115200:
                failures += fail("COM1's device is not at 115200 baud")
            os.write(master, EVERY_BYTE)
            answer()
        windows.wait(timeout=WAIT_SECONDS)
    finally:
        if windows is not None and windows.poll() is None:
            windows.kill()
            windows.wait()
        server.terminate()
        server.wait()
        for master, slave in ptys:
            os.close(master)
            os.close(slave)
        shutil.rmtree(folder, ignore_errors=True)
    if windows.returncode != 0:
        failures += fail(f"the Windows side exited with {windows.returncode}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
