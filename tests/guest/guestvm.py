"""The guest of the guest stage: boots it, talks to its agent and to QEMU, and serves the
simulated meters on the host ends of its two serial lines.

The guest sees the host's root read-only, the run folder read-write at the same path, an FTDI
adapter (usb-serial on xhci, /dev/ttyUSB0) and a 16550 UART at COM2's address (/dev/ttyS1).
Each line's QEMU end is a pty whose slave the simulator opens with --device.
"""

import ctypes
import json
import os
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ADAPTER_SERIAL = "QVTN2GUEST1"
ADAPTER_BYID = f"/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_{ADAPTER_SERIAL}-if00-port0"
ADAPTER_PROPERTIES = {"driver": "usb-serial", "id": "adapter", "bus": "xhci.0",
                      "chardev": "usbline", "serial": ADAPTER_SERIAL, "always-plugged": True}
# Every modem-control request and every byte on both lines, in the order QEMU saw them.
TRACE_EVENTS = ["usb_serial_*", "usb_xhci_xfer_start", "usb_xhci_xfer_success",
                "serial_write", "serial_update_parameters"]
# What the initramfs needs to reach the shared root and the console; udev loads the rest.
INITRAMFS_MODULES = ["virtio_pci", "9pnet_virtio", "9p", "overlay", "virtio_console"]
SIM_DEFAULT_ARGS = ["--address", "1"]
BOOT_TIMEOUT_S = 180
QMP_TIMEOUT_S = 30
UNPLUG_TIMEOUT_S = 30


class GuestError(Exception):
    pass


def end_with_stage():
    """Makes the child being started get SIGKILL when the stage ends, however it ends."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None).prctl(pr_set_pdeathsig, signal.SIGKILL)


class LineChannel:
    """A stream socket read line by line, each read bounded by a time-out."""

    def __init__(self, sock, what):
        self.sock = sock
        self.what = what
        self.pending = b""

    def read_line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise GuestError(f"{self.what}: nothing within {timeout:.0f} s")
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                raise GuestError(f"{self.what}: closed")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode(errors="replace")

    def send_line(self, text):
        self.sock.sendall(text.encode() + b"\n")


def accept_one(listener, what, timeout, process):
    """Accepts QEMU's connection, failing early when QEMU has ended instead."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        listener.settimeout(0.5)
        try:
            sock, _ = listener.accept()
            return LineChannel(sock, what)
        except socket.timeout:
            if process.poll() is not None:
                break
    raise GuestError(f"QEMU did not connect its {what}")


class Qmp:
    def __init__(self, channel):
        self.channel = channel
        self.events = []
        json.loads(channel.read_line(QMP_TIMEOUT_S))   # the greeting
        self.execute("qmp_capabilities")

    def _next(self, timeout):
        message = json.loads(self.channel.read_line(timeout))
        if "event" in message:
            self.events.append(message)
        return message

    def execute(self, command, **arguments):
        self.channel.send_line(json.dumps({"execute": command, "arguments": arguments}))
        while True:
            message = self._next(QMP_TIMEOUT_S)
            if "return" in message:
                return message["return"]
            if "error" in message:
                raise GuestError(f"QMP {command}: {message['error'].get('desc')}")

    def wait_event(self, name, timeout, matches=lambda data: True):
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events:
                if event["event"] == name and matches(event.get("data", {})):
                    self.events.remove(event)
                    return event
            left = deadline - time.monotonic()
            if left <= 0:
                raise GuestError(f"no QMP event {name} within {timeout} s")
            self._next(left)


