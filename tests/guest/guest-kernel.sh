#!/usr/bin/env bash
# Prints the folder of an unpacked Debian kernel for the guest (boot/vmlinuz-*, lib/modules/*),
# fetching it first when the cache does not hold it yet. The kernel is the one Debian's
# linux-image-amd64 stands for; it is unpacked into a cache outside the checkout and never
# installed on this machine.
set -euo pipefail
export PATH=$PATH:/usr/sbin:/sbin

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

# download FOLDER: fetches the kernel package into FOLDER; status 1 when apt cannot.
download() {
  package=$(kernel_package)
  [ -n "$package" ] || return 1
  [ -e "$cache/$package/.complete" ] && return 0
  # As root apt would hand the download to its sandbox user, who may not write there.
  (cd "$1" && apt-get -q -o APT::Sandbox::User="$(id -un)" download "$package" >&2)
}

package=$(kernel_package)
if [ -z "$package" ] || [ ! -e "$cache/$package/.complete" ]; then
  mkdir -p "$cache"
  folder=$(mktemp -d "$cache/download.XXXXXX")
  trap 'rm -rf "$folder"' EXIT
  # Lists that are missing or name a kernel the archive no longer holds are refreshed once.
  if ! download "$folder" && ! { [ "$(id -u)" -eq 0 ] && apt-get update >&2 && download "$folder"; }; then
    echo "guest-kernel: cannot fetch the kernel behind linux-image-amd64 (${package:-no package known})" >&2
    exit 1
  fi
  if [ ! -e "$cache/$package/.complete" ]; then
    dpkg-deb -x "$folder"/"$package"_*.deb "$folder/tree"
    depmod -b "$folder/tree" "${package#linux-image-}"
    touch "$folder/tree/.complete"
    rm -rf "${cache:?}/$package"
    mv "$folder/tree" "$cache/$package"
  fi
  # Kernels that linux-image-amd64 no longer stands for are not used again.
  find "$cache" -mindepth 1 -maxdepth 1 -name 'linux-image-*' ! -name "$package" -exec rm -rf {} +
fi
echo "$cache/$package"
