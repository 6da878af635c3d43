#!/bin/bash
# The serial port on the real drivers: RTS drops at the open before any setting changes, stays
# down until the first frame and is up only around each send; the low-latency flag is set
# while the port is open and put back after; another program holding the adapter (a flock, a
# flock and the exclusive mode, a UUCP lock file) is never touched; the poller follows its
# adapter through unplug and replug, under another kernel name too, and reads an adapter
# plugged in only after it started.
# shellcheck source=../guest-lib.sh
. "$QVT_GUEST_LIB"
poll=$QVT_BUILD/poll/qvt-n2-poll
holder=$QVT_BUILD/tests/support/port_holder
latency=/sys/bus/usb-serial/devices/ttyUSB0/latency_timer
byid=$QVT_ADAPTER_BYID

# rts_around_sends EVENTS LINE: from the driver's raise at the open, RTS (and DTR) drop before
# any setting changes; RTS stays down until the first frame and is up only around each frame.
rts_around_sends() {
  local wrong
  wrong=$(awk -v line="$2" '
    $2 != line { next }
    $3 == "rts" && $4 == "on" {
      if (state == 0) state = 1
      else if (state == 2) { if (up) bad = bad "RTS raised twice; "; up = 1; sent = 0 }
      next }
    $3 == "rts" && $4 == "off" {
      if (state == 1) state = 2
      else if (state == 2 && up) { if (!sent) bad = bad "RTS up without a frame; "; up = 0 }
      next }
    $3 == "dtr" && $4 == "on" && state == 2 { bad = bad "DTR raised; " }
    $3 == "data" { if (state != 2 || !up) bad = bad "data with RTS down; "; sent = 1; frames++ }
    $3 ~ /^(baud|params|latency|purge)$/ && state == 1 { bad = bad "a setting before RTS dropped (" $3 "); " }
    END {
      if (state != 2) bad = bad "no open seen; "
      if (up) bad = bad "RTS left up; "
      if (!frames) bad = bad "no frame; "
      printf "%s", bad }' "$1")
  [ -z "$wrong" ] || echo "     $2: $wrong"
  [ -z "$wrong" ]
}

# The serial flags of a tty (TIOCGSERIAL), in hex; opening it moves its lines, so only while
# nothing else uses it.
serial_flags() {
  python3 -c 'import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
info = bytearray(72)
fcntl.ioctl(fd, 0x541E, info)
print(hex(struct.unpack_from("i", info, 16)[0]))' "$1"
}

# whole_records CSV: the records whose cycle was whole (their starts field filled).
whole_records() {
  [ -f "$1" ] || { echo 0; return; }
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "starts") column = i; next }
           column && $column != "" { n++ } END { print n + 0 }' "$1"
}
more_whole_records() { [ "$(whole_records "$1")" -gt "$2" ]; }

for line in usb uart; do
  if [ $line = usb ]; then device=/dev/ttyUSB0; else device=/dev/ttyS1; fi
  flags=$(serial_flags $device)
  mark=$(trace_mark)
  "$poll" --port $device --address 1 --count 1 --output $line-open.csv 2>$line-open.err 3>&-
  serial_trace "$mark" >$line-open.events
  check "$device: RTS and DTR drop before any setting, RTS up only around each frame" \
    rts_around_sends $line-open.events $line
  check "$device: the serial flags the port had before are back after ($flags)" \
    test "$(serial_flags $device)" = "$flags"
done

before=$(cat $latency)
"$poll" --port /dev/ttyUSB0 --address 1 --output latency.csv 2>latency.err 3>&- &
poller=$!
check "a whole cycle on ttyUSB0" wait_until 10 more_whole_records latency.csv 0
check "ttyUSB0: the latency timer is 1 ms while the port is open (it was $before)" test "$(cat $latency)" = 1
kill -TERM $poller && wait $poller
check "ttyUSB0: the latency timer is back to $before after the close" test "$(cat $latency)" = "$before"
check "no lock file is left" test -z "$(ls /var/lock/LCK..* 2>/dev/null)"

