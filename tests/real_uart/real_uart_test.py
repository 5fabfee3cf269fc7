#!/usr/bin/env python3
"""The real-driver checks: tamarind-run inside a QEMU guest on the kernel's 8250 UART and FTDI
USB serial drivers, each check one boot of the guest.

Usage: real_uart_test.py CHECK --runner GUEST_TAMARIND_RUN --cache KERNEL_CACHE --work FOLDER
Exits 0 when the check passed, 1 when it failed, 77 when the guest kernel cannot be fetched.
"""

import argparse
import os
import re
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from guest import HELPERS, CheckFailed, Guest, expect, find_kernel, guest_uarts  # noqa: E402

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
        "COM%d=/dev/%s" % (k + 1, name) for k, name in enumerate(guest_uarts(count)))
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
                said = r"tamarind: COM%d lost at step 1, pass 1: setting refused by the device: " \
                    r"%s baud \(the device keeps \d+\)" % (k + 1, row.split(",")[0])
                if not re.search(said, errors):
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


# 2. A job on thirty guest UARTs against thirty host devices: every byte value 0x00 … 0xFF goes
# out on some port and comes back on some port; each device answers a line as soon as it is
# whole; the receive log is compared whole (its times as a pattern).
THIRTY_STEPS = 3


def thirty_line(port, step):
    base = (port - 1) * 9
    if step == 1:
        return bytes((base + j) % 256 for j in range(9))
    if step == 2:
        return bytes((255 - base - j) % 256 for j in range(9))
    return b"L3 port %d" % port


def thirty_answer(port, step):
    base = (port - 1) * 9
    if step == 1:
        return bytes((base + j + 128) % 256 for j in range(9))
    if step == 2:
        return bytes((127 - base - j) % 256 for j in range(9))
    return b"<answer %d>" % port


def job_text(data):
    return "".join("<%02x>" % b for b in data)


def log_text(data):
    return "".join(chr(b) if 0x20 <= b < 0x80 else "<%02x>" % b for b in data)


def check_thirty(guest_args):
    ports = 30

    def answer(device, data):
        port = device.port
        got = device.take()
        replies = b""
        while device.answered < THIRTY_STEPS:
            upto = sum(len(thirty_line(port, s)) for s in range(1, device.answered + 2))
            if len(got) < upto:
                break
            device.answered += 1
            device.whole_at.append(time.monotonic())
            replies += thirty_answer(port, device.answered)
        return replies

    job = ""
    for step in range(1, THIRTY_STEPS + 1):
        for port in range(1, ports + 1):
            job += "COM%d,%s\r\n" % (port, job_text(thirty_line(port, step)))
    names = guest_uarts(ports)
    script = HELPERS + "port_map Tamarindports.txt %s\n" % " ".join(
        "COM%d=/dev/%s" % (k + 1, name) for k, name in enumerate(names))
    script += write_file("Tamarindinf.txt", settings_file(["38400,N,8"] * ports, interval=500))
    script += write_file("TxData.txt", job)
    script += r"""
tamarind-run --exit-after-job > run.out 2> run.err
echo "@@runner-status $?"
print_file RxDataLog.txt
print_file run.err
"""
    guest = Guest(script=script, uarts=ports, **guest_args)
    for port, device in enumerate(guest.devices, start=1):
        device.port, device.answered, device.whole_at = port, 0, []
        device.answer = answer
    try:
        guest.run(timeout=200)
        problems = []
        if guest.said_once("runner-status") != "0":
            problems.append("tamarind-run ended with %s: %r" % (guest.said_once("runner-status"),
                                                               guest.file("run.err")))
        sent, answered = set(), set()
        for port, device in enumerate(guest.devices, start=1):
            want = b"".join(thirty_line(port, s) for s in range(1, THIRTY_STEPS + 1))
            got = device.take()
            if got != want:
                problems.append("%s (COM%d) got %r, not %r" % (device.name, port, got, want))
            sent |= set(want)
            answered |= set(b"".join(thirty_answer(port, s) for s in range(1, THIRTY_STEPS + 1)))
        expect(len(sent) == 256 and len(answered) == 256, "the job does not hold every byte")
        # Lockstep: no device got its next line before every device had its line of the step.
        for step in range(1, THIRTY_STEPS):
            whole = [d.whole_at[step - 1] for d in guest.devices if len(d.whole_at) >= step]
            following = [d.whole_at[step] for d in guest.devices if len(d.whole_at) > step]
            if len(whole) == ports and following and min(following) <= max(whole):
                problems.append("a line of step %d came before every line of step %d" % (step + 1,
                                                                                         step))
        # The whole log, line by line: the start's empty line and date, a record per port and
        # step, the job's closing empty line; only the times and the date are patterns.
        log = guest.file("RxDataLog.txt").decode("latin-1").split("\r\n")
        expected = ["", r"\d\d/\d\d/\d\d"]
        for step in range(1, THIRTY_STEPS + 1):
            for port in range(1, ports + 1):
                record = "COM%d,%s,%s,%d,1" % (port, job_text(thirty_line(port, step)),
                                               log_text(thirty_answer(port, step)), step)
                expected.append(r"\d\d:\d\d:\d\d," + re.escape(record))
        expected += ["", ""]
        for number, (got, want) in enumerate(zip(log, expected), start=1):
            if not re.fullmatch(want, got):
                problems.append("receive log line %d is %r, not %r" % (number, got, want))
                break
        if len(log) != len(expected):
            problems.append("the receive log has %d lines, not %d" % (len(log), len(expected)))
        print("boot %.1f s, whole run %.1f s" % (guest.boot_seconds, guest.run_seconds))
        expect(not problems, "\n".join(problems))
    finally:
        guest.close()