class Simulator:
    """n2-meter-sim serving one QEMU line through its pty slave."""

    def __init__(self, program, device, log, args):
        errors = f"{os.path.splitext(log)[0]}.err"
        self.process = subprocess.Popen(
            [program, "--device", device, "--log", log, *args],
            stdout=subprocess.PIPE, stderr=open(errors, "w"), text=True,
            preexec_fn=end_with_stage)
        # Its first line says it serves.
        if not self.process.stdout.readline():
            self.process.wait()
            with open(errors) as text:
                raise GuestError(f"n2-meter-sim on {device} did not start: {text.read().strip()}")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Guest:
    def __init__(self, build_dir, run_dir, kernel_tree):
        self.build_dir = os.path.abspath(build_dir)
        self.run_dir = os.path.abspath(run_dir)
        self.kernel_tree = kernel_tree
        self.version = next(n[len("vmlinuz-"):] for n in os.listdir(f"{kernel_tree}/boot")
                            if n.startswith("vmlinuz-"))
        self.trace = f"{self.run_dir}/qemu-trace.log"
        self.process = None
        self.qmp = None
        self.agent = None
        self.lines = {}        # "usb" / "uart": the pty slave QEMU's line ends in
        self.held = []         # descriptors that keep each pty slave open across simulator restarts
        self.sims = {}
        self.sockets = tempfile.TemporaryDirectory(prefix="qvt-guest-")
        self.actions = {"unplug": self.unplug, "plug": self.plug, "sim": self.restart_sim}

    # -- start and end --------------------------------------------------------------------

    def boot(self):
        os.makedirs(self.run_dir)
        self._write_env()
        initramfs = self._build_initramfs()
        listeners = {}
        for name in ("qmp", "ctl"):
            listeners[name] = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listeners[name].bind(f"{self.sockets.name}/{name}")
            listeners[name].listen(1)
        with open(f"{self.run_dir}/trace-events", "w") as events:
            events.write("\n".join(TRACE_EVENTS) + "\n")
        command = self._qemu_command(initramfs)
        with open(f"{self.run_dir}/qemu-command", "w") as record:
            record.write(shlex.join(command) + "\n")
        try:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                            stdout=open(f"{self.run_dir}/qemu.log", "w"),
                                            stderr=subprocess.STDOUT, preexec_fn=end_with_stage)
        except OSError as error:
            raise GuestError(f"QEMU does not start: {error}") from error
        self.qmp = Qmp(accept_one(listeners["qmp"], "QMP", QMP_TIMEOUT_S, self.process))
        self.agent = accept_one(listeners["ctl"], "agent channel", QMP_TIMEOUT_S, self.process)
        for listener in listeners.values():
            listener.close()
        for chardev in self.qmp.execute("query-chardev"):
            line = {"usbline": "usb", "uartline": "uart"}.get(chardev["label"])
            if line:
                self.lines[line] = chardev["filename"].removeprefix("pty:")
        for line, slave in self.lines.items():
            # QEMU drops what the guest sends while no one holds the slave, and notices a new
            # holder only on a one-second timer: holding it here bridges simulator restarts.
            self.held.append(os.open(slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))
            self.restart_sim(line, *SIM_DEFAULT_ARGS)
        self.qmp.execute("cont")
        ready = self.agent.read_line(BOOT_TIMEOUT_S).split()
        if ready[:1] != ["ready"]:
            raise GuestError(f"the agent said '{' '.join(ready)}' instead of ready")

    def shutdown(self, clean):
        """Powers the guest off through its agent when clean, else ends QEMU at once; then
        stops the simulated meters. Does nothing the second time."""
        if self.process and self.process.poll() is None:
            try:
                if not clean:
                    raise OSError
                self.agent.send_line("quit")
                self.process.wait(30)
            except (OSError, AttributeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        for sim in self.sims.values():
            sim.stop()
        self.sims.clear()
        for fd in self.held:
            os.close(fd)
        self.held.clear()
        self.sockets.cleanup()

    def died_by_signal(self, grace_s=5):
        """The signal QEMU died by, or None; waits up to grace_s for a QEMU on its way out
        (its sockets close just before it ends)."""
        if self.process is None:
            return None
        try:
            status = self.process.wait(grace_s)
        except subprocess.TimeoutExpired:
            return None
        return -status if status < 0 else None

    # -- suites ---------------------------------------------------------------------------

    def run_suite(self, name, script, timeout):
        """Runs a guest script, serving its requests; returns its exit status."""
        self.agent.send_line(f"run {name} {os.path.abspath(script)}")
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise GuestError(f"suite {name} did not end within {timeout} s")
            try:
                line = self.agent.read_line(left)
            except GuestError as error:
                raise GuestError(f"suite {name}: {error}") from error
            verb, _, rest = line.partition(" ")
            if verb == "exit":
                return int(rest)
            if verb == "req":
                self.agent.send_line(self._serve(rest))
            else:
                raise GuestError(f"the agent said '{line}'")

    def _serve(self, request):
        action, *args = shlex.split(request)
        if action not in self.actions:
            return f"err unknown action '{action}'"
        try:
            return f"ok {self.actions[action](*args) or ''}".rstrip()
        except (GuestError, TypeError, ValueError) as error:
            return f"err {action}: {error}"

    # -- host actions a guest script may ask for ------------------------------------------

    def unplug(self):
        """Pulls the adapter out; answers once QEMU has removed it."""
        self.qmp.execute("device_del", id="adapter")
        self.qmp.wait_event("DEVICE_DELETED", UNPLUG_TIMEOUT_S,
                            lambda data: data.get("device") == "adapter")

    def plug(self):
        """Plugs the adapter in again, with the same serial number and so the same by-id name."""
        self.qmp.execute("device_add", **ADAPTER_PROPERTIES)

    def restart_sim(self, line, *args):
        """Starts the simulated meter on a line ("usb" or "uart") with these options, replacing
        the one running there; its log starts anew."""
        if line not in self.lines:
            raise GuestError(f"no line '{line}' (usb, uart)")
        if line in self.sims:
            self.sims.pop(line).stop()
        self.sims[line] = Simulator(f"{self.build_dir}/sim/n2-meter-sim", self.lines[line],
                                    f"{self.run_dir}/sim-{line}.log", args)

    # -- what the guest boots -------------------------------------------------------------

    def _write_env(self):
        values = {
            "QVT_GUEST_MODULES": f"{self.kernel_tree}/lib/modules/{self.version}",
            "QVT_GUEST_AGENT": f"{HERE}/guest-agent.sh",
            "QVT_GUEST_LIB": f"{HERE}/guest-lib.sh",
            "QVT_GUEST_TOOLS": HERE,
            "QVT_BUILD": self.build_dir,
            "QVT_RUN": self.run_dir,
            "QVT_TRACE": self.trace,
            "QVT_ADAPTER_BYID": ADAPTER_BYID,
            "QVT_SIM_LOG_USB": f"{self.run_dir}/sim-usb.log",
            "QVT_SIM_LOG_UART": f"{self.run_dir}/sim-uart.log",
        }
        with open(f"{self.run_dir}/guest.env", "w") as env:
            for key, value in values.items():
                env.write(f"export {key}={shlex.quote(value)}\n")

    def _build_initramfs(self):
        out = f"{self.run_dir}/initramfs.gz"
        with tempfile.TemporaryDirectory(prefix="qvt-initramfs-") as root:
            for folder in ("bin", "dev", "proc", "sys", "modules"):
                os.mkdir(f"{root}/{folder}")
            shutil.copy("/bin/busybox", f"{root}/bin/busybox")
            shutil.copy(f"{HERE}/initramfs-init.sh", f"{root}/init")
            os.chmod(f"{root}/init", 0o755)
            order = []
            for module in INITRAMFS_MODULES:
                steps = subprocess.run(
                    [shutil.which("modprobe") or "/usr/sbin/modprobe", "-d", self.kernel_tree, "-S", self.version, "--show-depends",
                     module], check=True, capture_output=True, text=True).stdout.split("\n")
                for step in steps:
                    words = step.split()
                    if words[:1] == ["insmod"] and os.path.basename(words[1]) not in order:
                        shutil.copy(words[1], f"{root}/modules")
                        order.append(os.path.basename(words[1]))
            with open(f"{root}/modules.order", "w") as listing:
                listing.write("\n".join(order) + "\n")
            subprocess.run(f"find . | /bin/busybox cpio -o -H newc 2>/dev/null | gzip -1 > "
                           f"{shlex.quote(out)}", shell=True, check=True, cwd=root)
        return out

    def _qemu_command(self, initramfs):
        run = self.run_dir
        return [
            "qemu-system-x86_64", "-nodefaults", "-no-user-config", "-machine", "pc",
            "-accel", "tcg", "-smp", "1", "-m", "1024", "-display", "none", "-no-reboot", "-S",
            "-kernel", f"{self.kernel_tree}/boot/vmlinuz-{self.version}",
            "-initrd", initramfs,
            "-append", f"console=hvc0 printk.devkmsg=on panic=-1 qvt.run={run}",
            "-fsdev", "local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap",
            "-device", "virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot",
            "-fsdev", f"local,id=run,path={run},security_model=none,multidevs=remap",
            "-device", "virtio-9p-pci,fsdev=run,mount_tag=run",
            "-device", "virtio-serial-pci",
            "-chardev", f"file,id=console,path={run}/console.log",
            "-device", "virtconsole,chardev=console",
            "-chardev", f"socket,id=ctl,path={self.sockets.name}/ctl",
            "-device", "virtserialport,chardev=ctl,name=qvt.ctl",
            "-chardev", f"socket,id=qmp,path={self.sockets.name}/qmp",
            "-mon", "chardev=qmp,mode=control",
            "-chardev", "pty,id=usbline",
            "-device", "qemu-xhci,id=xhci",
            "-device", ",".join(f"{k}={'on' if v is True else v}"
                                for k, v in ADAPTER_PROPERTIES.items()),
            "-chardev", "pty,id=uartline",
            # COM2's address and interrupt, and no COM1: QEMU's serial trace does not say
            # which UART it comes from, so this one is alone.
            "-device", "isa-serial,chardev=uartline,index=1",
            "-msg", "timestamp=on",
            "-trace", f"events={run}/trace-events,file={self.trace}",
        ]
