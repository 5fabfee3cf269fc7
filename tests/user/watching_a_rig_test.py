#!/usr/bin/env python3
"""Watching a rig as a lab does: a real Prometheus of the test's own (127.0.0.1, a 1 s scrape, a
temporary storage folder) scrapes `tamarind-run --listen` during jobs on simulated devices, and
headless Chromium renders the status page. Checks what Prometheus stored against the job's own
files, `promtool check metrics` on /metrics, and the page after its script ran.

Usage: watching_a_rig_test.py BIN_DIR [SCREENSHOT.png]
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

BIN = sys.argv[1]
SCREENSHOT = sys.argv[2] if len(sys.argv) > 2 else None
failures = []
passes = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    (passes if condition else failures).append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise SystemExit(f"FAIL gave up waiting for {what}")


def get(url, timeout=3):
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return answer.read().decode()


def query(prometheus, expression):
    """The value of an instant query with a single result, or None."""
    url = f"{prometheus}/api/v1/query?" + urllib.parse.urlencode({"query": expression})
    try:
        result = json.loads(get(url))["data"]["result"]
    except OSError:
        return None
    return float(result[0]["value"][1]) if len(result) == 1 else None


def main():
    for program in ("prometheus", "promtool", "chromium"):
        if shutil.which(program) is None:
            raise SystemExit(f"FAIL {program} is not installed (scripts/setup --tests installs it)")
    work = tempfile.mkdtemp(prefix="tamarind-watch-")
    processes = []
    try:
        os.chdir(work)
        # COM1 answers like a modem, COM3 too but is unplugged after its 3rd line and back 0.5 s
        # later; COM2 has no device. The simulator writes the map for all thirty ports.
        devsim = subprocess.Popen([f"{BIN}/tamarind-devsim", "--map", "Tamarindports.txt", "COM1",
                                   "COM3:modem:unplug=3+500"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(devsim)
        wait_for(lambda: os.path.exists("Tamarindports.txt") and os.path.getsize("Tamarindports.txt"),
                 20, "the simulator's port map")
        with open("Tamarindinf.txt", "w") as settings:
            settings.write("9600,N,8\n" * 30 + "200\n19\n")
        listen = free_port()
        runner = subprocess.Popen([f"{BIN}/tamarind-run", "--listen", f"127.0.0.1:{listen}"],
                                  stdout=subprocess.DEVNULL, stderr=open("runner-stderr.txt", "w"))
        processes.append(runner)
        rig = f"http://127.0.0.1:{listen}"
        wait_for(lambda: _answers(f"{rig}/metrics"), 20, "tamarind-run to listen")

        web = free_port()
        with open("prometheus.yml", "w") as config:
            config.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                         "scrape_configs:\n  - job_name: rig\n    static_configs:\n"
                         f"      - targets: ['127.0.0.1:{listen}']\n")
        prometheus_process = subprocess.Popen(
            ["prometheus", "--config.file=prometheus.yml", f"--storage.tsdb.path={work}/data",
             f"--web.listen-address=127.0.0.1:{web}"],
            stdout=subprocess.DEVNULL, stderr=open("prometheus.txt", "w"))
        processes.append(prometheus_process)
        prometheus = f"http://127.0.0.1:{web}"
        wait_for(lambda: query(prometheus, 'up{job="rig"}') == 1, 60, "Prometheus to scrape the rig")

        # The job: COM1's check fails at every pass, COM3's passes but while it is unplugged;
        # twenty passes of four steps, long enough for the page to be read while it runs.
        with open("TxData.txt", "w") as job:
            job.write("COM1,ATZ<0d>\n#expect NO CARRIER\nCOM3,AT<0d>\n#expect OK\n"
                      "COM1,AT<0d>\nCOM3,ATI<0d>\nCOM1,AT<0d>\nCOM3,AT<0d>\nCOM1,AT<0d>\n"
                      "COM3,AT<0d>\n")
        first = wait_for(lambda: query(prometheus, "tamarind_steps_total"), 30, "a step scraped")
        wait_for(lambda: (query(prometheus, "tamarind_steps_total") or 0) > first, 30,
                 "tamarind_steps_total to rise")
        check(True, f"tamarind_steps_total rises during the job (from {first:g})")
        page = _render_page(rig, SCREENSHOT, work)
        check("COM1" in page and "COM30" in page, "the page shows the thirty ports")
        check("job 1: pass" in page, "the page shows the job's progress")
        check('class="port unavailable"' in page and 'class="port available"' in page,
              "the page shows each port's state")
        wait_for(lambda: os.path.getsize("TxData.txt") == 0, 60, "the job to end")
        wait_for(lambda: query(prometheus, "tamarind_jobs_completed_total") == 1, 20,
                 "the job's end to be scraped")
        with open("RxVerdict.txt", encoding="utf-8", errors="replace") as verdicts:
            job_row = [line for line in verdicts.read().splitlines() if line.startswith('"job"')]
        failed = int(job_row[-1].split(",")[-1].strip('"'))
        check(failed >= 20, f"the verdict file counts COM1's 20 failed checks at least ({failed})")
        check(query(prometheus, "tamarind_check_failures_total") == failed,
              "tamarind_check_failures_total equals the job's failed checks")
        check(query(prometheus, 'tamarind_port_available{port="COM2"}') == 0,
              "COM2, with no device, is unavailable")
        check(query(prometheus, 'tamarind_port_available{port="COM1"}') == 1, "COM1 is available")
        check(query(prometheus, 'tamarind_port_lost_total{port="COM3"}') == 1,
              "the unplug of COM3 counts once")
        check(query(prometheus, "tamarind_last_job_success") == 0,
              "a job with a failed check is no success")
        metrics = get(f"{rig}/metrics")
        lint = subprocess.run(["promtool", "check", "metrics"], input=metrics, text=True,
                              capture_output=True)
        check(lint.returncode == 0, "promtool check metrics passes" +
              (": " + lint.stdout + lint.stderr if lint.returncode else ""))
        runner.send_signal(signal.SIGTERM)
        check(runner.wait(timeout=10) == 0, "tamarind-run ends on SIGTERM with the server running")

        # The window program serves the same, here on Qt's offscreen platform.
        window_port = free_port()
        window = subprocess.Popen([f"{BIN}/tamarind", "--listen", f"127.0.0.1:{window_port}"],
                                  env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(window)
        wait_for(lambda: _answers(f"http://127.0.0.1:{window_port}/metrics"), 30,
                 "the window program to listen")
        window_metrics = get(f"http://127.0.0.1:{window_port}/metrics")
        check('tamarind_info{program="tamarind",' in window_metrics and
              'tamarind_port_available{port="COM1"} 1' in window_metrics,
              "the window program answers /metrics")
        window.send_signal(signal.SIGTERM)
        check(window.wait(timeout=10) == 0, "the window program ends on SIGTERM")
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(passes)} passed, {len(failures)} failed")
    return 1 if failures else 0


def _answers(url):
    try:
        get(url, timeout=1)
        return True
    except OSError:
        return False


def _render_page(rig, screenshot, work):
    """The status page after its script ran, as headless Chromium has it."""
    flags = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             f"--user-data-dir={work}/chromium", "--virtual-time-budget=3000"]
    dom = subprocess.run(["chromium", *flags, "--dump-dom", f"{rig}/"], capture_output=True,
                         text=True, timeout=120)
    if screenshot:
        subprocess.run(["chromium", *flags, "--window-size=900,760",
                        f"--screenshot={os.path.abspath(screenshot)}", f"{rig}/"],
                       capture_output=True, timeout=120)
    return dom.stdout


if __name__ == "__main__":
    sys.exit(main())
