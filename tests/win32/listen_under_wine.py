#!/usr/bin/env python3
"""tamarind-run.exe --listen under Wine, read from this machine: /metrics and /status answer a
client on the host during a job on COM3, a pseudo-terminal played as a modem.

Usage: listen_under_wine.py WINE_RUN tamarind-run.exe

Runs inside the Wine session (scripts/wine/session), whose prefix leads COM1 ... COM30 to
$TAMARIND_WINE_PORTS/comN. Exits 0 only when every check held.
"""
import json
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from whole_job_under_wine import hand_over, write_file  # noqa: E402

WAIT_SECONDS = 60
# Twenty passes of one line at 200 ms: the job runs for some seconds while it is read.
SETTINGS = b"".join(b"9600,N,8\r\n" for _ in range(30)) + b"200\r\n19\r\n"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url):
    with urllib.request.urlopen(url, timeout=2) as answer:
        return answer.headers.get("Content-Type"), answer.read().decode()


def main():
    wine_run, exe = sys.argv[1:3]
    ports = os.environ["TAMARIND_WINE_PORTS"]
    master, slave = pty.openpty()
    hand_over(os.ttyname(slave))
    link = os.path.join(ports, "com3")
    os.symlink(os.ttyname(slave), link + ".new")
    os.replace(link + ".new", link)
    scratch = tempfile.mkdtemp(prefix="listen-under-wine-")
    hand_over(scratch)
    shutil.copy(exe, scratch)
    write_file(os.path.join(scratch, "Tamarindinf.txt"), SETTINGS)
    write_file(os.path.join(scratch, "TxData.txt"), b"COM3,ATZ<0d>\r\n#expect OK\r\n")
    port = free_port()
    process = subprocess.Popen([wine_run, os.path.basename(exe), "--exit-after-job", "--listen",
                                f"127.0.0.1:{port}"], cwd=scratch, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    metrics = status = None
    deadline = time.monotonic() + WAIT_SECONDS
    try:
        while process.poll() is None and time.monotonic() < deadline:
            if select.select([master], [], [], 0.05)[0]:
                chunk = os.read(master, 4096)
                os.write(master, b"OK\r\n" * chunk.count(b"ATZ\r"))
            if metrics is None or "tamarind_steps_total 0" in metrics[1]:
                try:
                    metrics = get(f"http://127.0.0.1:{port}/metrics")
                    status = get(f"http://127.0.0.1:{port}/status")
                except OSError:
                    pass
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        os.close(master)
        os.close(slave)
        os.remove(link)
    check(metrics is not None, "tamarind-run.exe answered /metrics on the host")
    if metrics:
        check(metrics[0].startswith("text/plain; version=0.0.4"), f"its content type {metrics[0]}")
        check('tamarind_info{program="tamarind-run",version="' in metrics[1], "tamarind_info")
        check('tamarind_port_available{port="COM3"} 1' in metrics[1], "COM3 available")
        check('tamarind_port_available{port="COM4"} 0' in metrics[1], "COM4 unavailable")
        check("tamarind_steps_total 0" not in metrics[1], "steps counted during the job")
    if status:
        document = json.loads(status[1])
        check(document["program"] == "tamarind-run" and len(document["ports"]) == 30,
              "/status is the rig's JSON document")
    check(process.returncode == 0, f"the job passed its check (exit status {process.returncode})")
    shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
