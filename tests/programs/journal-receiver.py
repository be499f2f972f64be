#!/usr/bin/env python3
"""Stands in for the journal's socket in a test: receives native-protocol entries on a datagram
socket and writes each as one JSON object per line.

Usage: journal-receiver.py SOCKET OUTPUT
"""

import json
import os
import socket
import struct
import sys


def parse(datagram):
    entry = {}
    rest = datagram
    while rest:
        line, newline, after = rest.partition(b"\n")
        if b"=" in line:
            name, _, value = line.partition(b"=")
            entry[name.decode()] = value.decode(errors="replace")
            rest = after
        else:  # a name, a line break, a little-endian 64-bit length, the value, a line break
            (length,) = struct.unpack("<Q", after[:8])
            entry[line.decode()] = after[8:8 + length].decode(errors="replace")
            rest = after[8 + length + 1:]
        if not newline:
            break
    return entry


def main():
    path, output = sys.argv[1], sys.argv[2]
    if os.path.exists(path):
        os.unlink(path)
    receiver = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    receiver.bind(path)
    os.chmod(path, 0o666)
    with open(output, "a", encoding="utf-8") as out:
        while True:
            datagram = receiver.recv(1 << 20)
            out.write(json.dumps(parse(datagram)) + "\n")
            out.flush()


if __name__ == "__main__":
    main()