# Another program holds the adapter at 115200 with RTS and DTR up, and samples them every
# millisecond; the poller, until stopped, tries the port at start and once a second for 2.5 s.
holder_case=0
held_untouched() {
  holder_case=$((holder_case + 1))
  local name=held$holder_case
  "$holder" /dev/ttyUSB0 "$@" >$name.holder 2>&1 3>&- &
  local holding=$!
  wait_until 10 grep -q '^holding' $name.holder || return 1
  local mark; mark=$(trace_mark)
  "$poll" --port /dev/ttyUSB0 --address 1 --output $name.csv 2>$name.err 3>&- &
  local poller=$!
  sleep 2.5   # the poller's retries: the time is the test
  kill -TERM $poller && wait $poller
  serial_trace "$mark" | grep ' usb ' >$name.events
  kill -TERM $holding && wait $holding
  sed 's/^/     /' $name.err $name.holder
  local ok=0
  grep -q "in use. Process $(sed -n 's/^holding \([0-9]*\).*/\1/p' $name.holder) (port_holder) holds" $name.err || ok=1
  [ ! -s $name.events ] || { echo "     the adapter saw:"; sed 's/^/       /' $name.events; ok=1; }
  grep -q '^changes 0$' $name.holder || ok=1
  return $ok
}
check "a holder with a flock: never touched, named" held_untouched --flock
check "a holder with a flock and the exclusive mode: never touched, named" held_untouched --flock --exclusive
check "a holder with a UUCP lock file: never touched, named" held_untouched --lock-file
check "the UUCP lock file stayed while its program lived" grep -q '^lock-file present$' held3.holder

# The poller reads through the by-id link while the adapter is unplugged and plugged in again.
# The meter goes offline while its adapter is out; --retry 0.5 has it tried twice a second (the
# default, 30 s, would hide when the port is back).
"$poll" --port "$byid" --address 1 --retry 0.5 --output replug.csv 2>replug.err 3>&- &
poller=$!
check "a whole cycle through the by-id link" wait_until 10 more_whole_records replug.csv 0
for cycle in 1 2 3; do
  check "replug $cycle: the host unplugs the adapter" host unplug
  check "replug $cycle: the by-id link goes" wait_gone "$byid" 15
  check "replug $cycle: ttyUSB0 goes" wait_gone /dev/ttyUSB0 15
  whole=$(whole_records replug.csv)
  check "replug $cycle: the host plugs it in again" host plug
  check "replug $cycle: the by-id link is back" wait_for "$byid" 15
  back=$(now_ms)
  check "replug $cycle: the host restarts the meter on the adapter's line" host sim usb --address 1
  check "replug $cycle: a whole cycle again within 2 s of the link's return" \
    wait_until 2 more_whole_records replug.csv "$whole"
  echo "     whole again after $(($(now_ms) - back)) ms"
done
kill -TERM $poller
wait $poller
check "the poller ended with status 0 after the replugs" test $? -eq 0
check "no lock file is left after the replugs" test -z "$(ls /var/lock/LCK..* 2>/dev/null)"

# --port /dev/ttyUSB0, and the adapter comes back as ttyUSB1 because another program still
# holds the old ttyUSB0: the poller finds it through its by-id name, which carries the serial
# number QEMU gives the adapter.
"$poll" --port /dev/ttyUSB0 --address 1 --retry 0.5 --output renamed.csv 2>renamed.err 3>&- &
poller=$!
check "a whole cycle on /dev/ttyUSB0" wait_until 10 more_whole_records renamed.csv 0
exec 5<>/dev/ttyUSB0
check "the host unplugs the adapter" host unplug
check "the by-id link goes" wait_gone "$byid" 15
check "the host plugs it in again" host plug
check "it is back as ttyUSB1" wait_for /dev/ttyUSB1 15
exec 5>&-
check "the host restarts the meter on the adapter's line" host sim usb --address 1
whole=$(whole_records renamed.csv)
check "a whole cycle again on the adapter under its new name" wait_until 10 more_whole_records renamed.csv "$whole"
kill -TERM $poller && wait $poller
sed 's/^/     /' renamed.err
check "the poller said where COM1 went" \
  grep -qF "qvt-n2-poll: COM1 is now $byid; it was /dev/ttyUSB0." renamed.err

# An adapter plugged in only after the poller started: COM1 is /dev/ttyS0 then, a port the
# kernel lists with no UART behind it; once the adapter is there, COM1 is the adapter.
check "the host unplugs the adapter" host unplug
check "the by-id link goes" wait_gone "$byid" 15
"$poll" --port COM1 --address 1 --output late.csv 2>late.err 3>&- &
poller=$!
check "the poller says once why it cannot read yet" wait_until 10 grep -q 'COM1 (/dev/ttyS0): not found' late.err
check "the host plugs the adapter in" host plug
check "the by-id link is there" wait_for "$byid" 15
check "the host restarts the meter on the adapter's line" host sim usb --address 1
check "a whole cycle through the adapter plugged in late" wait_until 10 more_whole_records late.csv 0
kill -TERM $poller
wait $poller
check "the poller ended with status 0" test $? -eq 0
sed 's/^/     /' late.err
check "it said why once and then where COM1 went" \
  test "$(grep -c 'not found' late.err)" -eq 1 -a "$(grep -cF "COM1 is now $byid; it was /dev/ttyS0." late.err)" -eq 1
finish