# 5. Break: the device answers "AB", a break, then "CD" (ttyS1 is a telnet socket on the host, so
# that the host can send a break: IAC BREAK). The driver gives the break to Tamarind, which reads
# its line raw, as one NUL byte in the answer at its place.
IAC, BREAK = 0xFF, 0xF3


def check_break(guest_args):
    script = HELPERS + "port_map Tamarindports.txt COM1=/dev/ttyS1\n"
    script += write_file("Tamarindinf.txt", settings_file(["9600,N,8"], interval=500))
    script += write_file("TxData.txt", "COM1,BRK<0d>\r\n#expect <00>\r\nCOM1,END<0d>\r\n")
    script += r"""
tamarind-run --exit-after-job > run.out 2> run.err
echo "@@runner-status $?"
echo "@@driver $(grep '^1:' /proc/tty/driver/serial)"
print_file RxDataLog.txt
print_file run.err
"""
    guest = Guest(script=script, uarts=1, break_port=True, **guest_args)
    received = bytearray()

    def play():
        # Telnet from QEMU: its negotiation (IAC and a command, with an option byte for WILL,
        # WONT, DO, DONT) is skipped; the guest's bytes are kept.
        pending = b""
        answered = False
        while True:
            try:
                data = guest.break_socket.recv(4096)
            except OSError:
                return
            if not data:
                return
            pending += data
            while pending:
                if pending[0] == IAC:
                    if len(pending) < 2 or (pending[1] in (251, 252, 253, 254) and len(pending) < 3):
                        break
                    if pending[1] == IAC:
                        received.append(IAC)
                    pending = pending[3:] if pending[1] in (251, 252, 253, 254) else pending[2:]
                else:
                    received.append(pending[0])
                    pending = pending[1:]
            if not answered and received.endswith(b"BRK\r"):
                answered = True
                guest.break_socket.sendall(b"AB" + bytes([IAC, BREAK]) + b"CD")

    try:
        guest.start()
        player = threading.Thread(target=play, daemon=True)
        player.start()
        guest.boot_seconds = guest.wait_console("@@booted", 150)
        guest.finish(200)
        guest.stop()
        problems = []
        log = guest.file("RxDataLog.txt").decode("latin-1")
        print("receive log: %r; driver: %s" % (log, guest.said_once("driver")))
        # One NUL byte for the break, among the device's bytes: QEMU's 16550 raises its break
        # flag as the break comes in, while the bytes before it may still wait in its FIFO, so
        # the driver may give the NUL a byte or two early.
        answer = re.search(r"\d\d:\d\d:\d\d,COM1,BRK<0d>,(.*),1,1\r\n", log)
        if not answer or answer.group(1).count("<00>") != 1 or \
                answer.group(1).replace("<00>", "") != "ABCD":
            problems.append("the break is not one NUL byte in the answer: %r" % log)
        if "brk:1" not in guest.said_once("driver"):
            problems.append("the driver counted no single break: %s" % guest.said_once("driver"))
        if guest.said_once("runner-status") != "0":
            problems.append("tamarind-run ended with %s" % guest.said_once("runner-status"))
        if bytes(received) != b"BRK\rEND\r":
            problems.append("the device got %r" % bytes(received))
        expect(not problems, "\n".join(problems))
    finally:
        guest.close()


