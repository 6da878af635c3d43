#!/usr/bin/env bash
# Prints the folder of an unpacked Debian kernel for the guest (boot/vmlinuz-*, lib/modules/*),
# fetching it first when the cache does not hold it yet. The kernel is the one Debian's
# linux-image-amd64 stands for; it is unpacked into a cache outside the checkout and never
# installed on this machine.
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then
  default_cache=/var/cache/qvt-n2-guest
else
  default_cache=${XDG_CACHE_HOME:-$HOME/.cache}/qvt-n2-guest
fi
cache=${QVT_N2_GUEST_CACHE:-$default_cache}

kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1
}

package=$(kernel_package)
if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
  apt-get update >&2
  package=$(kernel_package)
fi
if [ -z "$package" ]; then
  echo "guest-kernel: apt knows no package behind linux-image-amd64 (run apt-get update)" >&2
  exit 1
fi

tree=$cache/$package
if [ ! -e "$tree/.complete" ]; then
  mkdir -p "$cache"
  download=$(mktemp -d "$cache/download.XXXXXX")
  trap 'rm -rf "$download"' EXIT
  # As root apt would hand the download to its sandbox user, who may not write here.
  fetch() { (cd "$download" && apt-get -q -o APT::Sandbox::User="$(id -un)" download "$package" >&2); }
  if ! fetch; then
    [ "$(id -u)" -eq 0 ] && apt-get update >&2 && fetch
  fi
  rm -rf "$tree"
  dpkg-deb -x "$download"/"$package"_*.deb "$download/tree"
  version=${package#linux-image-}
  depmod -b "$download/tree" "$version"
  touch "$download/tree/.complete"
  mv "$download/tree" "$tree"
  # Kernels that linux-image-amd64 no longer stands for are not used again.
  find "$cache" -mindepth 1 -maxdepth 1 -name 'linux-image-*' ! -name "$package" -exec rm -rf {} +
fi
echo "$tree"
