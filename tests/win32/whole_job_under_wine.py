#!/usr/bin/env python3
"""A whole job through tamarind.exe under Wine, on a pseudo-terminal that this script plays.

Usage: whole_job_under_wine.py WINE_RUN TAMARIND_EXE WINDOW_DRIVER_EXE SCREENSHOT_PNG VERSION

Runs inside the Wine session (scripts/wine/session), whose prefix leads COM1 ... COM30 to
$TAMARIND_WINE_PORTS/comN: this points com3 at a fresh pseudo-terminal and leaves the others
leading nowhere. It starts its own Xvfb, copies tamarind.exe into a scratch folder with a settings
file, and drives the window from another Windows process (window_driver.exe):

0. The program file: its version resource says VERSION, its icon is one 32 x 32 image, its
   manifest asks for the common controls 6 and per-monitor DPI awareness and leaves the code page.
1. The window as the creation sequence leaves it: its place, client size, styles, texts.
2. The typical job (EdTm 500, EdCnt 0, "COM3,ATZ<0d>" and "COM3,ATI<0d>"): the bytes on the
   wire, the receive log byte for byte (its date and time in the prefix locale's formats), the
   records in Me1 (read, then selected whole and copied), the job file emptied; then a screenshot
   of the window.
3. Typing into EdCnt stops at its limit; a close whose save fails opens one error box and keeps
   the program running; the next close, the save failing again, ends the program without saving
   (exit code 3).
4. A second start: a job file held open by another Windows process opens one error box, which
   closes once that process has let go and the job runs; the job, whose check fails, marks COM3
   red and the caption "Tamarind — 1 failed";
   then Windows ends the session (wineboot --end-session), and the settings are saved without a
   close.
Exits 0 only when every check held.
"""
import datetime
import traceback
import json
import xml.etree.ElementTree as ElementTree
import os
import pty
import pwd
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

WAIT_SECONDS = 30
JOB = b"COM3,ATZ<0d>\r\nCOM3,ATI<0d>\r\n"
ANSWERS = {b"ATZ\r": b"OK\r\n", b"ATI\r": b"Tamarind 1.0\r\nOK\r\n"}
CHECKED_JOB = b"COM3,ATZ<0d>\r\n#expect ERROR\r\n"  # the device answers OK
# Port 30's settings text is two characters of code page 932 (Japanese): shown through the
# ANSI code page, whatever that is in the prefix, and saved back byte for byte.
PORT_LINES = [b"38400,E,8"] * 30
PORT_LINES[2] = b"9600,N,8"
PORT_LINES[29] = b"\x93\xfa\x96\x7b"
# Client-area places of two name labels (group box at 5,0; the label at 8, 8 + 16k in it).
COM1_LABEL = (13, 8, 31, 12)
COM3_LABEL = (13, 40, 31, 12)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"{os.path.basename(sys.argv[0])}: FAILED: {what}", file=sys.stderr)
    return condition


def check_manifest(text):
    """The manifest as Windows reads it: common controls 6, per-monitor DPI awareness, and no
    code page of its own (the files are bytes of the system's ANSI code page)."""
    try:
        root = ElementTree.fromstring(text.encode())
    except ElementTree.ParseError as error:
        check(False, f"the manifest is XML: {error}: {text!r}")
        return
    elements = {element.tag.split("}")[-1]: element for element in root.iter()}
    controls = [element.attrib for element in root.iter()
                if element.attrib.get("name") == "Microsoft.Windows.Common-Controls"]
    check(controls and controls[0].get("version") == "6.0.0.0",
          f"the manifest asks for the common controls 6: {controls}")
    awareness = elements.get("dpiAwareness")
    check(awareness is not None and awareness.text.split(",")[0].strip() == "PerMonitorV2",
          "the manifest's dpiAwareness is PerMonitorV2 first")
    aware = elements.get("dpiAware")
    check(aware is not None and aware.text.strip() == "true/pm", "the manifest's dpiAware is true/pm")
    check("activeCodePage" not in elements, "the manifest leaves the active code page alone")