# Loads the USB modules and waits for the adapters ($adapters of them, 1 unless set).
LOAD_USB = r"""
for module in $(cat /modules/load-order); do insmod /modules/$module.ko; done
i=0
while [ $(ls /dev | grep -c ttyUSB) -lt ${adapters:-1} ] && [ $i -lt 300 ]; do
  sleep 0.1; i=$((i + 1))
done
"""


# 4. A USB adapter pulled mid-job: once the FTDI device has had its third line it is removed with
# QMP device_del and added back 1 s later. The guest watches the device names, the lock files and
# tamarind-run's descriptors while it is away.
UNPLUG_LINES = 14


def check_usb_unplug(guest_args):
    plugged = threading.Event()

    def answer(device, data):
        if not data.endswith(b"\r"):
            return None
        if device.take().endswith(b"U3\r") and not plugged.is_set():
            plugged.set()
            threading.Thread(target=replug, daemon=True).start()
        return b"OK\r\n"

    def replug():
        time.sleep(0.05)  # the answer to the third line on its way first
        guest.qmp("device_del", id="ftdi0")
        guest.unplugged_at = time.monotonic()
        time.sleep(1)
        guest.qmp("device_add", driver="usb-serial", id="ftdi0", bus="xhci.0", port="1",
                  chardev="usbline0")

    job = "".join("COM1,U%d<0d>\r\n#expect OK\r\n" % n for n in range(1, UNPLUG_LINES + 1))
    script = HELPERS + LOAD_USB + "port_map Tamarindports.txt COM1=/dev/ttyUSB0\n"
    script += write_file("Tamarindinf.txt", settings_file(["9600,N,8"], interval=500))
    script += write_file("TxData.txt", job)
    script += r"""
tamarind-run --exit-after-job > run.out 2> run.err &
runner=$!
last=""
while kill -0 $runner 2>/dev/null; do
  now="$(ls /dev | grep ttyUSB | tr '\n' ' ')|$(ls /run/lock | tr '\n' ' ')|$(ls -l /proc/$runner/fd 2>/dev/null | grep -c ttyUSB)"
  [ "$now" != "$last" ] && echo "$now" >> samples
  last=$now
  sleep 0.05
done
wait $runner
echo "@@runner-status $?"
print_file run.err
print_file RxVerdict.txt
print_file samples
"""
    guest = Guest(script=script, usb=True,
                  trace=("usb_serial_set_baud", "usb_serial_set_data"), **guest_args)
    guest.usb.answer = answer
    try:
        guest.run(timeout=240)
        problems = []
        errors = guest.file("run.err").decode("latin-1")
        samples = [s for s in guest.file("samples").decode("latin-1").split("\n") if s]
        print("tamarind-run said:\n" + errors + "guest's samples (devices|locks|descriptors):\n  "
              + "\n  ".join(samples))
        lost = re.search(r"tamarind: COM1 lost at step (\d+), pass 1: (.*)", errors)
        back = re.search(r"tamarind: COM1 back at step (\d+), pass 1", errors)
        if not lost or not back:
            problems.append("the loss and return were not both said: %r" % errors)
        else:
            lost_step, back_step = int(lost.group(1)), int(back.group(1))
            got = guest.usb.take()
            sent_before = b"".join(b"U%d\r" % n for n in range(1, lost_step))
            sent_after = b"".join(b"U%d\r" % n for n in range(back_step, UNPLUG_LINES + 1))
            # The line of the step the loss was found at may have reached the device or not.
            if got not in (sent_before + sent_after,
                           sent_before + b"U%d\r" % lost_step + sent_after):
                problems.append("the device got %r" % got)
            verdicts = guest.file("RxVerdict.txt").decode("latin-1")
            not_sent = verdicts.count("NOT SENT")
            if not_sent != back_step - lost_step:
                problems.append("%d NOT SENT verdicts for steps %d … %d:\n%s"
                                % (not_sent, lost_step, back_step - 1, verdicts))
        if any("ttyUSB1" in sample for sample in samples):
            problems.append("the adapter came back under another name")
        away = [s for s in samples if s.startswith("|")]
        if not away or away[-1] != "||0":
            problems.append("a lock or descriptor was kept while the adapter was away: %r" % away)
        if not samples or not samples[-1].startswith("ttyUSB0 "):
            problems.append("the adapter is not back as ttyUSB0: %r" % samples[-1:])
        if guest.said_once("runner-status") != "1":
            problems.append("tamarind-run ended with %s, not 1 (lines not sent)"
                            % guest.said_once("runner-status"))
        print("boot %.1f s, whole run %.1f s" % (guest.boot_seconds, guest.run_seconds))
        expect(not problems, "\n".join(problems))
    finally:
        guest.close()


