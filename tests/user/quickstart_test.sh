#!/usr/bin/env bash
# The README's quick start, run as a user would paste it: docs/quickstart.sh, which the README
# holds word for word, must print docs/quickstart-output.txt, which the README also holds, but for
# the times and the date of the run. The session runs headless, in a scratch folder, with the
# programs of this build first on PATH and the C locale's date.
# usage: quickstart_test.sh SOURCE-FOLDER PROGRAM-FOLDER...
set -euo pipefail
source_folder=$1
shift
script=$source_folder/docs/quickstart.sh
expected=$source_folder/docs/quickstart-output.txt
readme=$source_folder/README.md

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# A file's whole text appears in the README as it stands.
check_in_readme() {
  local name=$1 file=$2
  python3 - "$readme" "$file" <<'PY' || fail "$name: the README does not hold $file word for word"
import sys
readme, text = (open(path, encoding="utf-8").read() for path in sys.argv[1:3])
sys.exit(0 if text in readme else 1)
PY
}
check_in_readme "readme_holds_the_script" "$script"
check_in_readme "readme_holds_the_output" "$expected"

# Times and the date vary from run to run; CR LF line ends are the files' own.
comparable() {
  tr -d '\r' | sed -E -e 's/^[0-9]{2}:[0-9]{2}:[0-9]{2},/HH:MM:SS,/' \
    -e 's|^[0-9]{2}/[0-9]{2}/[0-9]{2}$|MM/DD/YY|'
}

scratch=$(mktemp -d /tmp/tamarind-quickstart-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
for folder in "$@"; do PATH=$folder:$PATH; done
output=$(cd "$scratch" && env PATH="$PATH" LC_ALL=C QT_QPA_PLATFORM=offscreen \
  XDG_RUNTIME_DIR="$scratch/runtime" timeout 60 bash "$script" 2>&1) || true
if ! diff <(comparable <"$expected") <(comparable <<<"$output") >&2; then
  fail "quickstart_prints_what_the_readme_shows: the run's output differs (above: - the README, + the run)"
fi

[ $failures -eq 0 ] || exit 1
echo "quick start: the README's script ran and printed what the README shows"
