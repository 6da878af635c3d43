#!/bin/bash
# The stage itself: the poller reads whole cycles through both real drivers, the frames the
# meter gets are byte for byte those of a pty run, the adapter goes and comes back when the host
# unplugs and plugs it, and QEMU's trace shows RTS, DTR and the data in order.
# shellcheck source=../guest-lib.sh
. "$QVT_GUEST_LIB"
poll=$QVT_BUILD/poll/qvt-n2-poll

# poll_three PORT NAME: three cycles, all whole.
poll_three() {
  "$poll" --port "$1" --address 1 --count 3 --output "$2.csv" 2>"$2.err" 3>&-
  local status=$?
  sed 's/^/     /' "$2.err"
  [ "$status" -eq 0 ] && grep -q 'cycles: 3 (3 whole, 0 failed)' "$2.err"
}

# in_order EVENTS PATTERN...: the events hold lines matching the patterns in this order.
in_order() {
  local events=$1
  shift
  awk -v patterns="$*" 'BEGIN { n = split(patterns, p, "|") } $0 ~ p[i + 1] { i++ }
                        END { exit i < n }' "$events"
}

# data_hex EVENTS: the bytes of the uart's data events, as the frames file writes them.
data_hex() { awk '$3 == "data" { for (i = 6; i <= NF; i++) printf "%s", $i }' "$1"; }
frames_hex() { tr -d ' \n' <"$1"; }
data_bytes() { awk '$3 == "data" { n += $4 } END { print n + 0 }' "$1"; }

sim_on_pty "$PWD/ref-line" ref.log --address 1
check "three whole cycles over a pty in the guest (the reference)" poll_three "$PWD/ref-line" ref
kill "$sim_pid" && wait "$sim_pid"
sim_requests ref.log >ref.frames
check "the reference holds 3 cycles of 37 requests" test "$(wc -l <ref.frames)" -eq 111
ref_bytes=$(($(frames_hex ref.frames | wc -c) / 2))

for line in usb uart; do
  if [ $line = usb ]; then device=/dev/ttyUSB0 log=$QVT_SIM_LOG_USB; else device=/dev/ttyS1 log=$QVT_SIM_LOG_UART; fi
  mark=$(trace_mark)
  check "three whole cycles on $device" poll_three $device $line
  check "$device: the meter got the reference's 111 frames byte for byte" \
    cmp -s ref.frames <(sim_requests "$log")
  serial_trace "$mark" >$line.events
  echo "     $line: $(wc -l <$line.events) events in QEMU's trace, the first ones:"
  head -n 8 $line.events | sed 's/^/       /'
  check "$line: QEMU's trace shows rts on, data, rts off in that order" \
    in_order $line.events "$line rts on|$line data|$line rts off"
  check "$line: QEMU's trace carries the reference's $ref_bytes bytes" \
    test "$(data_bytes $line.events)" -eq "$ref_bytes"
done
check "uart: the data in QEMU's trace is the reference's frames byte for byte" \
  test "$(data_hex uart.events)" = "$(frames_hex ref.frames)"

check "the adapter's by-id link is there" test -e "$QVT_ADAPTER_BYID"
check "the host unplugs the adapter" host unplug
start=$(now_ms)
check "the by-id link goes within 15 s" wait_gone "$QVT_ADAPTER_BYID" 15
check "ttyUSB0 goes within 15 s" wait_gone /dev/ttyUSB0 15
echo "     gone after $(($(now_ms) - start)) ms"
check "the host plugs the adapter in again" host plug
start=$(now_ms)
check "the by-id link is back within 15 s" wait_for "$QVT_ADAPTER_BYID" 15
echo "     back after $(($(now_ms) - start)) ms"
check "the host restarts the meter on the adapter's line" host sim usb --address 1
check "three whole cycles through the by-id link after the replug" \
  poll_three "$QVT_ADAPTER_BYID" replug
check "after the replug: the reference's frames byte for byte" \
  cmp -s ref.frames <(sim_requests "$QVT_SIM_LOG_USB")
finish
