#!/usr/bin/env bash
# Builds the two Debian packages of QVT_N2 in build-package/, without the tests: qvt-n2-poll (the
# poller, the simulated meter and the service) and qvt-n2 (the window, its desktop entry and icon).
# Install them with
#   sudo apt install ./build-package/qvt-n2-poll_*.deb ./build-package/qvt-n2_*.deb
# or, on a machine without a display, the first one alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh package
rm -f build-package/qvt-n2_*.deb build-package/qvt-n2-poll_*.deb
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build-package -j"$(nproc)" --target package
echo "package:" build-package/qvt-n2-poll_*.deb build-package/qvt-n2_*.deb
