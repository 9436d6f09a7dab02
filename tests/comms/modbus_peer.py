"""Modbus peers for the link tests, played by pymodbus.

  modbus_peer.py tcp-server PORT     serves registers 0..199 (register i holds 1000 + i)
  modbus_peer.py rtu-server PTY      the same as unit 1 over RTU at 9600 8N1 (pseudo-terminals take no parity)
  modbus_peer.py tcp-client PORT     writes 11, 22, 33 at 10 and reads 0..12 back, twice over
                                     two connections; prints the registers
  modbus_peer.py rtu-client PTY      writes 77 at 5 on unit 1, reads 0..7 back; prints them
"""
import logging
import sys

logging.disable(logging.CRITICAL)

from pymodbus.client import ModbusSerialClient, ModbusTcpClient  # noqa: E402
from pymodbus.datastore import (  # noqa: E402
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402
from pymodbus.server import StartSerialServer, StartTcpServer  # noqa: E402


def context():
    block = ModbusSequentialDataBlock(0, [1000 + i for i in range(200)])
    slave = ModbusSlaveContext(hr=block, ir=block, zero_mode=True)
    return ModbusServerContext(slaves=slave, single=True)


def registers(answer):
    if answer.isError():
        return "error " + str(answer)
    return " ".join(str(r) for r in answer.registers)


def main():
    mode, where = sys.argv[1], sys.argv[2]
    if mode == "tcp-server":
        StartTcpServer(context=context(), address=("127.0.0.1", int(where)),
                       allow_reuse_address=True)
    elif mode == "rtu-server":
        StartSerialServer(context=context(), framer=ModbusRtuFramer, port=where,
                          baudrate=9600, parity="N", timeout=0.1)
    elif mode == "tcp-client":
        first = ModbusTcpClient("127.0.0.1", port=int(where), timeout=3)
        second = ModbusTcpClient("127.0.0.1", port=int(where), timeout=3)
        if not first.connect() or not second.connect():
            print("no connection")
            return 1
        first.write_registers(10, [11, 22, 33], slave=1)
        print(registers(second.read_holding_registers(0, 13, slave=1)))
        second.write_register(12, 44, slave=7)
        print(registers(first.read_input_registers(10, 3, slave=1)))
        first.close()
        second.close()
    elif mode == "rtu-client":
        client = ModbusSerialClient(where, baudrate=9600, parity="N", timeout=2)
        if not client.connect():
            print("no connection")
            return 1
        client.write_register(5, 77, slave=1)
        print(registers(client.read_holding_registers(0, 8, slave=1)))
        client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
