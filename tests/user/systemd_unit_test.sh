#!/usr/bin/env bash
# Usage: systemd_unit_test.sh UNIT PROGRAM
# The package's unit for unattended rigs as systemd reads it, without a running systemd: in a
# root of its own holding the system's units, the unit and PROGRAM where the package puts them,
# `systemd-analyze verify` of an instance must say nothing at all (a warning is a failure), and
# the unit's exposure (`systemd-analyze security`) must stay at most 2.0.
set -euo pipefail
unit=$1
program=$2
name=$(basename "$unit")
instance=${name/@./@rig1.}
systemd_units=/lib/systemd/system

command -v systemd-analyze >/dev/null || { echo "FAIL: no systemd-analyze (package systemd)"; exit 1; }
[ -f "$systemd_units/sysinit.target" ] || { echo "FAIL: no system units in $systemd_units"; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/lib/systemd" "$root/etc/systemd/system" "$root/usr/bin"
cp -a "$systemd_units" "$root/lib/systemd/"
cp "$unit" "$root/etc/systemd/system/"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$exec_start" = /usr/bin/tamarind-run ] || { echo "FAIL: ExecStart=$exec_start"; exit 1; }
cp "$program" "$root$exec_start"

said=$(systemd-analyze verify --man=no --root="$root" "$instance" 2>&1) ||
  { echo "FAIL: systemd-analyze verify: $said"; exit 1; }
[ -z "$said" ] || { echo "FAIL: systemd-analyze verify says: $said"; exit 1; }

security=$(systemd-analyze security --offline=true --root="$root" "$instance" 2>&1)
exposure=$(sed -n 's/^→ Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$security")
[ -n "$exposure" ] || { echo "FAIL: no exposure level in: $security"; exit 1; }
awk -v level="$exposure" 'BEGIN { exit !(level <= 2.0) }' ||
  { echo "FAIL: exposure $exposure, more than 2.0:"; echo "$security"; exit 1; }
echo "$instance: verify clean, exposure $exposure"
