#!/usr/bin/env python3
"""--version of the Windows programs under Wine: tamarind-run.exe and tamarind.exe alike.

Usage: version_under_wine.py WINE_RUN VERSION COMMIT PROGRAM.exe...

Runs inside the Wine session (scripts/wine/session). Each PROGRAM.exe is run with --version, its
standard output a pipe, on no display at all: it must print "<name> VERSION (commit COMMIT)" (the
commit left out when COMMIT is "-") and a CR LF, and end with status 0 within the time bound; the
window program must answer without a window, which without a display it could not open.
Exits 0 only when every check held.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from whole_job_under_wine import hand_over  # noqa: E402

TIMEOUT_SECONDS = 60


def main():
    wine_run, version, commit, *programs = sys.argv[1:]
    failures = []
    scratch = tempfile.mkdtemp(prefix="version-")
    hand_over(scratch)
    env = {name: value for name, value in os.environ.items() if name != "DISPLAY"}
    for exe in programs:
        name = os.path.basename(exe)
        name = name[: -len(".exe")] if name.endswith(".exe") else name
        expected = f"{name} {version}" + ("" if commit == "-" else f" (commit {commit})") + "\r\n"
        try:
            done = subprocess.run([wine_run, exe, "--version"], cwd=scratch, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            failures.append(f"{name}: no answer within {TIMEOUT_SECONDS} s")
            continue
        said = done.stdout.decode(errors="replace")
        if done.returncode != 0:
            failures.append(f"{name}: exit status {done.returncode}, stderr {done.stderr!r}")
        if said != expected:
            failures.append(f"{name}: said {said!r}, expected {expected!r}")
        else:
            print(f"version_under_wine: {name}: {said.strip()}")
    for failure in failures:
        print(f"version_under_wine: FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
