#!/usr/bin/python3
"""Reads QEMU's trace of the guest stage and prints what the guest did to its two serial lines,
one event a line, in order:

    TIME LINE rts on|rts off|dtr on|dtr off
    TIME LINE data N bytes [HEX ...]      (bytes the guest sent; their values on the uart only)
    TIME usb latency N ms | usb purge rx|tx|rx+tx | usb baud N | usb reset
    TIME uart params BAUD PARITY DATA STOP   (when they change)

TIME is the host's clock in seconds; LINE is usb (the FTDI adapter, ttyUSB0) or uart (the 16550,
ttyS1).

Usage: serial-trace.py TRACE [--from-line N]   (N: the trace's line count at a mark)
"""

import re
import sys

ENTRY = re.compile(r"^\d+@(?P<time>\d+\.\d+):(?P<event>\w+) (?P<text>.*)$")
FTDI_RESET, FTDI_MODEM_CTRL, FTDI_LATENCY = 0x4000, 0x4001, 0x4009
FTDI_PURGES = {1: "rx", 2: "tx", 3: "rx+tx"}
XHCI_BULK_OUT_EPID = 4   # the adapter's endpoint 2 OUT, as xhci numbers it
UART_THR, UART_LCR, UART_MCR = 0, 3, 4
LCR_DLAB, MCR_DTR, MCR_RTS = 0x80, 0x01, 0x02


def numbers(text):
    return [int(n, 0) for n in re.findall(r"0x[0-9a-f]+|\d+", text)]


def ftdi_control(value):
    """The line changes one FTDI modem-control request makes: the high byte masks the low."""
    changes = []
    for name, bit in (("dtr", 0x01), ("rts", 0x02)):
        if value & (bit << 8):
            changes.append(f"{name} {'on' if value & bit else 'off'}")
    return changes


class Decoder:
    def __init__(self):
        self.out_transfers = set()
        self.lcr = 0
        self.mcr = None
        self.params = None
        self.uart_data = []
        self.uart_data_time = None

    def flush_uart_data(self):
        if self.uart_data:
            hexes = " ".join(f"{b:02X}" for b in self.uart_data)
            yield f"{self.uart_data_time} uart data {len(self.uart_data)} bytes {hexes}"
            self.uart_data = []

    def uart_write(self, time, address, value):
        if address == UART_THR and not self.lcr & LCR_DLAB:
            if not self.uart_data:
                self.uart_data_time = time
            self.uart_data.append(value)
            return
        yield from self.flush_uart_data()
        if address == UART_LCR:
            self.lcr = value
        elif address == UART_MCR:
            for name, bit in (("dtr", MCR_DTR), ("rts", MCR_RTS)):
                if self.mcr is None or (self.mcr ^ value) & bit:
                    yield f"{time} uart {name} {'on' if value & bit else 'off'}"
            self.mcr = value

    def usb_control(self, time, request, value):
        if request == FTDI_MODEM_CTRL:
            for change in ftdi_control(value):
                yield f"{time} usb {change}"
        elif request == FTDI_LATENCY:
            yield f"{time} usb latency {value} ms"
        elif request == FTDI_RESET and value in FTDI_PURGES:
            yield f"{time} usb purge {FTDI_PURGES[value]}"

    def entry(self, time, event, text):
        if event == "serial_write":
            address, value = numbers(text)
            yield from self.uart_write(time, address, value)
            return
        yield from self.flush_uart_data()
        if event == "serial_update_parameters":
            fields = dict(re.findall(r"(\w+)=(\S+)", text))
            params = (f"{fields['baudrate']} {fields['parity'].strip(chr(39))} {fields['data']} "
                      f"{fields['stop']}")
            # The driver writes the same settings many times over while it opens the port.
            if params != self.params:
                yield f"{time} uart params {params}"
            self.params = params
        elif event == "usb_serial_handle_control":
            _, _, request, value = numbers(text)
            yield from self.usb_control(time, request, value)
        elif event == "usb_serial_set_baud":
            yield f"{time} usb baud {numbers(text)[-1]}"
        elif event == "usb_serial_reset":
            yield f"{time} usb reset"
        elif event == "usb_xhci_xfer_start":
            transfer, fields = text.split(":", 1)
            _, epid, _ = numbers(fields)
            if epid == XHCI_BULK_OUT_EPID:
                self.out_transfers.add(transfer)
        elif event == "usb_xhci_xfer_success":
            transfer, fields = text.split(":", 1)
            if transfer in self.out_transfers:
                self.out_transfers.discard(transfer)
                yield f"{time} usb data {numbers(fields)[0]} bytes"


def decode(lines):
    decoder = Decoder()
    for line in lines:
        match = ENTRY.match(line.rstrip("\n"))
        if match:
            yield from decoder.entry(match["time"], match["event"], match["text"])
    yield from decoder.flush_uart_data()


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--from-line"):
        sys.exit(__doc__.strip().splitlines()[-1])
    first = int(argv[3]) if len(argv) == 4 else 0
    with open(argv[1], errors="replace") as trace:
        lines = trace.readlines()[first:]
    for event in decode(lines):
        print(event)


if __name__ == "__main__":
    main(sys.argv)
