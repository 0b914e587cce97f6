#!/usr/bin/env bash
# scripts/install-packages.sh as a new user meets it, with apt, dpkg, id and
# sudo played by stand-ins: one line for the installation, apt's output in
# the log; waiting, and saying so, while another apt holds the lock; a
# failure shown with its log; without root and without sudo the command to
# run as root, never "sudo: command not found".
#   tests/packaging/setup_scripts_test.sh
set -uo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A PATH of the few tools the script needs, and the stand-ins.
bin="$work/bin"
mkdir -p "$bin"
for tool in bash env dirname mkdir grep mktemp cat rm wc tail sed head; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
stand_in() { printf '#!/bin/bash\n%s\n' "$2" >"$bin/$1" && chmod +x "$bin/$1"; }
stand_in dpkg-query 'exit 1'  # nothing is installed
stand_in sleep 'exit 0'
run() {  # run NAME: install-packages.sh with the stand-ins; output in $work/NAME
  KESTRAVO_LOGS="$work/logs" PATH="$bin" bash "$source_dir/scripts/install-packages.sh" \
    >"$work/$1" 2>&1
}

# Not root, no sudo: the command to run as root, status 1.
stand_in id 'echo 1000'
run no-sudo
status=$?
[ "$status" -eq 1 ] || fail "without sudo: status $status"
grep -q "^Run as root:  apt-get update && apt-get install -y build-essential cmake" "$work/no-sudo" ||
  fail "without sudo, no command to run as root: $(cat "$work/no-sudo")"
grep -q "command not found" "$work/no-sudo" && fail "without sudo: $(cat "$work/no-sudo")"

# Root, another apt holding the lock twice: waits, says so on its one line.
stand_in id 'echo 0'
stand_in apt-get "
count=\$(cat '$work/tries' 2>/dev/null || echo 0); echo \$((count + 1)) >'$work/tries'
if [ \"\$count\" -lt 2 ]; then
  echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)' >&2
  exit 100
fi
echo \"Setting up \$*\""
run locked
status=$?
[ "$status" -eq 0 ] || fail "behind the lock: status $status: $(cat "$work/locked")"
[ "$(wc -l <"$work/locked")" -eq 1 ] || fail "behind the lock, more than one line: $(cat "$work/locked")"
grep -q "^installing [0-9]* packages (build-essential .*) \.\.\. (waiting for apt's lock, held by process 4242 (apt-get)) done, [0-9]* s$" \
  "$work/locked" || fail "behind the lock: $(cat "$work/locked")"
grep -q "Setting up install -y build-essential" "$work/logs/install-packages.log" ||
  fail "apt's output is not in the log"

# Root, apt failing: the failure, its log, and what to run by hand.
stand_in apt-get 'echo "E: Unable to locate package console-data" >&2; exit 100'
run failing
status=$?
[ "$status" -eq 100 ] || fail "apt failing: status $status"
grep -q "\.\.\. failed (status 100)$" "$work/failing" || fail "apt failing: $(cat "$work/failing")"
grep -q "^E: Unable to locate package console-data" "$work/failing" || fail "apt failing: no log shown"
grep -q "^Installing failed; to try by hand as root:  apt-get install -y" "$work/failing" ||
  fail "apt failing: $(cat "$work/failing")"

if [ "$failures" -eq 0 ]; then echo "set-up scripts: every check passed"; fi
exit $((failures > 0))
