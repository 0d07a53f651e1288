#!/usr/bin/python3
"""A small STUN responder on UDP 127.0.0.1:PORT that muddles its answers.

  stun_responder.py PORT [--plain]   (PORT 0: any free port)

For each Binding Request it sends, in this order: a Binding Success Response to a transaction id
that was never sent, a Binding Error Response to the request's id, a success response with another
magic cookie, then the request's own success response twice. --plain sends the one success
response alone. Prints "ready PORT" once bound and runs until SIGTERM.
"""
import argparse
import os
import signal
import socket
import struct
import sys

COOKIE = 0x2112A442


def message(kind, txid, cookie=COOKIE):
    # One XOR-MAPPED-ADDRESS attribute (127.0.0.1:3478), as servers send it.
    port = 3478 ^ (COOKIE >> 16)
    address = 0x7F000001 ^ COOKIE
    attribute = struct.pack("!HHBBHI", 0x0020, 8, 0, 1, port, address)
    return struct.pack("!HHI", kind, len(attribute), cookie) + txid + attribute


def answers(request, plain):
    kind, length, cookie = struct.unpack("!HHI", request[:8])
    if len(request) < 20 or kind != 0x0001 or cookie != COOKIE:
        return []
    txid = request[8:20]
    genuine = message(0x0101, txid)
    if plain:
        return [genuine]
    return [message(0x0101, os.urandom(12)), message(0x0111, txid), message(0x0101, txid, 0x12345678),
            genuine, genuine]


def main():
    args = argparse.ArgumentParser(description=__doc__)
    args.add_argument("port", type=int)
    args.add_argument("--plain", action="store_true")
    a = args.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", a.port))
        print(f"ready {s.getsockname()[1]}", flush=True)
        while True:
            request, peer = s.recvfrom(2048)
            for datagram in answers(request, a.plain):
                s.sendto(datagram, peer)


main()