# 4b. The FTDI settings table: one adapter per settings line, all in one job; what the ftdi_sio
# driver asked of each adapter comes from QEMU's USB serial trace, which names the adapter.
FTDI_ROWS = [
    # settings line, (baud, parity, data bits) the driver asks for; None: Tamarind refuses
    ("300,N,8", (300, "N", 8)),
    ("1200,E,7", (1200, "E", 7)),
    ("2400,O,8", (2400, "O", 8)),
    ("9600,M,8", (9600, "M", 8)),
    ("19200,S,7", (19200, "S", 7)),
    ("57600,N,7", (57600, "N", 7)),
    ("115200,E,8", (115200, "E", 8)),
    ("230400,N,8", (230400, "N", 8)),
    ("921600,O,8", (921600, "O", 8)),
    ("4800,N,6", None),  # ftdi_sio keeps its old data bits for CS6
    # ftdi_sio asks an FTDI chip for 0 data bits at CS5 (a quirk kept for some smartcard
    # readers; FTDI chips then fall back to 8) while the line reads back as 5 data bits.
    ("600,N,5", (600, "N", 0)),
]
# An FTDI chip divides 3 MHz by a whole number and an eighth, so a rate comes out close, not exact
# (57600 as 57553, 921600 as 923076): well within what a UART takes.
FTDI_RATE_TOLERANCE = 0.005
FTDI_PARITY = {0: "N", 1: "O", 2: "E", 3: "M", 4: "S"}


