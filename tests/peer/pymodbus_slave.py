#!/usr/bin/python3
"""A pymodbus serial slave (RTU or ASCII) whose registers are the simulated unit's; with --tcp
the same over TCP on the loopback: the line's frames, or with --mbap Modbus TCP.

pymodbus receives, checks and frames; every read and write goes to `peer_unit --backend`
(started here), so the register contents, their side effects and the refusals are the unit's.
Runs with Debian's python3-pymodbus (3.0.0rc1).
"""

import argparse
import asyncio
import logging
import signal
import subprocess

from pymodbus.datastore import ModbusServerContext
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.interfaces import IModbusSlaveContext
from pymodbus.pdu import ExceptionResponse
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server import StartAsyncSerialServer, StartAsyncTcpServer

READ, WRITE, WRITE_SINGLE = 3, 16, 6


class LowerHexAsciiFramer(ModbusAsciiFramer):
    """ASCII frames with lower-case hex digits; ':' and CR LF as they are."""

    def buildPacket(self, message):
        return super().buildPacket(message).lower()


class Backend:
    """The unit behind `peer_unit --backend`: one hex line out, one hex line back."""

    def __init__(self, command):
        self.process = subprocess.Popen(
            command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def ask(self, message):
        """The unit's response message as bytes, or None when it stays silent."""
        self.process.stdin.write(" ".join(f"{b:02X}" for b in message) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the unit's backend has gone")
        line = line.strip()
        return bytes.fromhex(line) if line else None

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=2)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Outcome:
    """What the unit did with the request being served."""

    def __init__(self, answer):
        self.silent = answer is None
        self.exception = answer[2] if answer and len(answer) == 3 and answer[1] & 0x80 else 0
        self.answer = answer


class UnitContext(IModbusSlaveContext):
    """Holding registers, register N on the wire being the unit's register N.

    pymodbus asks validate() and then getValues() / setValues() for one request. A read goes
    to the unit once, in validate(), and getValues() hands out that answer: reading some
    registers moves the unit on (the log readout), so a second read would not be the same.
    A write goes to the unit in setValues(), where the values are known. What the unit
    answered is kept in `outcome` for the response hook to turn into its exception or its
    silence.
    """

    def __init__(self, backend, address):
        self.backend = backend
        self.address = address
        self.outcome = None
        self.values = None

    def reset(self):
        self.outcome = None
        self.values = None

    def take_outcome(self):
        outcome, self.outcome, self.values = self.outcome, None, None
        return outcome

    def _ask(self, function, data):
        self.outcome = Outcome(self.backend.ask(bytes([self.address, function]) + data))
        return self.outcome

    def validate(self, fx, address, count=1):
        if fx in (WRITE, WRITE_SINGLE):
            return True  # decided in setValues
        outcome = self._ask(fx, address.to_bytes(2, "big") + count.to_bytes(2, "big"))
        if outcome.silent or outcome.exception:
            return False
        answer = outcome.answer
        self.values = [int.from_bytes(answer[i:i + 2], "big") for i in range(3, len(answer) - 1, 2)]
        return True

    def getValues(self, fx, address, count=1):
        if fx == WRITE_SINGLE and self.values is None:
            return [0] * count  # the echo of a write the unit refused; replaced anyway
        return self.values[:count]

    def setValues(self, fx, address, values):
        data = address.to_bytes(2, "big")
        if fx == WRITE_SINGLE:
            data += values[0].to_bytes(2, "big")
        else:
            data += len(values).to_bytes(2, "big") + bytes([2 * len(values)])
            data += b"".join(v.to_bytes(2, "big") for v in values)
        self._ask(fx, data)
        self.values = list(values)


def make_response_hook(context, backend):
    def hook(response):
        outcome = context.take_outcome()
        function = response.function_code & 0x7F
        if outcome is None and function not in (READ, WRITE):
            # A function pymodbus serves without the datastore: the unit decides.
            outcome = Outcome(backend.ask(bytes([context.address, function])))
        if outcome is None:
            return response, False  # pymodbus' own refusal of a malformed read or write
        if outcome.silent:
            return b"", True  # nothing goes out
        if outcome.exception:
            refusal = ExceptionResponse(function, outcome.exception)
            refusal.transaction_id = response.transaction_id
            refusal.unit_id = response.unit_id
            return refusal, False
        return response, False

    return hook


async def serve(args):
    # The unit's own address, mode and speed registers say what this slave does.
    command = [args.unit, "--backend", "--address", str(args.address), "--baud", str(args.baud)]
    command += ["--ascii"] if args.ascii else []
    backend = Backend(command + args.unit_args)
    context = UnitContext(backend, args.address)
    if args.lower_hex:
        framer = LowerHexAsciiFramer
    elif args.ascii:
        framer = ModbusAsciiFramer
    else:
        framer = ModbusRtuFramer
    common = dict(
        context=ModbusServerContext(slaves={args.address: context}, single=False),
        ignore_missing_slaves=True,
        response_manipulator=make_response_hook(context, backend),
        defer_start=True,
    )
    if args.tcp:
        # A serial server's raw port (the frames as on the line) or, with --mbap, a Modbus
        # TCP server; on the loopback only.
        server = await StartAsyncTcpServer(
            framer=ModbusSocketFramer if args.mbap else framer,
            address=("127.0.0.1", args.tcp), **common)
    else:
        server = await StartAsyncSerialServer(
            framer=framer, port=args.port, baudrate=args.baud, bytesize=8, parity="N",
            stopbits=1, **common)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    if args.tcp:
        serving = asyncio.create_task(server.serve_forever())
        await stop.wait()
        serving.cancel()
    else:
        await server.start()
        if server.transport is None:
            backend.close()
            raise SystemExit(f"pymodbus_slave: unable to open {args.port}")
        await stop.wait()
    await server.shutdown()
    backend.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", help="serial device to serve")
    parser.add_argument("--tcp", type=int, help="serve TCP on this loopback port instead")
    parser.add_argument("--mbap", action="store_true",
                        help="with --tcp: Modbus TCP (MBAP header) instead of the line's frames")
    parser.add_argument("--unit", required=True, help="path of peer_unit")
    parser.add_argument("--address", type=int, default=1, help="slave address (default 1)")
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--ascii", action="store_true", help="Modbus ASCII instead of RTU")
    parser.add_argument("--lower-hex", action="store_true",
                        help="ASCII frames sent with lower-case hex digits (implies --ascii)")
    parser.add_argument("--verbose", action="store_true", help="pymodbus' own log on stderr")
    parser.add_argument("unit_args", nargs="*",
                        help="after --: more options for peer_unit (--model, --serial, --logger, --still)")
    args = parser.parse_args()
    args.ascii = args.ascii or args.lower_hex

    # pymodbus configures the root logger when imported and reports every exception answer
    # as an error: those are ordinary answers here.
    logging.getLogger().setLevel(logging.DEBUG if args.verbose else logging.CRITICAL)
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
