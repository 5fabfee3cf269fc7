"""A QEMU guest with the kernel's real serial drivers, its ports wired to host pseudo-terminals.

The guest is a Debian kernel (tests/real_uart/guest-kernel fetches it into a cache) with a
busybox initramfs holding tamarind-run and the check's own shell script. Its console is ttyS0,
written to a file; every other port is a host pseudo-terminal whose master a HostDevice plays.
QEMU's trace records what the guest's drivers programmed into the emulated UARTs and the USB
serial adapter; QMP plugs the adapter in and out.
"""

import base64
import gzip
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import threading
import time
import tty

BUSYBOX = "/bin/busybox"
SKIP = 77  # CTest's SKIP_RETURN_CODE for the stage

# The guest's ports: the ISA UARTs ttyS1 … ttyS3 (ttyS0 is its console), then four ports on each
# PCI card, ttyS4 … ttyS31 in card order (8250.nr_uarts=32 makes room for them).
ISA_PORTS = ["ttyS1", "ttyS2", "ttyS3"]
PORTS_PER_CARD = 4
MAX_CARDS = 7


def guest_uarts(count):
    """The names of the first `count` guest UARTs a layout of that many ports gives."""
    names = list(ISA_PORTS)
    for card in range(MAX_CARDS):
        names += ["ttyS%d" % (4 + card * PORTS_PER_CARD + i) for i in range(PORTS_PER_CARD)]
    return names[:count]


