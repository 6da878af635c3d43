#!/usr/bin/env bash
# The guest stage: runs the programs of a build inside a QEMU guest against its kernel's real
# serial drivers (tests/guest/README.md). Fails when the guest cannot run, unless
# QVT_N2_SKIP_GUEST gives the reason to skip it.
# Usage: bash tests/guest/run-stage.sh BUILD_DIR [SUITE.sh ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export PATH=$PATH:/usr/sbin:/sbin

if [ -n "${QVT_N2_SKIP_GUEST+set}" ]; then
  if [ -z "$QVT_N2_SKIP_GUEST" ]; then
    echo "guest stage: QVT_N2_SKIP_GUEST is set but gives no reason" >&2
    exit 2
  fi
  echo "guest stage SKIPPED: $QVT_N2_SKIP_GUEST"
  exit 0
fi
if [ $# -lt 1 ]; then
  echo "usage: bash tests/guest/run-stage.sh BUILD_DIR [SUITE.sh ...]" >&2
  exit 2
fi

for needed in "$1/poll/qvt-n2-poll" "$1/sim/n2-meter-sim" "$1/tests/support/port_holder" /bin/busybox /usr/bin/python3 \
  /lib/systemd/systemd-udevd /usr/bin/udevadm "$(command -v qemu-system-x86_64 || echo qemu-system-x86_64)" \
  "$(command -v modprobe || echo modprobe)"; do
  if [ ! -x "$needed" ]; then
    echo "guest stage: cannot run the guest: $needed is missing (bash scripts/install-deps.sh test" \
      "and a build); set QVT_N2_SKIP_GUEST to a reason to skip the stage" >&2
    exit 1
  fi
done
# -B: no bytecode cache in the source tree.
exec /usr/bin/python3 -B "$here/stage.py" "$@"
