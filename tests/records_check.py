#!/usr/bin/env python3
"""Reads a records stream (JSON Lines) as any program would, and holds it against the receive log.

    records_check.py RECORDS LOG

Every line must parse as one JSON object; record times are ISO 8601 UTC with milliseconds and
never go back, and a later step's records are later than an earlier step's; each record matches
the receive log's next record (its line, answer, step and pass as the log writes them), and its
base64 bytes are the log's answer decoded from the escape notation. Event objects (a port lost or
back) are checked for their fields only. Prints "N records" and exits 0 when all of that holds,
else prints the first thing wrong and exits 1.
"""
import base64
import datetime
import json
import re
import sys

TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
ESCAPE = re.compile(rb"<([0-9a-f]{2})>")


def decode_escapes(text):
    return ESCAPE.sub(lambda match: bytes([int(match.group(1), 16)]), text)


def log_records(path):
    with open(path, "rb") as log:
        lines = log.read().split(b"\r\n")
    # The start-up header and the end of each job are lines without the record's four commas.
    return [line for line in lines if line.count(b",") >= 4]


def fail(message):
    print(message)
    sys.exit(1)


def main(records_path, log_path):
    expected = log_records(log_path)
    with open(records_path, "rb") as stream:
        data = stream.read()
    if data and not data.endswith(b"\n"):
        fail("the stream does not end with a whole line")
    records = 0
    last_time = None
    last_step_time = None
    last_step = None
    for number, raw in enumerate(data.splitlines(), 1):
        try:
            item = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            fail(f"line {number} does not parse: {error}: {raw[:200]!r}")
        if not isinstance(item, dict):
            fail(f"line {number} is no object")
        if not TIME.match(str(item.get("time", ""))):
            fail(f"line {number}: time {item.get('time')!r} is not ISO 8601 UTC with milliseconds")
        time = datetime.datetime.strptime(item["time"], "%Y-%m-%dT%H:%M:%S.%fZ")
        if last_time is not None and time < last_time:
            fail(f"line {number}: time {item['time']} goes back")
        last_time = time
        if "event" in item:
            if item["event"] not in ("lost", "back") or not re.match(r"^COM\d+$", item["port"]):
                fail(f"line {number}: unknown event {item!r}")
            continue
        step = (item["pass"], item["step"])
        if step != last_step:
            if last_step_time is not None and time <= last_step_time:
                fail(f"line {number}: step {step} is no later than the step before")
            last_step, last_step_time = step, time
        if records >= len(expected):
            fail(f"line {number}: more records than the log's {len(expected)}")
        shape = (b"," + item["sent"].encode() + b"," + item["answer"].encode() + b"," +
                 str(item["step"]).encode() + b"," + str(item["pass"]).encode())
        if not expected[records].endswith(shape):
            fail(f"line {number}: {shape!r} is not the log's record {expected[records]!r}")
        answer = base64.b64decode(item["answer_base64"], validate=True)
        if answer != decode_escapes(item["answer"].encode()):
            fail(f"line {number}: the base64 bytes {answer!r} are not the log's answer")
        base64.b64decode(item["sent_base64"], validate=True)
        records += 1
    if records != len(expected):
        fail(f"{records} records, the log has {len(expected)}")
    print(f"{records} records")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
