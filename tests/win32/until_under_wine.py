#!/usr/bin/env python3
"""Steps that end when the answers are in, under Wine: tamarind-run.exe and tamarind.exe alike.

Usage: until_under_wine.py WINE_RUN PROGRAM.exe...

Runs inside the Wine session (scripts/wine/session), whose prefix leads COM1 ... COM30 to
$TAMARIND_WINE_PORTS/comN: this points com3 at a pseudo-terminal that it plays as a modem that
answers every "ATZ<0d>" with "OK<0d><0a>" at once. Each program runs a job of STEPS lines, each
with "#until OK<0d><0a>", with the interval at 1000 ms (steps of 1100 ms without "#until"), and
must complete it with status 0 in well under the time its intervals would take; the bytes on the
wire and the records in the log are checked, and the latency from an answer to the next line
(median and largest) is printed.
Exits 0 only when every check held.
"""
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from whole_job_under_wine import hand_over, read_file, start_display, write_file  # noqa: E402

WAIT_SECONDS = 60
STEPS = 20
SETTINGS = b"".join(b"38400,E,8\r\n" for _ in range(30)) + b"1000\r\n0\r\n"
JOB = b"COM3,ATZ<0d>\r\n#until OK<0d><0a>\r\n" * STEPS
# The 1100 ms a step would take without "#until"; with it, a step takes the answer's way through
# Wine and the program's look at the port. A third of that is far from either.
MOST_SECONDS = STEPS * 1.1 / 3

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"until_under_wine: FAILED: {what}", file=sys.stderr)
    return condition


def run_job(wine_run, exe, display, master):
    program = os.path.basename(exe)
    scratch = tempfile.mkdtemp(prefix="until-")
    hand_over(scratch)
    shutil.copy(exe, scratch)
    write_file(os.path.join(scratch, "Tamarindinf.txt"), SETTINGS)
    write_file(os.path.join(scratch, "TxData.txt"), JOB)
    env = dict(os.environ, DISPLAY=display)
    process = subprocess.Popen([wine_run, program, "--exit-after-job"], cwd=scratch, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    wire = b""
    answered = []  # when each answer was written
    arrived = []   # when each line's first byte came
    pending = b""
    deadline = time.monotonic() + WAIT_SECONDS
    while process.poll() is None and time.monotonic() < deadline:
        if not select.select([master], [], [], 0.05)[0]:
            continue
        now = time.monotonic()
        chunk = os.read(master, 4096)
        wire += chunk
        if not pending:
            arrived.append(now)
        pending += chunk
        while b"\r" in pending:
            pending = pending[pending.index(b"\r") + 1:]
            os.write(master, b"OK\r\n")
            answered.append(time.monotonic())
    if process.poll() is None:
        process.kill()
    said = process.communicate()[0].decode(errors="replace")
    what = program
    check(process.returncode == 0, f"{what}: exit status {process.returncode}; it said: {said}")
    check(wire == b"ATZ\r" * STEPS, f"{what}: the wire {wire!r}")
    check(read_file(os.path.join(scratch, "TxData.txt")) == b"", f"{what}: the job file emptied")
    log = read_file(os.path.join(scratch, "RxDataLog.txt")) or b""
    records = [line for line in log.split(b"\r\n") if line.count(b",") >= 4]
    check([record.split(b",", 1)[1] for record in records]
          == [b"COM3,ATZ<0d>,OK<0d><0a>,%d,1" % step for step in range(1, STEPS + 1)],
          f"{what}: the records {records!r}")
    latencies = [(arrived[k + 1] - answered[k]) * 1000
                 for k in range(min(len(answered), len(arrived) - 1))]
    if check(len(arrived) == STEPS and len(latencies) == STEPS - 1,
             f"{what}: {len(arrived)} lines came"):
        took = arrived[-1] - arrived[0]
        check(took < MOST_SECONDS, f"{what}: {STEPS - 1} steps took {took:.3f} s")
        print(f"until_under_wine: {what}: {STEPS - 1} steps in {took * 1000:.0f} ms; from an answer "
              f"to the next line: median {statistics.median(latencies):.1f} ms, "
              f"largest {max(latencies):.1f} ms")
    if not failures:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    wine_run = sys.argv[1]
    programs = sys.argv[2:]
    ports = os.environ["TAMARIND_WINE_PORTS"]
    master, slave = pty.openpty()
    hand_over(os.ttyname(slave))
    link = os.path.join(ports, "com3")
    os.symlink(os.ttyname(slave), link + ".new")
    os.replace(link + ".new", link)
    display, display_name = start_display()
    try:
        for exe in programs:
            run_job(wine_run, exe, display_name, master)
    finally:
        display.terminate()
        display.wait()
        os.close(master)
        os.close(slave)
        os.remove(link)
    if failures:
        print(f"until_under_wine: {len(failures)} failed", file=sys.stderr)
        return 1
    print("until_under_wine: all checks held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
