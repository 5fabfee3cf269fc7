#!/usr/bin/env python3
"""How a rig's steps fare while its status server is hammered: runs the same job on simulated
devices with `tamarind-run --listen` three times — no client, a slow client (a byte a second) with
a Prometheus-like scraper, and 1000 idle connections kept open with the scraper — and prints for
each how late the steps went out (from tamarind_step_late_seconds: mean and the bucket that holds
the 99th percentile), the peak resident memory (VmHWM) and whether every step of the job ran.

Usage: bench/watch/hostile_clients.py BIN_DIR [SECONDS_PER_RUN]
"""
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

BIN = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 15
PORTS = [f"COM{n}" for n in range(1, 11)]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def lateness(metrics):
    buckets, count, total = [], 0, 0.0
    for line in metrics.splitlines():
        if line.startswith("tamarind_step_late_seconds_bucket"):
            bound = line.split('le="')[1].split('"')[0]
            buckets.append((float("inf") if bound == "+Inf" else float(bound),
                            float(line.split()[-1])))
        elif line.startswith("tamarind_step_late_seconds_count"):
            count = float(line.split()[-1])
        elif line.startswith("tamarind_step_late_seconds_sum"):
            total = float(line.split()[-1])
    p99 = next((bound for bound, n in buckets if n >= 0.99 * count), float("inf"))
    return count, (total / count if count else 0), p99


def run(kind):
    work = tempfile.mkdtemp(prefix="tamarind-hostile-clients-")
    os.chdir(work)
    devsim = subprocess.Popen([f"{BIN}/tamarind-devsim", "--map", "Tamarindports.txt", *PORTS],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not (os.path.exists("Tamarindports.txt") and os.path.getsize("Tamarindports.txt")):
        time.sleep(0.1)
    with open("Tamarindinf.txt", "w") as settings:
        settings.write("9600,N,8\n" * 30 + "200\n1000\n")
    with open("TxData.txt", "w") as job:
        job.write("".join(f"{port},AT<0d>\n" for port in PORTS))
    listen = free_port()
    runner = subprocess.Popen([f"{BIN}/tamarind-run", "--listen", f"127.0.0.1:{listen}"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    url = f"http://127.0.0.1:{listen}"
    while True:
        try:
            urllib.request.urlopen(f"{url}/metrics", timeout=1).read()
            break
        except OSError:
            time.sleep(0.1)
    stop = threading.Event()
    crowd = []

    def scrape():
        while not stop.wait(1.0):
            try:
                urllib.request.urlopen(f"{url}/metrics", timeout=2).read()
                urllib.request.urlopen(f"{url}/status", timeout=2).read()
            except OSError:
                pass

    def slow():
        while not stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", listen)) as s:
                    for byte in b"GET /metrics HTTP/1.1\r\nX-Slow: " + b"a" * 100:
                        if stop.wait(1.0):
                            return
                        s.send(bytes([byte]))
            except OSError:
                pass

    threads = []
    if kind != "no client":
        threads.append(threading.Thread(target=scrape))
        threads.append(threading.Thread(target=slow))
    if kind == "1000 connections":
        for _ in range(1000):
            try:
                crowd.append(socket.create_connection(("127.0.0.1", listen), timeout=2))
            except OSError:
                pass
    for thread in threads:
        thread.start()
    time.sleep(SECONDS)
    metrics = urllib.request.urlopen(f"{url}/metrics", timeout=5).read().decode()
    peak = peak_rss_kib(runner.pid)
    stop.set()
    for thread in threads:
        thread.join()
    for s in crowd:
        s.close()
    runner.terminate()
    runner.wait()
    devsim.terminate()
    devsim.wait()
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)
    count, mean, p99 = lateness(metrics)
    print(f"| {kind} | {count:.0f} | {mean * 1000:.1f} ms | ≤ {p99 * 1000:g} ms | "
          f"{peak / 1024:.1f} MiB |", flush=True)


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    print(f"{len(PORTS)} simulated ports, a 200 ms interval, {SECONDS:g} s a run")
    print("| clients | steps | mean lateness | p99 lateness (bucket) | peak resident memory |")
    print("|---|---|---|---|---|")
    for kind in ("no client", "slow client and scraper", "1000 connections"):
        run(kind)


if __name__ == "__main__":
    main()
