#!/bin/busybox sh
# The guest's first process: mounts the host's root (read-only, 9p) under a tmpfs overlay, the
# stage's run folder (read-write, 9p) at the same path as on the host and the guest kernel's
# modules, then hands over to the guest agent of that run.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# The console (hvc0) comes only with its module, and the initramfs has no /dev/console node
# (it is packed without root rights): the kernel's log carries what this prints to the console.
exec 0</dev/null 1>/dev/kmsg 2>&1

fail() {
  echo "initramfs: $*" >&2
  poweroff -f
}

for module in $(cat /modules.order); do
  insmod "/modules/$module" || fail "insmod $module"
done

run=$(sed -n 's/.*qvt\.run=\([^ ]*\).*/\1/p' /proc/cmdline)
[ -n "$run" ] || fail "no qvt.run= on the kernel command line"

mkdir -p /lower /upper /newroot
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /lower ||
  fail "mount of the host's root"
mount -t tmpfs -o mode=0755 upper /upper
mkdir -p /upper/data /upper/work
mount -t overlay -o lowerdir=/lower,upperdir=/upper/data,workdir=/upper/work overlay /newroot ||
  fail "overlay mount"
mkdir -p "/newroot$run"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 run "/newroot$run" ||
  fail "mount of the run folder"

. "/newroot$run/guest.env"
mkdir -p "/newroot/usr/lib/modules/$(uname -r)"
mount --bind "/newroot$QVT_GUEST_MODULES" "/newroot/usr/lib/modules/$(uname -r)" ||
  fail "bind mount of the modules"

for fs in /dev /proc /sys; do mount --move "$fs" "/newroot$fs"; done
exec switch_root /newroot /bin/bash "$QVT_GUEST_AGENT" "$run"
