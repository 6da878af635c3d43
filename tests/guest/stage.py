"""The guest stage: boots the guest once and runs each suite in it, in name order.

Usage: stage.py BUILD_DIR [SUITE.sh ...]   (all of suites/*.sh when none is named)

The whole stage runs a second time, once, only when QEMU itself died by a signal; a failed
suite is never run again.
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import time

from guestvm import HERE, Guest, GuestError

SUITE_TIMEOUT_S = 180


class QemuDied(Exception):
    pass


def suite_name(script):
    return os.path.splitext(os.path.basename(script))[0]


def show(path, last_lines=None):
    if os.path.exists(path):
        with open(path, errors="replace") as text:
            sys.stdout.writelines(text.readlines()[-last_lines if last_lines else 0:])


def run_once(build_dir, suites, kernel):
    """Runs every suite in one guest; returns the names of those that did not pass, or raises
    QemuDied."""
    run_dir = os.path.join(os.path.abspath(build_dir), "guest-stage")
    shutil.rmtree(run_dir, ignore_errors=True)
    guest = Guest(build_dir, run_dir, kernel)
    started = time.monotonic()
    passed = []
    running = None
    finished = False
    try:
        guest.boot()
        print(f"guest stage: guest up in {time.monotonic() - started:.1f} s "
              f"(kernel {guest.version})", flush=True)
        for script in suites:
            name = suite_name(script)
            running = name
            began = time.monotonic()
            status = guest.run_suite(name, script, SUITE_TIMEOUT_S)
            print(f"--- {name} (exit {status}, {time.monotonic() - began:.1f} s)")
            show(f"{run_dir}/{name}/output.log")
            sys.stdout.flush()
            running = None
            if status == 0:
                passed.append(name)
        finished = True
    except GuestError as error:
        died_by = guest.died_by_signal()
        guest.shutdown(clean=False)
        if died_by is not None:
            raise QemuDied(f"QEMU died by signal {died_by} ({error})") from error
        if running:
            print(f"--- {running} (did not end)")
            show(f"{run_dir}/{running}/output.log")
        print(f"guest stage: {error}; the end of the guest's console and QEMU's output follow")
        show(f"{run_dir}/console.log", last_lines=60)
        show(f"{run_dir}/qemu.log")
    finally:
        guest.shutdown(clean=finished)
    return [suite_name(s) for s in suites if suite_name(s) not in passed]


def main():
    # Ended from outside (a time-out of the caller): the guest is shut down on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    build_dir = sys.argv[1]
    suites = sys.argv[2:] or sorted(glob.glob(f"{HERE}/suites/*.sh"))
    started = time.monotonic()
    kernel = subprocess.run(["bash", f"{HERE}/guest-kernel.sh"], check=True,
                            stdout=subprocess.PIPE, text=True).stdout.strip()
    try:
        failed = run_once(build_dir, suites, kernel)
    except QemuDied as died:
        print(f"guest stage: {died}; running the whole stage once more", flush=True)
        try:
            failed = run_once(build_dir, suites, kernel)
        except QemuDied as again:
            print(f"guest stage: {again} again")
            failed = [suite_name(s) for s in suites]
    print(f"guest stage: {time.monotonic() - started:.0f} s; failed: {' '.join(failed) or 'none'}")
    print(f"guest: {len(suites) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
