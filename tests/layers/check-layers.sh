#!/usr/bin/env bash
# Checks the layers of the source tree (README, Layout), one check per call:
#   check-layers.sh includes SOURCE_ROOT         every include goes down the table below, or sideways
#   check-layers.sh no-test-includes SOURCE_ROOT no production folder includes anything from tests/
#   check-layers.sh no-widgets PROGRAM...        the programs without a window load no Qt Widgets or Gui
# Each failure names the file and line, or the program and library.
set -euo pipefail
fail() { echo "check-layers: $*" >&2; exit 1; }

# A production folder and the folders it may include from besides itself. tests/, bench/ and
# fuzz/ may include anything. ui/services is listed ahead of ui/, which holds the rest of ui/
# (the forms, the start-up, the icon).
layers=(
  "codecs:"
  "port:codecs"
  "protocol:port codecs"
  "meter:protocol port codecs"
  "ui/services:codecs"
  "ui:ui/services meter protocol port codecs"
  "poll:meter protocol port codecs"
  "sim:"
  "packaging:ui"
)

# The layer a path (a file, or an included name) belongs to; empty when none.
layer_of() {
  local entry folder
  for entry in "${layers[@]}"; do
    folder=${entry%%:*}
    case $1 in "$folder"/*) echo "$folder"; return ;; esac
  done
}

# Included names with a folder ("port/PortState.h"), as "line name" pairs.
includes_of() {
  grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' "$1" | sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1 \2/' || true
}

# The sources of every production folder, from the source root.
production_files() {
  local entry
  for entry in "${layers[@]}"; do
    (cd "$1" && find "${entry%%:*}" -name '*.h' -o -name '*.cpp')
  done | sort -u
}

check_includes() {
  local root=$1 bad=0 file own entry allowed line name target
  while read -r file; do
    own=$(layer_of "$file")
    allowed=
    for entry in "${layers[@]}"; do
      [ "${entry%%:*}" != "$own" ] || allowed=" ${entry#*:} "
    done
    while read -r line name; do
      [ -d "$root/${name%%/*}" ] || continue   # not a folder of this tree
      target=$(layer_of "$name")
      [ "$target" != "$own" ] || continue
      if [ -n "$target" ] && [[ $allowed == *" $target "* ]]; then
        continue
      fi
      echo "$file:$line: $own/ may not include \"$name\"" >&2
      bad=1
    done < <(includes_of "$root/$file")
  done < <(production_files "$root")
  [ "$bad" -eq 0 ] || fail "includes that go up or across the layers (see README, Layout)"
  echo "check-layers: every include goes down the layers"
}

check_no_test_includes() {
  local root=$1 found
  found=$(production_files "$root" | (cd "$root" && xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]tests/') || true)
  [ -z "$found" ] || { echo "$found" >&2; fail "production code includes from tests/"; }
  echo "check-layers: no production folder includes anything from tests/"
}

check_no_widgets() {
  local program libraries
  for program in "$@"; do
    libraries=$(ldd "$program") || fail "ldd cannot read $program"
    if grep -E 'libQt6(Widgets|Gui)' <<<"$libraries" >&2; then
      fail "$(basename "$program") loads Qt Widgets or Gui"
    fi
  done
  echo "check-layers: $# program(s) without Qt Widgets and Gui"
}

case ${1:-} in
  includes) check_includes "$2" ;;
  no-test-includes) check_no_test_includes "$2" ;;
  no-widgets) shift; [ $# -gt 0 ] || fail "no program given"; check_no_widgets "$@" ;;
  *) fail "usage: check-layers.sh includes|no-test-includes SOURCE_ROOT, or no-widgets PROGRAM..." ;;
esac
