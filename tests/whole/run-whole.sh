#!/usr/bin/env bash
# Runs every GoogleTest executable of a build once as a single process. ctest starts each test
# alone, so a test that leaves state behind for the next one (a line, a delay, a form's text)
# only shows here.
#   bash tests/whole/run-whole.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: run-whole.sh BUILD_DIR}
export QT_QPA_PLATFORM=offscreen
mapfile -t executables < <(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
commands = json.load(sys.stdin)["tests"]
found = {t["command"][0] for t in commands if any(a.startswith("--gtest_filter") for a in t.get("command", []))}
print("\n".join(sorted(found)))')
[ ${#executables[@]} -gt 0 ] || { echo "run-whole: no test executables in $build" >&2; exit 1; }
failed=()
for executable in "${executables[@]}"; do
  log=$(mktemp)
  if timeout 900 "$executable" >"$log" 2>&1; then
    echo "run-whole: passed  $(basename "$executable") ($(grep -Eo '[0-9]+ tests? from [0-9]+ test suites? ran' "$log" | head -1))"
  else
    echo "run-whole: FAILED  $(basename "$executable")"
    grep -E '^\[  FAILED  \]|Failure$' "$log" | head -20
    failed+=("$(basename "$executable")")
  fi
  rm -f "$log"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "run-whole: ${#failed[@]} executable(s) failed when run whole: ${failed[*]}" >&2
  exit 1
fi
