#!/usr/bin/env python3
"""One job and an exit status under Wine: tamarind-run.exe and tamarind.exe alike, on COM3.

Usage: exit_after_job_under_wine.py WINE_RUN RECORDS_CHECK JUNIT_SCHEMA WINDOW_DRIVER PROGRAM.exe...

Runs inside the Wine session (scripts/wine/session), whose prefix leads COM1 ... COM30 to
$TAMARIND_WINE_PORTS/comN: this points com3 at a pseudo-terminal that it plays as a modem (it
answers "ATZ<0d>" with "OK<0d><0a>") and leaves the others leading nowhere. For each program and
each row of the table, in a scratch folder of its own, it runs
`PROGRAM --exit-after-job --junit junit.xml --records records.jsonl` (the window program on an
Xvfb of its own) and checks the exit status, the bytes on the wire, the emptied job file, the
JUnit report (valid against the schema, its counts those of RxVerdict.txt) and the records stream
(read by RECORDS_CHECK against the receive log). A wrong argument ends the runner with status 2
and its reason on standard error, and the window program with status 2 after a box that says it
(read and closed by WINDOW_DRIVER); --help shows the window program's options in a box, status 0.
Exits 0 only when every check held.
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from whole_job_under_wine import hand_over, read_file, start_display, write_file  # noqa: E402

WAIT_SECONDS = 60
SETTINGS = b"".join(b"38400,E,8\r\n" for _ in range(30)) + b"200\r\n0\r\n"
ROWS = [
    # name, job, exit status, the verdict file's job row
    ("a_check_fails", b"COM3,ATZ<0d>\r\n#expect ERROR\r\n", 1, b'"job","","","","","","","FAIL","1","0","1"'),
    ("every_check_passes", b"COM3,ATZ<0d>\r\n#expect OK\r\nCOM3,ATZ<0d>\r\n", 0,
     b'"job","","","","","","","PASS","1","1","0"'),
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"exit_after_job_under_wine: FAILED: {what}", file=sys.stderr)
    return condition


def xpath(path, expression):
    done = subprocess.run(["xmllint", "--nonet", "--xpath", expression, path], capture_output=True)
    return done.stdout.decode().strip()


def run_job(wine_run, exe, display, master, row, records_check, schema):
    name, job, status, job_row = row
    program = os.path.basename(exe)
    scratch = tempfile.mkdtemp(prefix="exit-after-job-")
    hand_over(scratch)
    shutil.copy(exe, scratch)
    write_file(os.path.join(scratch, "Tamarindinf.txt"), SETTINGS)
    write_file(os.path.join(scratch, "TxData.txt"), job)
    env = dict(os.environ, DISPLAY=display)
    process = subprocess.Popen(
        [wine_run, program, "--exit-after-job", "--junit", "junit.xml", "--records", "records.jsonl"],
        cwd=scratch, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT)
    wire = b""
    deadline = time.monotonic() + WAIT_SECONDS
    while process.poll() is None and time.monotonic() < deadline:
        if select.select([master], [], [], 0.05)[0]:
            chunk = os.read(master, 4096)
            wire += chunk
            os.write(master, b"OK\r\n" * chunk.count(b"ATZ\r"))
    if process.poll() is None:
        process.kill()
    said = process.communicate()[0].decode(errors="replace")
    what = f"{program} {name}"
    check(process.returncode == status, f"{what}: exit status {process.returncode}, not {status}; "
          f"it said: {said}")
    check(wire == b"ATZ\r" * job.count(b"ATZ"), f"{what}: the wire {wire!r}")
    check(read_file(os.path.join(scratch, "TxData.txt")) == b"", f"{what}: the job file emptied")
    verdicts = read_file(os.path.join(scratch, "RxVerdict.txt")) or b""
    check(verdicts.endswith(job_row + b"\r\n"), f"{what}: verdicts {verdicts!r}")
    report = os.path.join(scratch, "junit.xml")
    valid = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", schema, report],
                           capture_output=True)
    check(valid.returncode == 0, f"{what}: the JUnit report: {valid.stderr.decode()}")
    counts = job_row.decode().replace('"', "").split(",")[8:]
    check([xpath(report, "string(/testsuites/@tests)"), xpath(report, "string(/testsuites/@failures)")]
          == [counts[0], counts[2]], f"{what}: the report's counts, the verdict file's {counts}")
    records = subprocess.run(["python3", records_check, os.path.join(scratch, "records.jsonl"),
                              os.path.join(scratch, "RxDataLog.txt")], capture_output=True)
    check(records.returncode == 0, f"{what}: the records: {records.stdout.decode()}")
    if not failures:
        shutil.rmtree(scratch, ignore_errors=True)


def wrong_argument(wine_run, exe):
    scratch = tempfile.mkdtemp(prefix="wrong-argument-")
    hand_over(scratch)
    shutil.copy(exe, scratch)
    done = subprocess.run([wine_run, os.path.basename(exe), "--exit-after-jobs"], cwd=scratch,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT_SECONDS)
    check(done.returncode == 2, f"a wrong argument: exit status {done.returncode}")
    check(b"tamarind: unknown argument: --exit-after-jobs" in done.stderr,
          f"a wrong argument: {done.stderr!r}")
    shutil.rmtree(scratch, ignore_errors=True)


def command_line_box(wine_run, driver, exe, display, argument, status, text):
    """The window program has no console: what its command line has to say comes in a box."""
    scratch = tempfile.mkdtemp(prefix="command-line-box-")
    hand_over(scratch)
    shutil.copy(exe, scratch)
    env = dict(os.environ, DISPLAY=display)
    program = subprocess.Popen([wine_run, os.path.basename(exe), argument], cwd=scratch, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    box = subprocess.run([wine_run, driver, "lone-box", str(WAIT_SECONDS)], cwd=scratch, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT_SECONDS + 30)
    said = box.stdout.decode(errors="replace")
    check(text in said, f"{argument}: the box said {said!r} {box.stderr!r}")
    try:
        program.wait(timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    check(program.returncode == status, f"{argument}: exit status {program.returncode}, not {status}")
    check(read_file(os.path.join(scratch, "RxDataLog.txt")) is None, f"{argument}: nothing ran")
    shutil.rmtree(scratch, ignore_errors=True)


def main():
    wine_run, records_check, schema, driver = sys.argv[1:5]
    programs = sys.argv[5:]
    ports = os.environ["TAMARIND_WINE_PORTS"]
    master, slave = pty.openpty()
    hand_over(os.ttyname(slave))
    link = os.path.join(ports, "com3")
    os.symlink(os.ttyname(slave), link + ".new")
    os.replace(link + ".new", link)
    display, display_name = start_display()
    try:
        for exe in programs:
            for row in ROWS:
                run_job(wine_run, exe, display_name, master, row, records_check, schema)
            if os.path.basename(exe).startswith("tamarind-run"):
                wrong_argument(wine_run, exe)
            else:
                command_line_box(wine_run, driver, exe, display_name, "--exit-after-jobs", 2,
                                 "tamarind: unknown argument: --exit-after-jobs")
                command_line_box(wine_run, driver, exe, display_name, "--help", 0, "--junit PATH")
    finally:
        display.terminate()
        display.wait()
        os.close(master)
        os.close(slave)
        os.remove(link)
    if failures:
        print(f"exit_after_job_under_wine: {len(failures)} failed", file=sys.stderr)
        return 1
    print("exit_after_job_under_wine: all checks held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