class CheckFailed(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise CheckFailed(what)


class HostDevice:
    """The host end of one guest port: a pseudo-terminal whose slave QEMU opens as a serial
    line. Keeps every byte the guest sent; `answer(device, data)` is called with each chunk and
    returns the bytes to send back (or None)."""

    def __init__(self, name, answer=None):
        self.name = name
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.received = bytearray()
        self.answer = answer
        self.lock = threading.Lock()

    def send(self, data):
        os.write(self.master, data)

    def take(self):
        with self.lock:
            return bytes(self.received)

    def feed(self, data):
        with self.lock:
            self.received += data
        if self.answer:
            reply = self.answer(self, data)
            if reply:
                self.send(reply)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class DevicePump(threading.Thread):
    """Reads every host device as bytes arrive and lets each answer."""

    def __init__(self, devices):
        super().__init__(daemon=True)
        self.devices = {device.master: device for device in devices}
        self.stopping = False

    def run(self):
        while not self.stopping:
            ready, _, _ = select.select(list(self.devices), [], [], 0.1)
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    continue  # QEMU has the slave closed for a moment (an unplug)
                if data:
                    self.devices[fd].feed(data)

    def stop(self):
        self.stopping = True
        self.join(5)


class Guest:
    """One boot of the guest. `script` is the check's shell script, run by /init as root with
    tamarind-run on PATH; what it prints goes to the console log."""

    def __init__(self, work, kernel, runner, script, uarts=0, usb=None, break_port=False,
                 trace=("serial_update_parameters", "serial_write"), extra_files=None):
        self.work = work
        self.kernel = kernel
        self.runner = runner
        self.script = script
        self.devices = [HostDevice(name) for name in guest_uarts(uarts)]
        # `usb` FTDI adapters, the first one also as `self.usb`.
        self.usb_devices = [HostDevice("ttyUSB%d" % n) for n in range(int(usb or 0))]
        self.usb = self.usb_devices[0] if self.usb_devices else None
        self.break_port = break_port
        self.trace_events = trace
        self.extra_files = extra_files or {}
        self.process = None
        self.pump = None
        self.break_socket = None
        self.boot_seconds = None
        self.run_seconds = None
        os.makedirs(work, exist_ok=True)
        self.console_path = os.path.join(work, "console.log")
        self.trace_path = os.path.join(work, "trace.log")
        self.qmp_path = os.path.join(work, "qmp.sock")

    # The initramfs: busybox, tamarind-run, the USB modules and the check, packed by busybox's
    # own cpio (newc) and gzipped.
    def _initramfs(self):
        root = os.path.join(self.work, "root")
        shutil.rmtree(root, ignore_errors=True)
        for folder in ("bin", "dev", "etc", "proc", "sys", "run/lock", "var", "modules", "w"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        os.symlink("../run/lock", os.path.join(root, "var/lock"))
        shutil.copy(BUSYBOX, os.path.join(root, "bin/busybox"))
        shutil.copy(self.runner, os.path.join(root, "bin/tamarind-run"))
        modules = os.path.join(self.kernel, "modules")
        for name in os.listdir(modules):
            shutil.copy(os.path.join(modules, name), os.path.join(root, "modules", name))
        with open(os.path.join(root, "init"), "w") as init:
            init.write(INIT)
        with open(os.path.join(root, "check.sh"), "w") as check:
            check.write(self.script)
        for name, text in self.extra_files.items():
            with open(os.path.join(root, name), "wb") as extra:
                extra.write(text)
        for name in ("init", "check.sh", "bin/busybox", "bin/tamarind-run"):
            os.chmod(os.path.join(root, name), 0o755)
        names = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True).stdout
        archive = subprocess.run([BUSYBOX, "cpio", "-o", "-H", "newc"], cwd=root, input=names,
                                 check=True, capture_output=True).stdout
        path = os.path.join(self.work, "initrd.gz")
        with gzip.open(path, "wb", compresslevel=1) as packed:
            packed.write(archive)
        return path

    def _command(self, initrd):
        command = [
            "qemu-system-x86_64", "-accel", "tcg", "-m", "256", "-display", "none",
            "-no-reboot", "-nodefaults", "-kernel", os.path.join(self.kernel, "vmlinuz"),
            "-initrd", initrd,
            "-append", "console=ttyS0 quiet loglevel=1 panic=-1 8250.nr_uarts=32",
            "-chardev", "file,id=console,path=" + self.console_path, "-serial", "chardev:console",
            "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path,
            "-D", self.trace_path,
        ]
        for event in self.trace_events:
            command += ["-trace", event]
        isa = self.devices[:len(ISA_PORTS)]
        for index, device in enumerate(isa):
            if index == 0 and self.break_port:
                # ttyS1 behind a telnet socket, so that the host can send a break (IAC BREAK).
                command += ["-chardev", "socket,id=isa%d,host=127.0.0.1,port=%d,server=on,"
                            "wait=on,telnet=on" % (index, self.break_port_number)]
            else:
                command += ["-chardev", "serial,id=isa%d,path=%s" % (index, device.path)]
            command += ["-serial", "chardev:isa%d" % index]
        rest = self.devices[len(ISA_PORTS):]
        for card in range(0, len(rest), PORTS_PER_CARD):
            ports = rest[card:card + PORTS_PER_CARD]
            options = ["pci-serial-4x", "addr=0x%x" % (0x10 + card // PORTS_PER_CARD)]
            for i, device in enumerate(ports):
                chardev = "pci%d" % (card + i)
                command += ["-chardev", "serial,id=%s,path=%s" % (chardev, device.path)]
                options.append("chardev%d=%s" % (i + 1, chardev))
            command += ["-device", ",".join(options)]
        if self.usb_devices:
            command += ["-device", "qemu-xhci,id=xhci,p2=15,p3=1"]
        for n, device in enumerate(self.usb_devices):
            command += ["-chardev", "serial,id=usbline%d,path=%s" % (n, device.path),
                        "-device", "usb-serial,id=ftdi%d,bus=xhci.0,port=%d,chardev=usbline%d"
                        % (n, n + 1, n)]
        return command

    def start(self):
        initrd = self._initramfs()
        for path in (self.console_path, self.trace_path):
            if os.path.exists(path):
                os.unlink(path)
        if self.break_port:
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                self.break_port_number = probe.getsockname()[1]
        self.pump = DevicePump(self.devices + self.usb_devices)
        self.pump.start()
        self.started = time.monotonic()
        self.process = subprocess.Popen(self._command(initrd), stdin=subprocess.DEVNULL,
                                        stdout=open(os.path.join(self.work, "qemu.out"), "wb"),
                                        stderr=subprocess.STDOUT, start_new_session=True)
        if self.break_port:
            self.break_socket = self._connect_telnet()

    def _connect_telnet(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                connection = socket.create_connection(("127.0.0.1", self.break_port_number), 1)
                connection.settimeout(None)
                return connection
            except OSError:
                time.sleep(0.1)
        raise CheckFailed("QEMU's telnet port for ttyS1 never took a connection")

    def console(self):
        try:
            with open(self.console_path, "rb") as console:
                return console.read().decode("latin-1").replace("\r", "")
        except FileNotFoundError:
            return ""

    def wait_console(self, text, timeout):
        """Waits until the console shows `text`; the time it took from the start."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.console():
                return time.monotonic() - self.started
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise CheckFailed("the guest never said %r in %d s; console:\n%s"
                          % (text, timeout, self.console()[-3000:]))

    def run(self, timeout=150):
        """Boots, waits for the check to end and the guest to power off."""
        self.start()
        try:
            self.boot_seconds = self.wait_console("@@booted", timeout)
            self.finish(timeout)
        finally:
            self.stop()

    def finish(self, timeout=150):
        try:
            self.process.wait(timeout - (time.monotonic() - self.started))
        except subprocess.TimeoutExpired:
            raise CheckFailed("the guest did not power off in %d s; console:\n%s"
                              % (timeout, self.console()[-3000:]))
        self.run_seconds = time.monotonic() - self.started
        expect("@@check-done" in self.console(),
               "the guest's check did not run to its end; console:\n" + self.console()[-3000:])

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        if self.pump:
            self.pump.stop()
        if self.break_socket:
            self.break_socket.close()

    def close(self):
        self.stop()
        for device in self.devices + self.usb_devices:
            device.close()

    # What the guest's script said: "@@key value" lines, and files it printed in base64
    # between "@@file NAME" and "@@end".
    def said(self, key):
        values = []
        for line in self.console().split("\n"):
            if line.startswith("@@" + key + " ") or line == "@@" + key:
                values.append(line[len(key) + 3:])
        return values

    def said_once(self, key):
        values = self.said(key)
        expect(len(values) == 1, "the guest said %r %d times, not once: %r" % (key, len(values),
                                                                              values))
        return values[0]

    def file(self, name):
        lines = self.console().split("\n")
        try:
            start = lines.index("@@file " + name)
        except ValueError:
            raise CheckFailed("the guest printed no file %s; console:\n%s"
                              % (name, self.console()[-3000:]))
        end = lines.index("@@end", start)
        return base64.b64decode("".join(lines[start + 1:end]))

    def trace(self):
        """The trace's events in order: (event, {argument: value})."""
        events = []
        pattern = re.compile(r"^(?:\d+@[\d.]+:)?(\w+) (.*)$")
        with open(self.trace_path, "r", errors="replace") as trace:
            for line in trace:
                match = pattern.match(line.strip())
                if not match:
                    continue
                text = match.group(2)
                arguments = {key: value for key, _, value in re.findall(r"(\w+)=('?)([^' ]*)\2", text)}
                arguments.update(re.findall(r"\b(addr|val|port) (0x[0-9a-fA-F]+|\d+)", text))
                events.append((match.group(1), arguments, match.group(2)))
        return events

    # QMP, for plugging the USB adapter out and in.
    def qmp(self, command, **arguments):
        if not hasattr(self, "_qmp"):
            deadline = time.monotonic() + 10
            while True:
                try:
                    self._qmp = socket.socket(socket.AF_UNIX)
                    self._qmp.connect(self.qmp_path)
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.1)
            self._qmp_file = self._qmp.makefile("rwb")
            json.loads(self._qmp_file.readline())  # the greeting
            self.qmp("qmp_capabilities")
        self._qmp_file.write(json.dumps({"execute": command, "arguments": arguments}).encode()
                             + b"\n")
        self._qmp_file.flush()
        while True:
            reply = json.loads(self._qmp_file.readline())
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise CheckFailed("QMP %s: %s" % (command, reply["error"]))
            # an event: not ours to wait for


# /init: mounts what the drivers need, says it has booted, runs the check, powers off.
INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
export PATH=/bin HOME=/w LANG=C
cd /w
echo "@@booted"
sh /check.sh
echo "@@check-done"
poweroff -f
"""

# Shell helpers every check script may use.
HELPERS = r"""
# print_file NAME: the file in base64 between markers, for the host to compare whole.
print_file() {
  echo "@@file $1"
  base64 "$1"
  echo "@@end"
}
# port_map FILE COMn=device...: a port map of all thirty ports, the named ones mapped.
port_map() {
  out=$1; shift
  : > "$out"
  n=1
  while [ $n -le 30 ]; do
    line="COM$n="
    for pair in "$@"; do
      case "$pair" in "COM$n="*) line=$pair ;; esac
    done
    echo "$line" >> "$out"
    n=$((n + 1))
  done
}
# wait_emptied FILE SECONDS: until the job file is empty (the job done), at most that long.
wait_emptied() {
  i=0
  while [ -s "$1" ] && [ $i -lt $(($2 * 10)) ]; do sleep 0.1; i=$((i + 1)); done
  [ ! -s "$1" ]
}
"""


def find_kernel(cache):
    """The guest kernel's folder, fetched into `cache` the first time; exits with SKIP when it
    cannot be fetched."""
    here = os.path.dirname(os.path.abspath(__file__))
    fetched = subprocess.run([os.path.join(here, "guest-kernel"), cache], capture_output=True,
                             text=True)
    if fetched.returncode == SKIP:
        print("SKIP: " + fetched.stderr.strip())
        raise SystemExit(SKIP)
    if fetched.returncode != 0:
        raise CheckFailed("guest-kernel failed: " + fetched.stderr.strip())
    return fetched.stdout.strip().splitlines()[-1]
