#!/usr/bin/env python3
"""pymodbus's serial client as the master of one unit: each argument is one request, carried
out in order, and one line is printed for each answer.

  pymodbus_master.py PORT rtu|ascii read:REG:COUNT write:REG:V1,V2,... single:REG:V ...

A read prints its registers ("18 54919"), a write "written", an exception response
"exception N", no answer "no answer"."""
import sys

from pymodbus.client import ModbusSerialClient
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.pdu import ExceptionResponse


def answer_line(response):
    if isinstance(response, ExceptionResponse):
        return "exception %d" % response.exception_code
    if response is None or response.isError():
        return "no answer"
    if hasattr(response, "registers"):
        return " ".join(str(r) for r in response.registers)
    return "written"


def main():
    port, framing = sys.argv[1], sys.argv[2]
    framer = ModbusAsciiFramer if framing == "ascii" else ModbusRtuFramer
    client = ModbusSerialClient(port=port, framer=framer, baudrate=9600, timeout=1, retries=0)
    if not client.connect():
        print("cannot open " + port)
        return 1
    for request in sys.argv[3:]:
        kind, reg, rest = request.split(":")
        try:
            if kind == "read":
                response = client.read_holding_registers(int(reg), int(rest), slave=1)
            elif kind == "write":
                values = [int(v) for v in rest.split(",")]
                response = client.write_registers(int(reg), values, slave=1)
            else:
                response = client.write_register(int(reg), int(rest), slave=1)
        except Exception:  # a framing the client could not make sense of
            response = None
        print(answer_line(response))
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
