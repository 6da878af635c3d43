#!/usr/bin/env bash
# Builds the whole project and runs every test: once plain, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. The plain build also runs each test executable whole (one process
# for all its tests), runs in a QEMU guest against real serial drivers, makes the two Debian
# packages and checks them, and the project is built once more as another project would add it.
# Exits non-zero when any build or check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test package
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure --timeout 300
}

run_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
bash tests/whole/run-whole.sh build-test
bash tests/guest/run-stage.sh build-test
rm -f build-test/qvt-n2_*.deb build-test/qvt-n2-poll_*.deb
cmake --build build-test --target package
bash tests/install/check-package.sh build-test/qvt-n2-poll_*.deb build-test/qvt-n2_*.deb
bash tests/install/check-cmake-project.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQVT_SANITIZE=ON
