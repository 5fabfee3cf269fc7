#!/usr/bin/env bash
# The desktop entry's launcher (packaging/tamarind-desktop): it starts the program in ~/Tamarind,
# makes that folder on the first start with a port map that gives every port no device, and keeps
# a map the user has written. Each case runs it with a home folder of its own.
# usage: desktop_start_test.sh LAUNCHER PROGRAM-FOLDER
set -euo pipefail
launcher=$1
program_folder=$2

scratch=$(mktemp -d /tmp/tamarind-desktop-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
failures=0
fail() { echo "FAILED: $1: $2" >&2; failures=$((failures + 1)); }

# A stand-in for the program that says where it was started and with what.
mkdir "$scratch/stand-in"
cat >"$scratch/stand-in/tamarind" <<'STANDIN'
#!/bin/sh
echo "$PWD $*" >"$HOME/started"
STANDIN
chmod +x "$scratch/stand-in/tamarind"

start() { # HOME-FOLDER PROGRAM-FOLDER ARGUMENT...
  local home=$1 folder=$2
  shift 2
  env HOME="$home" PATH="$folder:$PATH" LC_ALL=C QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR="$scratch/runtime" timeout 30 "$launcher" "$@"
}

case=first_start_makes_the_folder_and_a_map_without_devices
home=$scratch/$case
mkdir "$home"
start "$home" "$scratch/stand-in" --exit-after-job
[ "$(cat "$home/started")" = "$home/Tamarind --exit-after-job" ] ||
  fail $case "the program started as '$(cat "$home/started")'"
listed=$(sed -E -n 's/^(COM[0-9]+)=[[:space:]]*(#.*)?$/\1/p' "$home/Tamarind/Tamarindports.txt" | tr '\n' ' ')
[ "$listed" = "$(printf 'COM%d ' $(seq 30))" ] || fail $case "the map lists '$listed'"

case=a_map_the_user_wrote_is_kept
home=$scratch/$case
mkdir -p "$home/Tamarind"
printf 'COM1=/dev/ttyUSB0\r\n' >"$home/Tamarind/Tamarindports.txt"
start "$home" "$scratch/stand-in"
[ "$(cat "$home/Tamarind/Tamarindports.txt")" = $'COM1=/dev/ttyUSB0\r' ] || fail $case "the map was changed"

# The real program with the template: no line of it is ignored, no port has a device, so a job
# reaches none (exit status 2) and standard error says only that: no port line, no map line.
case=the_program_takes_the_template_as_thirty_ports_without_devices
home=$scratch/$case
mkdir "$home"
start "$home" "$scratch/stand-in"
printf 'COM1,AT<0d>\r\n' >"$home/Tamarind/TxData.txt"
status=0
start "$home" "$program_folder" --exit-after-job 2>"$home/said.txt" || status=$?
[ $status -eq 2 ] || fail $case "exit status $status"
expected="tamarind: TxData.txt: no line of the job reached a device (no port it names is available)"
[ "$(cat "$home/said.txt")" = "$expected" ] || fail $case "the program said: $(cat "$home/said.txt")"

[ $failures -eq 0 ] || exit 1
echo "desktop start: every case passed"
