#!/usr/bin/env python3
"""Runs a Windows test program under Wine on a private Xvfb, for tests whose windows need a
display: on_a_display.py EMULATOR PROGRAM.exe [ARGUMENT...]. Exits with the program's status."""
import os
import subprocess
import sys

from whole_job_under_wine import start_display


def main():
    server, display = start_display()
    try:
        return subprocess.run(sys.argv[1:], env=dict(os.environ, DISPLAY=display),
                              check=False).returncode
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
