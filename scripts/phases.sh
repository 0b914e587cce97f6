# What the set-up scripts share (sourced, not run): each phase is one line
# ("building the show ... done, 12 s"); the tools' own output goes to a log
# in build/logs/, shown when the phase fails.
#
#   phase NAME TITLE COMMAND...   runs COMMAND with its output in build/logs/NAME.log
#   phase_log NAME                that log's path
#
# (COMMAND runs where `set -e` does not reach: a function given as COMMAND
# chains its steps with &&.)

KESTRAVO_LOGS="${KESTRAVO_LOGS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/logs}"
mkdir -p "$KESTRAVO_LOGS"

phase_log() { echo "$KESTRAVO_LOGS/$1.log"; }

# The last lines of a failed phase's log, and where the rest is.
show_log() {
  local log="$1" lines
  lines=$(wc -l <"$log")
  if [ "$lines" -gt 200 ]; then
    echo "--- the last 200 of $lines lines of $log:"
    tail -n 200 "$log"
  else
    echo "--- $log:"
    cat "$log"
  fi
  echo "---"
}

phase() {
  local name="$1" title="$2" log started status=0
  shift 2
  log="$(phase_log "$name")"
  started=$SECONDS
  printf '%s ... ' "$title"
  "$@" >"$log" 2>&1 </dev/null || status=$?
  if [ "$status" -eq 0 ]; then
    echo "done, $((SECONDS - started)) s"
  else
    echo "failed (status $status)"
    show_log "$log"
  fi
  return "$status"
}
