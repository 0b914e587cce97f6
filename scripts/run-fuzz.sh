#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every fuzz target for SECONDS (default
# 10), all side by side. Fails when any target finds a crash, a sanitizer
# report, a broken check or an input that hangs.
#
#   scripts/run-fuzz.sh [SECONDS]
#
# What each target has found so far stays in build/fuzz/corpus/<target>/ and
# is the start of its next run; the seeds are in build/fuzz/fuzz/seeds/.
# Logs and the input of any finding go to build/fuzz/findings/<target>/.
# Prints a line per target and "fuzz: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"

source scripts/phases.sh
scripts/install-packages.sh tests
build_fuzz() {
  cmake --preset fuzz &&
    cmake --build --preset fuzz -j "$(nproc)"
}
phase build-fuzz "building the fuzz targets (clang, sanitizers)" build_fuzz ||
  { echo "fuzz: 0 passed, 1 failed"; exit 1; }

build=build/fuzz
targets=()
for binary in "$build"/fuzz/*_fuzz; do
  [ -x "$binary" ] && targets+=("$(basename "$binary")")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz"; echo "fuzz: 0 passed, 1 failed"; exit 1; }

echo "Fuzzing ${#targets[@]} targets for $seconds s each, side by side"
pids=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  # -timeout: one input running longer than this is a hang, and a finding.
  # -max_len: files may grow past the 64 KiB the loaders accept.
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -max_len=67584 \
    -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$build/fuzz/seeds/$target" >"$findings/log.txt" 2>&1 &
  pids+=($!)
done

failed=0
passed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  log="$build/findings/$target/log.txt"
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    printf 'fuzz %-26s ok      %10s runs  %s\n' "$target" "${runs:-?}" "${coverage:-}"
  else
    failed=$((failed + 1))
    finding=$(grep -oE '(crash|leak|timeout|oom|slow-unit)-[0-9a-f]+' "$log" | tail -1 || true)
    printf 'fuzz %-26s FAILED  exit %s  %s  (see %s)\n' "$target" "$status" \
      "${finding:+input $build/findings/$target/$finding}" "$log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $((failed > 0))
