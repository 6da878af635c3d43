#!/bin/bash
# The guest's init once the shared root is in place (/dev, /proc and /sys come mounted): mounts
# the rest of what programs expect, starts udev, then serves the host over the virtio-serial
# channel: "run NAME SCRIPT" runs one suite (its output into the run folder, the channel on fd 3
# for its requests to the host) and answers "exit STATUS"; "quit" powers the guest off.
run=$1
# shellcheck source=/dev/null
. "$run/guest.env"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
export QT_QPA_PLATFORM=offscreen

mkdir -p /dev/pts /dev/shm
ln -s /proc/self/fd /dev/fd
ln -s fd/0 /dev/stdin
ln -s fd/1 /dev/stdout
ln -s fd/2 /dev/stderr
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p /run/lock /run/udev
chmod 1777 /run/lock
hostname qvt-guest

/lib/systemd/systemd-udevd --daemon
udevadm trigger --type=subsystems --action=add
udevadm trigger --type=devices --action=add
udevadm settle --timeout=120
udevadm wait --timeout=60 /dev/virtio-ports/qvt.ctl

exec 3<>/dev/virtio-ports/qvt.ctl
echo "ready $(uname -r)" >&3
while read -r verb name script <&3; do
  case $verb in
    run)
      mkdir -p "$run/$name"
      (cd "$run/$name" && exec bash "$script") >"$run/$name/output.log" 2>&1
      echo "exit $?" >&3
      ;;
    quit) break ;;
    *) echo "agent: unknown command '$verb'" >&3 ;;
  esac
done
sync
/bin/busybox poweroff -f