def ftdi_requests(trace_path):
    """The last baud rate, parity and data bits the driver asked of each adapter (bus:addr)."""
    asked = {}
    pattern = re.compile(r"usb_serial_(set_baud|set_data|unsupported_parity|unsupported_data_bits"
                         r"|unsupported_control) dev (\d+:\d+) (.*)")
    with open(trace_path, errors="replace") as trace:
        for line in trace:
            match = pattern.search(line)
            if not match:
                continue
            event, device, text = match.groups()
            state = asked.setdefault(device, {})
            if event == "set_baud":
                state["baud"] = int(re.search(r"baud rate (\d+)", text).group(1))
            elif event == "set_data":
                found = re.search(r"parity (\w), data bits (\d+)", text)
                # QEMU falls back after an unsupported value; the value asked is kept.
                state["parity"] = state.pop("unsupported_parity", found.group(1))
                state["data"] = state.pop("unsupported_data", int(found.group(2)))
            elif event == "unsupported_parity":
                value = int(re.search(r"parity (\d+)", text).group(1))
                state["unsupported_parity"] = FTDI_PARITY.get(value >> 8 if value > 7 else value,
                                                              "?%d" % value)
            elif event == "unsupported_data_bits":
                state["unsupported_data"] = int(re.search(r"data bits (\d+)", text).group(1))
            else:
                # A set-data request QEMU's adapter does not do (mark or space parity): the
                # request itself says what the driver asked.
                found = re.search(r"control 0x4004, value 0x([0-9a-f]+)", text)
                if found:
                    value = int(found.group(1), 16)
                    state.pop("unsupported_parity", None)
                    state["parity"] = FTDI_PARITY.get((value >> 8) & 7, "?")
                    state["data"] = value & 0xFF
    return {device: (s.get("baud"), s.get("parity"), s.get("data")) for device, s in asked.items()}


def check_ftdi_settings(guest_args):
    count = len(FTDI_ROWS)
    script = "adapters=%d\n" % count + HELPERS + LOAD_USB
    script += "port_map Tamarindports.txt %s\n" % " ".join(
        "COM%d=/dev/ttyUSB%d" % (k + 1, k) for k in range(count))
    script += write_file("Tamarindinf.txt", settings_file(row for row, _ in FTDI_ROWS))
    script += write_file("TxData.txt", "".join("COM%d,F%02d\r\n" % (k + 1, k + 1)
                                               for k in range(count)))
    script += r"""
tamarind-run --exit-after-job > run.out 2> run.err
echo "@@runner-status $?"
print_file run.err
"""
    guest = Guest(script=script, usb=count, trace=("usb_serial_*",), **guest_args)
    try:
        guest.run(timeout=240)
        problems = []
        errors = guest.file("run.err").decode("latin-1")
        print("tamarind-run said:\n" + errors)
        # Which adapter carried which line: the bytes each host device got.
        carried = {}
        for device in guest.usb_devices:
            got = device.take()
            if got:
                carried[int(got[1:3]) - 1] = device
        asked = sorted(v for v in ftdi_requests(guest.trace_path).values())
        print("the driver asked: %r" % asked)
        for k, (row, expected) in enumerate(FTDI_ROWS):
            device = carried.get(k)
            if expected is None:
                if device:
                    problems.append("%s: sent anyway, on %s" % (row, device.name))
                if "COM%d lost at step 1, pass 1: setting refused by the device: 6 data bits (the " \
                        "device keeps 8)" % (k + 1) not in errors:
                    problems.append("%s: not said on standard error" % row)
                continue
            if device is None:
                problems.append("%s: its line reached no adapter" % row)
            baud, parity, data = expected
            if not any(abs(a[0] - baud) <= baud * FTDI_RATE_TOLERANCE and a[1:] == (parity, data)
                       for a in asked):
                problems.append("%s: no adapter was asked for %r" % (row, expected))
        print("boot %.1f s, whole run %.1f s" % (guest.boot_seconds, guest.run_seconds))
        expect(not problems, "\n".join(problems))
    finally:
        guest.close()


CHECKS = {
    "settings": check_settings,
    "open_close": check_open_close,
    "thirty": check_thirty,
    "break": check_break,
    "usb_unplug": check_usb_unplug,
    "ftdi_settings": check_ftdi_settings,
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
