#!/usr/bin/env python3
"""The real-driver checks: tamarind-run inside a QEMU guest on the kernel's 8250 UART and FTDI
USB serial drivers, each check one boot of the guest.

Usage: real_uart_test.py CHECK --runner GUEST_TAMARIND_RUN --cache KERNEL_CACHE --work FOLDER
Exits 0 when the check passed, 1 when it failed, 77 when the guest kernel cannot be fetched.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from guest import HELPERS, SKIP, CheckFailed, Guest, expect, find_kernel  # noqa: E402

# The UART's register bits, as the trace shows its register writes.
LCR, MCR, THR = 3, 4, 0
LCR_DLAB, LCR_BREAK, LCR_STICK, LCR_EVEN, LCR_PARITY, LCR_TWO_STOP = 0x80, 0x40, 0x20, 0x10, 8, 4
MCR_DTR, MCR_RTS = 1, 2


def lcr_settings(lcr):
    """Parity letter, data bits and stop bits as a line control register value says them."""
    if not lcr & LCR_PARITY:
        parity = "N"
    elif lcr & LCR_STICK:
        parity = "S" if lcr & LCR_EVEN else "M"
    else:
        parity = "E" if lcr & LCR_EVEN else "O"
    return parity, 5 + (lcr & 3), 2 if lcr & LCR_TWO_STOP else 1


class UartTrace:
    """The trace of the emulated UARTs, walked in order. The trace names no port, so a check keeps
    one UART busy at a time; the console is quiet while it runs."""

    def __init__(self, events):
        self.writes = []  # (byte, baud, lcr, mcr) for every byte given to a transmitter
        self.mcr_writes = []  # (index into writes at that moment, mcr value)
        self.breaks = []
        baud, lcr, mcr = None, 0, 0
        for name, arguments, _ in events:
            if name == "serial_update_parameters":
                baud = int(arguments["baudrate"])
            elif name == "serial_write":
                address, value = int(arguments["addr"], 16), int(arguments["val"], 16)
                if address == LCR:
                    if value & LCR_BREAK and not lcr & LCR_BREAK:
                        self.breaks.append(len(self.writes))
                    lcr = value
                elif address == MCR:
                    mcr = value
                    self.mcr_writes.append((len(self.writes), value))
                elif address == THR and not lcr & LCR_DLAB:
                    self.writes.append((value, baud, lcr, mcr))

    def sent(self):
        return bytes(write[0] for write in self.writes)

    def find(self, data, start=0):
        """Where the bytes `data` went out one after another, from `start`; -1 when never."""
        return self.sent().find(data, start)


def settings_file(lines, interval=200):
    rows = list(lines)
    rows += ["38400,E,8"] * (30 - len(rows))
    return "".join(row + "\r\n" for row in rows) + "%d\r\n0\r\n" % interval


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def write_file(path, text):
    """A shell command that writes `text` (bytes as printf's octal escapes) to `path`."""
    escaped = "".join("\\%03o" % b for b in text.encode("latin-1"))
    return "printf '%s' > %s\n" % (escaped, path)


# 1. Settings reach the UART. Each row is one settings line on a port of its own; a job of one
# line for that port runs, then the next, so that one UART at a time is programmed and sends.
# Together the rows hold every standard rate from 300 to 115200, each data-bit count and each
# parity; 230400 is beyond the emulated 16550 (base rate 115200).
SETTINGS_ROWS = [
    # settings line, (baud, parity, data bits, stop bits) the UART must be programmed with
    ("300,N,8", (300, "N", 8, 1)),
    ("600,E,7", (600, "E", 7, 1)),
    ("1200,O,6", (1200, "O", 6, 1)),
    ("2400,M,5", (2400, "M", 5, 1)),
    ("4800,S,8", (4800, "S", 8, 1)),
    ("9600,N,7", (9600, "N", 7, 1)),
    ("19200,E,6", (19200, "E", 6, 1)),
    ("38400,O,5", (38400, "O", 5, 1)),
    ("57600,M,8", (57600, "M", 8, 1)),
    ("115200,S,7", (115200, "S", 7, 1)),
    ("115200,n,8", (115200, "N", 8, 1)),  # the parity letter in lower case
    ("14400,E,8", (14400, "E", 8, 1)),  # no speed constant: set as a plain number
    ("230400,N,8", None),  # the UART cannot: said, and nothing is sent at another rate
]


def check_settings(guest_args):
    count = len(SETTINGS_ROWS)
    script = HELPERS + "port_map Tamarindports.txt %s\n" % " ".join(
        "COM%d=/dev/%s" % (k + 1, name) for k, name in enumerate(guest_uarts_for(count)))
    script += write_file("Tamarindinf.txt", settings_file(row for row, _ in SETTINGS_ROWS))
    script += "tamarind-run > run.out 2> run.err &\nrunner=$!\n"
    for k in range(count):
        script += write_file("job.tmp", "COM%d,K%02d\r\n" % (k + 1, k + 1))
        script += "mv job.tmp TxData.txt\nwait_emptied TxData.txt 30 || echo '@@stuck %d'\n" % (k + 1)
    script += "kill -TERM $runner; wait $runner\nprint_file run.out\nprint_file run.err\n"
    guest = Guest(script=script, uarts=count, **guest_args)
    try:
        guest.run(timeout=200)
        expect(not guest.said("stuck"), "jobs never ended: %s" % guest.said("stuck"))
        trace = UartTrace(guest.trace())
        errors = guest.file("run.err").decode("latin-1")
        problems = []
        for k, (row, expected) in enumerate(SETTINGS_ROWS):
            marker = ("K%02d" % (k + 1)).encode()
            where = trace.find(marker)
            got = guest.devices[k].take()
            if expected is None:
                if where >= 0 or got:
                    problems.append("%s: sent anyway (%r reached the host)" % (row, got))
                if row.split(",")[0] not in errors:
                    problems.append("%s: not said on standard error: %r" % (row, errors))
                continue
            if got != marker:
                problems.append("%s: the host device got %r, not %r" % (row, got, marker))
            if where < 0:
                problems.append("%s: its bytes never reached a UART" % row)
                continue
            _, baud, lcr, _ = trace.writes[where]
            programmed = (baud,) + lcr_settings(lcr)
            if programmed != expected:
                problems.append("%s: UART programmed as %r, not %r" % (row, programmed, expected))
        print("boot %.1f s, whole run %.1f s" % (guest.boot_seconds, guest.run_seconds))
        expect(not problems, "\n".join(problems))
    finally:
        guest.close()


# 3. Open and close on a real driver: the guest's UART reads DCD, CTS and DSR low (nothing drives
# them), so an open or write that waited for carrier or used hardware flow control would hang.
# DTR and RTS are sampled in the guest's driver at each phase and taken from the MCR writes;
# a second program in the guest, as root and as an ordinary user, must find the port taken.
def check_open_close(guest_args):
    def answer(device, data):
        return b"OK\r\n" if data.endswith(b"\r") else None

    # Eight lines at 500 ms: the job runs for about five seconds while the guest looks at it.
    job = "".join("COM1,Q%dx<0d>\r\n#expect OK\r\n" % n for n in range(1, 9))
    script = HELPERS + r"""
line() { grep "^${1#ttyS}:" /proc/tty/driver/serial; }
echo 'nobody:x:65534:65534:nobody:/:/bin/sh' > /etc/passwd
echo 'nogroup:x:65534:' > /etc/group
chmod 666 /dev/ttyS1
port_map Tamarindports.txt COM1=/dev/ttyS1
mkdir -p other && port_map other/Tamarindports.txt COM1=/dev/ttyS1
"""
    script += write_file("Tamarindinf.txt", settings_file(["9600,N,8"], interval=500))
    script += write_file("TxData.txt", job)
    script += r"""
echo "@@before $(line ttyS1)"
started=$(date +%s)
tamarind-run --exit-after-job > run.out 2> run.err &
runner=$!
i=0
while ! grep -q 'job 1 started' run.out && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
echo "@@during $(line ttyS1)"
echo "@@lock $(cat /run/lock/LCK..ttyS1 2>&1 | tr -s ' ') runner=$runner"
su -s /bin/sh nobody -c 'exec 3<>/dev/ttyS1' 2>&1 | head -n 1 | sed 's/^/@@ordinary-open-during /'
(cd other && exec tamarind-run > run.out 2> run.err) &
other=$!
i=0
while ! grep -q COM1 other/run.out && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
kill $other; wait $other
echo "@@second-program $(grep COM1 other/run.out)"
echo "@@still-running $(grep -c 'job 1 ended' run.out)"
wait $runner
echo "@@runner-status $?"
echo "@@seconds $(( $(date +%s) - started ))"
echo "@@after $(line ttyS1)"
echo "@@lock-after $(ls /run/lock)"
su -s /bin/sh nobody -c 'exec 3<>/dev/ttyS1 && echo opened' 2>&1 | sed 's/^/@@ordinary-open-after /'
print_file run.out
print_file run.err
print_file RxVerdict.txt
"""
    guest = Guest(script=script, uarts=1, **guest_args)
    guest.devices[0].answer = answer
    try:
        guest.run(timeout=200)
        problems = []
        before, during, after = (guest.said_once(k) for k in ("before", "during", "after"))
        print("driver's view of ttyS1:\n  before: %s\n  during: %s\n  after:  %s"
              % (before, during, after))
        for phase, text, want in (("before", before, ""), ("during", during, "RTS|DTR"),
                                  ("after", after, "")):
            lines = text.split("irq:")[-1].split()[3:] if "irq:" in text else []
            got = lines[0] if lines else ""
            if got != want:
                problems.append("modem lines %s the job: %r, not %r (%s)" % (phase, got, want, text))
        for signal_name in ("CD", "CTS", "DSR"):
            if "|" + signal_name in during:
                problems.append("%s is high: the check needs it low (%s)" % (signal_name, during))
        if guest.said_once("runner-status") != "0":
            problems.append("tamarind-run ended with %s: %s" % (
                guest.said_once("runner-status"), guest.file("run.err")))
        if guest.said_once("still-running") != "0":
            problems.append("the job ended before the second program had looked at the port")
        got = guest.devices[0].take()
        if got != b"".join(b"Q%dx\r" % n for n in range(1, 9)):
            problems.append("the device got %r" % got)
        lock, runner = guest.said_once("lock").rsplit(" runner=", 1)
        if lock.strip() != runner:
            problems.append("the lock file holds %r, not the runner's pid %s" % (lock, runner))
        second = guest.said_once("second-program")
        if "held by tamarind-run (pid %s)" % runner not in second:
            problems.append("a second tamarind-run was not kept off: %r" % second)
        refused = guest.said("ordinary-open-during")
        if not refused or "busy" not in refused[0]:
            problems.append("an ordinary user's open during the job was not refused: %r" % refused)
        if guest.said("lock-after") != [""]:
            problems.append("lock files left after the job: %r" % guest.said("lock-after"))
        if guest.said("ordinary-open-after") != ["opened"]:
            problems.append("an ordinary user could not open the port after the job: %r"
                            % guest.said("ordinary-open-after"))
        # The MCR as the UART saw it: DTR and RTS up for every byte of the job, down after it.
        trace = UartTrace(guest.trace())
        first, last = trace.find(b"Q1x\r"), trace.find(b"Q8x\r")
        if first < 0 or last < 0:
            problems.append("the job's bytes are not in the trace")
        else:
            for index in range(first, last + 4):
                mcr = trace.writes[index][3]
                if mcr & (MCR_DTR | MCR_RTS) != MCR_DTR | MCR_RTS:
                    problems.append("MCR 0x%02x while byte %d went out" % (mcr, index))
                    break
            after_job = [value for at, value in trace.mcr_writes if at >= last + 4]
            before_job = [value for at, value in trace.mcr_writes if at <= first]
            print("MCR writes before the job's first byte (last 6): %s; after its last: %s"
                  % (" ".join("%02x" % v for v in before_job[-6:]),
                     " ".join("%02x" % v for v in after_job)))
            if not after_job or after_job[-1] & (MCR_DTR | MCR_RTS):
                problems.append("DTR/RTS not dropped after the job: MCR writes %r" % after_job)
        print("boot %.1f s, whole run %.1f s, job %s s" % (guest.boot_seconds, guest.run_seconds,
                                                          guest.said_once("seconds")))
        expect(not problems, "\n".join(problems))
    finally:
        guest.close()


def guest_uarts_for(count):
    from guest import guest_uarts
    return guest_uarts(count)


CHECKS = {
    "settings": check_settings,
    "open_close": check_open_close,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("--runner", required=True)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    try:
        kernel = find_kernel(options.cache)
        work = os.path.join(options.work, options.check)
        started = time.monotonic()
        CHECKS[options.check]({"work": work, "kernel": kernel, "runner": options.runner})
        print("%s: passed in %.1f s" % (options.check, time.monotonic() - started))
    except CheckFailed as failure:
        print("%s: FAILED: %s" % (options.check, failure))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
