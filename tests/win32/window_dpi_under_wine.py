#!/usr/bin/env python3
"""tamarind.exe's window at 96 and at 144 DPI under Wine.

Usage: window_dpi_under_wine.py WINE_RUN TAMARIND_EXE WINDOW_DRIVER_EXE SCREENSHOT_PNG

Runs inside the Wine session (scripts/wine/session). Sets the screen's DPI (LogPixels) to 96,
starts the program in a scratch folder on a display of its own and reads every control's place;
then the same at 144 DPI, where the window, which is DPI-aware, must scale its layout itself: the
client area and every control's edges are the 96-DPI ones times 1.5, every control lies inside
the client area, and the names are drawn. The screenshot at 144 DPI is left at SCREENSHOT_PNG.
Sets 96 DPI again at the end. Exits 0 only when every check held.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import traceback

from whole_job_under_wine import (COM1_LABEL, COM3_LABEL, WAIT_SECONDS, Session, check, dark,
                                  failures, grey, hand_over, screenshot, settings_file,
                                  start_display, write_file)

# The screen's DPI is in two places: the user's, which the programs read, and the machine's, by
# which Wine sizes the windows of the display.
DPI_KEYS = [r"HKCU\Control Panel\Desktop",
            r"HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts"]
# Every port leads nowhere but COM3's settings line is long: its label is narrowed, not cut.
LONG_SETTINGS = b"115200,N,8"
# A screen of 144 DPI has half as many pixels again as one of 96: at 640x480 the window, placed
# and sized at 144 DPI, would run past the screen's edge and its X window be cut there.
SCREEN_SIZE = "960x720"
# Where the pointer waits while the window is looked at: the screen's far corner, away from the
# window, whose labels would otherwise open a tooltip over the names when the pointer rests on one.
POINTER_AWAY = [959, 719]


def scaled(length, dpi):
    """A length at 96 DPI at another DPI, rounded as Windows' MulDiv rounds."""
    return (length * dpi + 48) // 96


def set_dpi(session, dpi):
    """Sets the DPI and starts Wine afresh: its desktop keeps the DPI it started with."""
    for key in DPI_KEYS:
        session.wine("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    server = os.path.join(os.path.dirname(session.wine_run), "server")
    for command in ("stop", "start"):
        subprocess.run([server, command], env=session.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=WAIT_SECONDS, check=True)


def window_at(session, dpi, screenshot_path=None):
    """Geometry and control places of the window at a DPI; a screenshot when asked for."""
    set_dpi(session, dpi)
    pointer = session.drive("pointer", *(str(value) for value in POINTER_AWAY))["pointer"]
    check(pointer == POINTER_AWAY, f"the pointer put at {POINTER_AWAY}, found at {pointer}")
    tamarind = session.start_tamarind()
    try:
        session.drive("wait-ready", str(WAIT_SECONDS))
        geometry = session.drive("geometry")
        left, top, width, height = geometry["window"]
        x, y = POINTER_AWAY
        check(not (left <= x < left + width and top <= y < top + height),
              f"the pointer at {POINTER_AWAY} lies outside the window {geometry['window']}")
        controls = session.drive("controls")
        label = screenshot(session, geometry, screenshot_path) if screenshot_path else None
        session.drive("close")
        tamarind.wait(timeout=WAIT_SECONDS)
        return geometry, controls, label
    finally:
        if tamarind.poll() is None:
            tamarind.kill()
        tamarind.wait()


def main():
    wine_run, tamarind_exe, driver_exe, screenshot_path = sys.argv[1:5]
    scratch = tempfile.mkdtemp(prefix="window-dpi-")
    hand_over(scratch)
    shutil.copy(tamarind_exe, scratch)
    write_file(os.path.join(scratch, "Tamarindinf.txt"),
               settings_file(b"0").replace(b"38400,E,8", LONG_SETTINGS, 1))
    display, display_name = start_display(SCREEN_SIZE)
    session = Session(wine_run, driver_exe, display_name, scratch)
    try:
        normal, normal_controls, _ = window_at(session, 96)
        check(normal["dpi"] == 96, f"at 96 DPI the window says {normal['dpi']}")
        large, large_controls, label = window_at(session, 144, screenshot_path)
        check(large["dpi"] == 144, f"at 144 DPI the window says {large['dpi']}")

        width, height = normal["client"][2:]
        check(large["client"][2:] == [scaled(width, 144), scaled(height, 144)],
              f"client area {normal['client'][2:]} at 96 DPI, {large['client'][2:]} at 144")
        check(large["window"][:2] == [scaled(normal["window"][0], 144),
                                      scaled(normal["window"][1], 144)],
              f"placed at {normal['window'][:2]} at 96 DPI, {large['window'][:2]} at 144")
        large_width, large_height = large["client"][2:]
        for name, (left, top, control_width, control_height) in normal_controls.items():
            expected = [scaled(left, 144), scaled(top, 144),
                        scaled(left + control_width, 144) - scaled(left, 144),
                        scaled(top + control_height, 144) - scaled(top, 144)]
            found = large_controls[name]
            check(found == expected, f"{name}: {found} at 144 DPI, {expected} expected")
            check(found[0] >= 0 and found[1] >= 0 and found[0] + found[2] <= large_width and
                  found[1] + found[3] <= large_height,
                  f"{name} {found} lies inside the client area {large_width}x{large_height}")

        def at_144(area):
            left, top, area_width, area_height = area
            return (scaled(left, 144), scaled(top, 144), scaled(area_width, 144),
                    scaled(area_height, 144))

        check(any(grey(pixel) for pixel in label(at_144(COM1_LABEL))) and
              not any(dark(pixel) for pixel in label(at_144(COM1_LABEL))),
              "COM1, unavailable, drawn in grey at 144 DPI")
        check(any(grey(pixel) for pixel in label(at_144(COM3_LABEL))),
              "COM3 drawn at 144 DPI")
    except (RuntimeError, subprocess.SubprocessError, OSError, ValueError, KeyError) as error:
        traceback.print_exc()
        check(False, str(error))
    finally:
        set_dpi(session, 96)
        display.terminate()
        display.wait()
        if not failures:
            shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"window_dpi_under_wine: {len(failures)} failed; the folder: {scratch}",
              file=sys.stderr)
        return 1
    print(f"window_dpi_under_wine: all checks held; the window at 144 DPI: {screenshot_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
