#!/usr/bin/env bash
# agents_left.sh TAG: run by ctest after every other test. A gpg-agent still
# running with ZIFRAN_TEST_RUN=TAG in its environment was started by a test
# of this build tree and not stopped: it is named and ended, and this fails.
set -u
tag=$1
left() {
  local pid
  for pid in $(pgrep -x gpg-agent); do
    tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "ZIFRAN_TEST_RUN=$tag" && echo "$pid"
  done
}
# An agent told to stop may take a moment to go.
for _ in 1 2 3 4 5; do
  pids=$(left)
  [ -z "$pids" ] && exit 0
  sleep 1
done
for pid in $pids; do
  echo "gpg-agent left running by a test: $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)"
  kill "$pid" 2>/dev/null
done
exit 1
