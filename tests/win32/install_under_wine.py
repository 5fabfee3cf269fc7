#!/usr/bin/env python3
"""The Windows installer under Wine: installed silently, the installed program run, uninstalled.

Usage: install_under_wine.py WINE_RUN MSI WINDOW_DRIVER_EXE VERSION PROGRAM...

Runs inside the Wine session (scripts/wine/session). `msiexec /i MSI /qn` must put each PROGRAM
(tamarind.exe, …) under Program Files\\Tamarind, a Start-menu shortcut to tamarind.exe and an
entry in the list of installed programs naming VERSION; the installed tamarind.exe, started from
that shortcut's folder, must show its window and close with status 0; `msiexec /x MSI /qn` must
take all of it away again. Exits 0 only when every check held.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import traceback

from whole_job_under_wine import (WAIT_SECONDS, Session, check, failures, hand_over,
                                  settings_file, start_display, write_file)

UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def drive_c():
    return os.path.join(os.environ["WINEPREFIX"], "drive_c")


def installed_folder():
    return os.path.join(drive_c(), "Program Files", "Tamarind")


def shortcuts():
    """The Start-menu shortcut Tamarind wherever it is: Windows puts a per-machine install's in
    the menu of all users, Wine 8 in the installing user's."""
    folders = [os.path.join(drive_c(), "ProgramData")]
    folders += [os.path.join(drive_c(), "users", user, "AppData", "Roaming")
                for user in os.listdir(os.path.join(drive_c(), "users"))]
    found = [os.path.join(folder, "Microsoft", "Windows", "Start Menu", "Programs", "Tamarind",
                          "Tamarind.lnk") for folder in folders]
    return [path for path in found if os.path.isfile(path)]


def uninstall_entries(session):
    """The entries of the installed programs that are Tamarind's: their registry text."""
    listed = session.wine_output("reg", "query", UNINSTALL, "/s")
    return [entry for entry in listed.split("\n\n") if "Tamarind" in entry]


def msiexec(session, *arguments):
    done = subprocess.run([session.wine_run, "msiexec", *arguments], cwd=session.scratch,
                          env=session.env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=WAIT_SECONDS * 4)
    return done.returncode


def main():
    wine_run, msi, driver_exe, version, *programs = sys.argv[1:]
    scratch = tempfile.mkdtemp(prefix="install-")
    hand_over(scratch)
    shutil.copy(msi, scratch)
    msi_name = os.path.basename(msi)
    write_file(os.path.join(scratch, "Tamarindinf.txt"), settings_file(b"0"))
    display, display_name = start_display()
    session = Session(wine_run, driver_exe, display_name, scratch)
    try:
        status = msiexec(session, "/i", msi_name, "/qn")
        check(status == 0, f"msiexec /i {msi_name} /qn: status {status}")
        for program in programs:
            check(os.path.isfile(os.path.join(installed_folder(), f"{program}.exe")),
                  f"{program}.exe installed under Program Files\\Tamarind")
        check(len(shortcuts()) == 1, f"one Start-menu shortcut Tamarind: {shortcuts()}")
        entries = uninstall_entries(session)
        check(len(entries) == 1 and f"DisplayVersion    REG_SZ    {version}" in entries[0],
              f"one entry in the installed programs, version {version}: {entries}")
        print(f"install_under_wine: installed {sorted(os.listdir(installed_folder()))}")

        # The installed program, started in a folder of the user's like the shortcut does.
        tamarind = subprocess.Popen(
            [wine_run, r"C:\Program Files\Tamarind\tamarind.exe"], cwd=scratch, env=session.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        try:
            session.drive("wait-ready", str(WAIT_SECONDS))
            texts = session.drive("texts", "EdTm", "EdCnt")
            check(texts == {"EdTm": "500", "EdCnt": "0"},
                  f"the installed program shows the settings of its folder: {texts}")
            session.drive("close")
            tamarind.wait(timeout=WAIT_SECONDS)
            check(tamarind.returncode == 0, f"the installed program's exit status {tamarind.returncode}")
        finally:
            if tamarind.poll() is None:
                tamarind.kill()
            tamarind.wait()

        status = msiexec(session, "/x", msi_name, "/qn")
        check(status == 0, f"msiexec /x {msi_name} /qn: status {status}")
        check(not os.path.exists(installed_folder()), "Program Files\\Tamarind removed")
        check(not shortcuts(), f"the Start-menu shortcut removed: {shortcuts()}")
        check(not uninstall_entries(session), "no entry left in the installed programs")
        print("install_under_wine: uninstalled, nothing left")
    except (RuntimeError, subprocess.SubprocessError, OSError, ValueError) as error:
        traceback.print_exc()
        check(False, str(error))
    finally:
        display.terminate()
        display.wait()
        if not failures:
            shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"install_under_wine: {len(failures)} failed; the folder: {scratch}", file=sys.stderr)
        return 1
    print("install_under_wine: all checks held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
