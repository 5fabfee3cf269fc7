#!/usr/bin/env python3
"""The job cycle in plain Python (standard library only), a yardstick for bench_cycle.

Run in a working folder as the program is: reads the port map (Tamarindports.txt) and the
interval and repeat count (lines 31 and 32 of Tamarindinf.txt), looks for TxData.txt every 3 s,
and runs a job as the program does: on a 100 ms tick, a step on the first tick more than the
interval after the last; each step reads every port's answer to its last line (one read), appends
the step's records "time,COMn,line,answer,step,pass" to RxDataLog.txt in one write, and writes
each port its next line. At the job's end it closes the ports and empties TxData.txt. No window,
no checks, no lock files: only the work of the cycle. SIGTERM ends it with status 0.
"""
import os
import re
import signal
import sys
import time
import tty

POLL_SECONDS = 3.0
TICK_SECONDS = 0.1
TICK_MS = 100
READ_AT_MOST = 4096
JOB_LINE = re.compile(rb"COM([0-9]+),(.*)")
ESCAPE = re.compile(rb"<([0-9a-f]{2})>")
# Every control byte and every byte from 0x80 up as <hh>, as the log writes them.
NOTATION = [bytes([code]) if 0x20 <= code < 0x7f else b"<%02x>" % code for code in range(256)]


def port_map():
    ports = {}
    with open("Tamarindports.txt", encoding="utf-8") as lines:
        for line in lines:
            name, _, path = line.strip().partition("=")
            if name.startswith("COM") and path:
                ports[int(name[3:])] = path
    return ports


def settings():
    with open("Tamarindinf.txt", "rb") as file:
        lines = file.read().split(b"\r\n")
    return max(int(lines[30]), 200), int(lines[31])


def wait_for(moment):
    delay = moment - time.monotonic()
    if delay > 0:
        time.sleep(delay)


def run_job(text, ports):
    interval_ms, repeat = settings()
    queues = {}
    for line in text.split(b"\r\n"):
        found = JOB_LINE.fullmatch(line)
        if found and int(found.group(1)) in ports:
            queues.setdefault(int(found.group(1)), []).append(found.group(0))
    handles = {}
    for port in queues:
        handle = os.open(ports[port], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(handle)
        handles[port] = handle
    wire = {port: [ESCAPE.sub(lambda hex_: bytes([int(hex_.group(1), 16)]),
                              line[line.index(b",") + 1:]) for line in lines]
            for port, lines in queues.items()}
    steps = max((len(lines) for lines in queues.values()), default=0)

    sent = {}
    index = step = 0
    passes = 1
    start = time.monotonic()
    tick = 0
    last_step = None
    while True:
        tick += 1
        wait_for(start + tick * TICK_SECONDS)
        if last_step is not None and (tick - last_step) * TICK_MS <= interval_ms:
            continue
        last_step = tick
        if sent:
            stamp = time.strftime("%H:%M:%S").encode()
            records = []
            for port, line in sent.items():
                try:
                    answer = os.read(handles[port], READ_AT_MOST)
                except BlockingIOError:
                    answer = b""
                records.append(b"%s,%s,%s,%d,%d" % (stamp, line, b"".join(
                    NOTATION[code] for code in answer), step, passes))
            with open("RxDataLog.txt", "ab") as log:
                log.write(b"\r\n".join(records) + b"\r\n")
        if index == steps:
            passes += 1
            if passes > repeat + 1:
                break
            index = step = 0
        sent = {}
        for port, lines in queues.items():
            if index < len(lines):
                os.write(handles[port], wire[port][index])
                sent[port] = lines[index]
        index += 1
        step += 1
    for handle in handles.values():
        os.close(handle)
    with open("RxDataLog.txt", "ab") as log:
        log.write(b"\r\n")
    open("TxData.txt", "wb").close()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    ports = port_map()
    with open("RxDataLog.txt", "ab") as log:
        log.write(b"\r\n" + time.strftime("%y/%m/%d").encode() + b"\r\n")
    while True:
        time.sleep(POLL_SECONDS)
        try:
            with open("TxData.txt", "rb") as job:
                text = job.read()
        except FileNotFoundError:
            continue
        if text:
            run_job(text, ports)


if __name__ == "__main__":
    main()
