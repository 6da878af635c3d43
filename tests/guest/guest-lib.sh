# Sourced by the guest suites (bash, in the guest, working folder $QVT_RUN/<suite>): checks,
# requests to the host, waits for devices and the decoded QEMU trace. guest.env gives the
# paths: QVT_BUILD, QVT_RUN, QVT_TRACE, QVT_ADAPTER_BYID, QVT_SIM_LOG_USB, QVT_SIM_LOG_UART.
# Fd 3 is the channel to the host: close it (3>&-) for programs left running in the background.

checks=0
failures=0

# check DESCRIPTION COMMAND...: runs the command, says "ok" or "FAIL" and counts failures.
check() {
  local description=$1
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "ok   $description"
  else
    echo "FAIL $description"
    failures=$((failures + 1))
  fi
}

# finish: the suite's exit status, non-zero when a check failed.
finish() {
  echo "$checks checks, $failures failed"
  [ "$failures" -eq 0 ]
}

# host ACTION [ARGS...]: asks the host for an action (unplug, plug, sim LINE OPTIONS...) and
# waits until it is done. Status 1, with the host's answer on standard error, when it failed.
host() {
  local reply
  echo "req $*" >&3
  IFS= read -r reply <&3 || { echo "host $*: the channel closed" >&2; return 1; }
  [ "${reply%% *}" = ok ] && return 0
  echo "host $*: $reply" >&2
  return 1
}

# wait_for PATH SECONDS / wait_gone PATH SECONDS: until udev has made / removed the device node
# or link, at most SECONDS; status 1 on time-out.
wait_for() { udevadm wait --timeout="$2" "$1" 2>/dev/null; }
wait_gone() { udevadm wait --removed --timeout="$2" "$1" 2>/dev/null; }

# wait_until SECONDS COMMAND...: until the command succeeds, at most SECONDS; status 1 on
# time-out. For what a program writes into the run folder, which is 9p and so without inotify:
# the command runs again every 50 ms.
wait_until() {
  local deadline=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# trace_mark: the QEMU trace's line count now; serial_trace MARK: the decoded events after it.
trace_mark() { wc -l <"$QVT_TRACE"; }
serial_trace() { /usr/bin/python3 "$QVT_GUEST_TOOLS/serial-trace.py" "$QVT_TRACE" --from-line "$1"; }

# sim_requests LOG: the frames a simulated meter's traffic log received, one a line, in hex.
sim_requests() { sed -n 's/^ *[0-9.]* RX //p' "$1"; }

# now_ms: milliseconds since the epoch, for timing waits.
now_ms() { date +%s%3N; }

# sim_on_pty LINK LOG [OPTIONS...]: starts a simulated meter on a pty in the guest, returns once
# it serves; its process id in sim_pid.
sim_on_pty() {
  local link=$1 log=$2 ready
  shift 2
  ready=$(mktemp -u) && mkfifo "$ready"
  "$QVT_BUILD/sim/n2-meter-sim" --link "$link" --log "$log" "$@" >"$ready" 3>&- &
  sim_pid=$!
  # Read-write, so that the open does not wait for the writer and the fifo stays readable.
  exec 4<>"$ready"
  rm "$ready"
  read -r _ <&4
}