def settings_file(repeat):
    return b"".join(line + b"\r\n" for line in PORT_LINES + [b"500", repeat])


class Session:
    """The tools of one run: the Wine wrapper, the driver and the display."""

    def __init__(self, wine_run, driver, display, scratch):
        self.wine_run = wine_run
        self.driver = driver
        # The other program that holds a file open for writing, built beside the driver.
        self.file_writer = os.path.join(os.path.dirname(driver), "tamarind-file-writer.exe")
        self.env = dict(os.environ, DISPLAY=display)
        self.scratch = scratch

    def start_tamarind(self):
        return subprocess.Popen([self.wine_run, "tamarind.exe"], cwd=self.scratch, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def drive(self, *arguments):
        done = subprocess.run([self.wine_run, self.driver, *arguments], cwd=self.scratch,
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=WAIT_SECONDS + 30)
        if done.returncode != 0:
            raise RuntimeError(f"window_driver {' '.join(arguments)}: "
                               f"{done.stderr.decode(errors='replace').strip()}")
        return json.loads(done.stdout.decode()) if done.stdout.strip() else None

    def wine_output(self, *arguments):
        """A Windows console program's standard output, as text."""
        done = subprocess.run([self.wine_run, *arguments], cwd=self.scratch, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT_SECONDS)
        return done.stdout.decode(errors="replace").replace("\r\n", "\n")

    def wine(self, *arguments):
        subprocess.run([self.wine_run, *arguments], cwd=self.scratch, env=self.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=WAIT_SECONDS, check=False)


def hand_over(path):
    """Gives a file or device to the user Wine runs as."""
    user = os.environ.get("TAMARIND_WINE_USER")
    if user:
        os.chown(path, pwd.getpwnam(user).pw_uid, -1)


def write_file(path, data):
    with open(path, "wb") as file:
        file.write(data)
    hand_over(path)


def read_file(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except OSError:
        return None


def wait_for(condition, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def start_display(size="640x480"):
    """A private Xvfb of size pixels; returns it and its display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24",
                               "-nolisten", "tcp"], pass_fds=[write_end],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while select.select([read_end], [], [], WAIT_SECONDS)[0]:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
        if number.endswith(b"\n"):
            break
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.decode().strip()


def date_text(picture, day):
    """Today's date as a short date picture of Windows ("M/d/yyyy", "yyyy/MM/dd") writes it."""
    fields = {"yyyy": f"{day.year:04d}", "yy": f"{day.year % 100:02d}", "MM": f"{day.month:02d}",
              "M": str(day.month), "dd": f"{day.day:02d}", "d": str(day.day)}
    text, at = "", 0
    while at < len(picture):
        if picture[at] == "'":
            end = picture.find("'", at + 1)
            end = len(picture) if end < 0 else end
            text += picture[at + 1:end]
            at = end + 1
            continue
        for field in sorted(fields, key=len, reverse=True):
            if picture.startswith(field, at):
                text += fields[field]
                at += len(field)
                break
        else:
            text += picture[at]
            at += 1
    return text


def near_now(time_text, started, ended):
    """A time of day in any of the locale's styles, within the run (a 12-hour clock allowed)."""
    found = re.fullmatch(r"(?:[^\d\s]+ ?)?(\d{1,2})\D(\d{2})\D(\d{2})(?: ?\S+)?", time_text)
    if not found:
        return False
    hour, minute, second = (int(group) for group in found.groups())
    # On a 12-hour clock 12 stands for 0 (12:03 AM is three minutes past midnight), and a run may
    # span midnight: compare on the 24-hour circle.
    seconds = (hour % 12) * 3600 + minute * 60 + second
    day = 24 * 3600
    for moment in (started, ended):
        now = moment.hour * 3600 + moment.minute * 60 + moment.second
        for candidate in (seconds, seconds + 12 * 3600):
            distance = abs(candidate - now) % day
            if min(distance, day - distance) <= 120:
                return True
    return False


def play_device(master, scratch, wire):
    """Answers each line as it arrives until the job file is empty."""
    pending = b""
    deadline = time.monotonic() + WAIT_SECONDS
    job_file = os.path.join(scratch, "TxData.txt")
    while time.monotonic() < deadline:
        if select.select([master], [], [], 0.05)[0]:
            chunk = os.read(master, 4096)
            wire += chunk
            pending += chunk
            for line, answer in ANSWERS.items():
                if line in pending:
                    os.write(master, answer)
                    pending = pending.replace(line, b"", 1)
        if read_file(job_file) == b"":
            break
    # Anything sent after the job ended would show here.
    while select.select([master], [], [], 0.5)[0]:
        wire += os.read(master, 4096)
    return wire


def pixels(ppm, area):
    """The (r, g, b) pixels of an 8-bit binary PPM inside area (left, top, width, height)."""
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    width = int(header.group(1))
    data = ppm[header.end():]
    left, top, area_width, area_height = area
    found = []
    for y in range(top, top + area_height):
        for x in range(left, left + area_width):
            at = 3 * (y * width + x)
            found.append(tuple(data[at:at + 3]))
    return found


def screenshot(session, geometry, path):
    """The window's X window as a PPM, also saved as PNG at path, and a function that gives the
    pixels of a client-area rectangle in it; checks that it is the whole window."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=session.env, capture_output=True,
                          text=True, check=True).stdout
    found = re.search(r"^\s*(0x[0-9a-f]+) \"Tamarind[^\"]*\": \(\"tamarind.exe\"", tree, re.M)
    if not found:
        raise RuntimeError("no X window named Tamarind")
    ppm = subprocess.run(["import", "-window", found.group(1), "-depth", "8", "ppm:-"],
                         env=session.env, capture_output=True, check=True).stdout
    subprocess.run(["convert", "ppm:-", path], input=ppm, check=True)
    width, height = (int(value) for value in ppm.split(maxsplit=3)[1:3])
    left, top, frame_width, frame_height = geometry["window"]
    client_left, client_top, client_width, client_height = geometry["client"]
    check((width, height) == (frame_width, frame_height),
          f"the screenshot is the whole window: {width}x{height}")
    inside = (client_left - left, client_top - top)
    check(inside[0] + client_width <= width and inside[1] + client_height <= height,
          f"the client area {client_width}x{client_height} at {inside} lies in the screenshot")
    return lambda area: pixels(ppm, (inside[0] + area[0], inside[1] + area[1], area[2], area[3]))


def dark(pixel):
    return max(pixel) < 64


def grey(pixel):
    return 64 <= max(pixel) < 192 and max(pixel) - min(pixel) < 16


def red(pixel):
    return pixel[0] >= 160 and pixel[1] < 96 and pixel[2] < 96


def first_run(session, master, code_page, picture, screenshot_path):
    scratch = session.scratch
    tamarind = session.start_tamarind()
    try:
        session.drive("wait-ready", str(WAIT_SECONDS))
        geometry = session.drive("geometry")
        check(geometry["client"][2:] == [351, 301], f"client area 351 x 301: {geometry}")
        check(geometry["window"][:2] == [192, 125], f"placed at (192, 125): {geometry}")
        check(geometry["caption"] == "Tamarind", f"caption: {geometry}")
        check(not geometry["sizing_border"] and not geometry["maximise_box"] and
              geometry["minimise_box"] and geometry["system_menu"], f"styles: {geometry}")
        check(geometry["tab_stops"] == 0, f"no tab stops: {geometry}")
        check(geometry["dpi"] == 96, f"the window at 96 DPI: {geometry}")

        texts = session.drive("texts", "COM3", "COM_S3", "COM_S30", "EdTx", "EdTm", "EdCnt",
                              "Label4", "Label3", "Label1", "LbCnt", "Me1")
        check(texts == {"COM3": "COM3", "COM_S3": "9600,N,8",
                        "COM_S30": PORT_LINES[29].decode(code_page), "EdTx": "送信データ",
                        "EdTm": "500", "EdCnt": "0", "Label4": "送信間隔", "Label3": "ms",
                        "Label1": "繰返", "LbCnt": "回", "Me1": ""},
              f"texts after the start: {texts}")

        started = datetime.datetime.now()
        write_file(os.path.join(scratch, "TxData.txt"), JOB)
        wire = play_device(master, scratch, b"")
        ended = datetime.datetime.now()
        check(read_file(os.path.join(scratch, "TxData.txt")) == b"", "the job file emptied")
        check(wire == b"ATZ\rATI\r", f"bytes on the wire: {wire!r}")

        log = read_file(os.path.join(scratch, "RxDataLog.txt")) or b""
        found = re.fullmatch(rb"\r\n([^\r\n]*)\r\n"
                             rb"([^,\r\n]*),COM3,ATZ<0d>,OK<0d><0a>,1,1\r\n"
                             rb"([^,\r\n]*),COM3,ATI<0d>,Tamarind 1\.0<0d><0a>OK<0d><0a>,2,1\r\n"
                             rb"\r\n", log)
        if check(found, f"receive log: {log!r}"):
            date, *times = (group.decode(code_page) for group in found.groups())
            check(date in {date_text(picture, started), date_text(picture, ended)},
                  f"date {date!r} as {picture!r}")
            for time_text in times:
                check(near_now(time_text, started, ended), f"time of day {time_text!r}")
            records = "\r\n".join(line.decode(code_page)
                                  for line in log.split(b"\r\n")[2:4])
            shown = session.drive("texts", "Me1", "EdTx", "EdTm")
            check(shown == {"Me1": records, "EdTx": "送信データ", "EdTm": "500"},
                  f"after the job: {shown}")
            copied = session.drive("copy", "Me1")
            check(copied == {"Me1": records}, f"Me1 selected whole and copied: {copied}")

        # Available: drawn in the window-text colour (black); unavailable: the button-shadow grey.
        label = screenshot(session, geometry, screenshot_path)
        check(any(dark(pixel) for pixel in label(COM3_LABEL)), "COM3, available, in black")
        check(not any(dark(pixel) for pixel in label(COM1_LABEL)) and
              any(grey(pixel) for pixel in label(COM1_LABEL)), "COM1, unavailable, in grey")

        typed = session.drive("type", "EdCnt", "1234567890")
        check(typed == {"EdCnt": "123456789"}, f"EdCnt takes 9 typed characters: {typed}")

        # A settings file that cannot be written: the first close is cancelled and says why; the
        # second ends the program without saving.
        settings = os.path.join(scratch, "Tamarindinf.txt")
        os.rename(settings, settings + ".kept")
        os.mkdir(settings)
        session.drive("close")
        check(wait_for(lambda: session.drive("error-boxes")), "an error box opens")
        boxes = session.drive("error-boxes")
        check(boxes == [{"caption": "Tamarind",
                         "text": "ファイル Tamarindinf.txt は開けません."}],
              f"one error box for a failed close: {boxes}")
        check(tamarind.poll() is None, "a failed close keeps the program running")

        session.drive("dismiss-error-boxes")
        check(wait_for(lambda: not session.drive("error-boxes")), "the error box closes")
        session.drive("close")
        tamarind.wait(timeout=WAIT_SECONDS)
        check(tamarind.returncode == 3, f"ended without saving: exit code {tamarind.returncode}")
        check(os.path.isdir(settings), "nothing was saved")
        os.rmdir(settings)
        os.rename(settings + ".kept", settings)
        check(read_file(os.path.join(scratch, "TxData.txt")) == b"", "the job file stays empty")
    finally:
        if tamarind.poll() is None:
            tamarind.kill()
            tamarind.wait()


def second_run(session, master):
    """A failed check, then the end of the Windows session: the settings saved without a close."""
    tamarind = session.start_tamarind()
    try:
        session.drive("wait-ready", str(WAIT_SECONDS))
        typed = session.drive("type", "EdCnt", "0")  # once, not 123456789 times more
        check(typed == {"EdCnt": "0"}, f"typed into EdCnt: {typed}")
        # The job file still held open by its writer: one box, closed once the writer has let go
        # and the job runs.
        write_file(os.path.join(session.scratch, "TxData.txt"), CHECKED_JOB)
        writer = subprocess.Popen([session.wine_run, session.file_writer, "TxData.txt"],
                                  cwd=session.scratch, env=session.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        check(writer.stdout.read(1) == b"y", "the writer holds the job file")
        check(wait_for(lambda: session.drive("error-boxes")), "a box for the held job file")
        boxes = session.drive("error-boxes")
        check(boxes == [{"caption": "Tamarind", "text": "ファイル TxData.txt は開けません."}],
              f"the box of the held job file: {boxes}")
        writer.stdin.close()
        writer.wait(timeout=WAIT_SECONDS)
        play_device(master, session.scratch, b"")
        check(session.drive("error-boxes") == [], "the box closed once the job ran")
        geometry = session.drive("geometry")
        check(geometry["caption"] == "Tamarind — 1 failed", f"caption: {geometry['caption']}")
        label = screenshot(session, geometry, os.path.join(session.scratch, "checked.png"))
        check(any(red(pixel) for pixel in label(COM3_LABEL)), "COM3, its check failed, in red")

        typed = session.drive("type", "EdTm", "750")
        check(typed == {"EdTm": "750"}, f"typed into EdTm: {typed}")
        session.wine("wineboot", "--end-session")
        settings = os.path.join(session.scratch, "Tamarindinf.txt")
        check(wait_for(lambda: read_file(settings) == settings_file(b"0").replace(
            b"\r\n500\r\n", b"\r\n750\r\n")), f"settings saved at log-off: {read_file(settings)!r}")
    finally:
        if tamarind.poll() is None:
            tamarind.kill()
        tamarind.wait()


def main():
    wine_run, tamarind_exe, driver_exe, screenshot_path, version = sys.argv[1:6]
    ports = os.environ["TAMARIND_WINE_PORTS"]
    scratch = tempfile.mkdtemp(prefix="whole-job-")
    hand_over(scratch)
    shutil.copy(tamarind_exe, scratch)
    write_file(os.path.join(scratch, "Tamarindinf.txt"), settings_file(b"0"))

    master, slave = pty.openpty()
    hand_over(os.ttyname(slave))
    link = os.path.join(ports, "com3")
    os.symlink(os.ttyname(slave), link + ".new")
    os.replace(link + ".new", link)
    # Held open, so that the device does not hang up each time the program closes the port.

    display, display_name = start_display()
    try:
        session = Session(wine_run, driver_exe, display_name, scratch)
        resources = session.drive("resources", "tamarind.exe")
        manifest = resources.pop("manifest")
        print(f"whole_job_under_wine: the manifest read back:\n{manifest}")
        check_manifest(manifest)
        check(resources == {"file_version": version, "icons": [[32, 32]]},
              f"version and icon: {resources}")
        locale = session.drive("locale")
        code_page = f"cp{locale['ansi_code_page']}"
        first_run(session, master, code_page, locale["short_date"], screenshot_path)
        second_run(session, master)
    except (RuntimeError, subprocess.SubprocessError, OSError, ValueError) as error:
        traceback.print_exc()
        check(False, str(error))
    finally:
        display.terminate()
        display.wait()
        os.close(master)
        os.close(slave)
        os.remove(link)
        if not failures:
            shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"whole_job_under_wine: {len(failures)} failed; the folder: {scratch}",
              file=sys.stderr)
        return 1
    print(f"whole_job_under_wine: all checks held; screenshot {screenshot_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
