#!/usr/bin/python3
"""A one-shot multicast DNS query for tests (no daemon needed): sends one
query per service type from an ephemeral port to 224.0.0.251:5353 out of the
interface holding ADDRESS, collects the unicast answers that carry the
query's ID for SECONDS, and prints what they list.

Run it in a host's namespace (run-in-network.sh, or ip netns exec):
    mdns-query.py --address 192.0.2.10 [--type _smb._tcp]... [--wait 1.5] [--dump]

Default types: _smb._tcp and _postgresql._tcp. Output, sorted and unique, one
line per instance with a PTR and an SRV:
    TYPE INSTANCE HOST PORT ADDRESS
(ADDRESS "-" without an A record for HOST; control characters and invalid
UTF-8 in names shown as \\xNN). Datagrams that are malformed, not responses,
or carry another ID count for nothing; --dump shows every datagram, record by
record, and why one was dropped. Exit 0 when some instance was listed.
Python 3 standard library only.
"""

import argparse
import random
import socket
import struct
import sys
import time

from peer_common import Malformed, read_name

TYPE_NAMES = {1: "A", 12: "PTR", 16: "TXT", 33: "SRV", 28: "AAAA", 47: "NSEC", 255: "ANY"}


def printable(raw):
    text = raw.decode("utf-8", "backslashreplace")
    return "".join(c if c.isprintable() else "\\x%02x" % ord(c) for c in text)


def show(labels):
    """A name for the eye: dots inside a label escaped."""
    return ".".join(printable(l).replace(".", "\\.") for l in labels)


def parse(data):
    """(id, flags, questions, [(section, owner, type, ttl, value)]) or Malformed."""
    if len(data) < 12:
        raise Malformed("shorter than a header")
    ident, flags, qd, an, ns, ar = struct.unpack(">6H", data[:12])
    offset = 12
    questions = []
    for _ in range(qd):
        labels, offset = read_name(data, offset)
        if offset + 4 > len(data):
            raise Malformed("question cut short")
        questions.append((labels, struct.unpack(">H", data[offset:offset + 2])[0]))
        offset += 4
    records = []
    for section, count in (("answer", an), ("authority", ns), ("additional", ar)):
        for _ in range(count):
            owner, offset = read_name(data, offset)
            if offset + 10 > len(data):
                raise Malformed(f"{section} record header cut short")
            rtype, _, ttl, length = struct.unpack(">HHIH", data[offset:offset + 10])
            offset += 10
            if offset + length > len(data):
                raise Malformed(f"{section} record data cut short ({length} bytes announced, "
                                f"{len(data) - offset} there)")
            rdata = data[offset:offset + length]
            if rtype == 12:
                value, end = read_name(data, offset)
                if end > offset + length:
                    raise Malformed("PTR target runs past its record")
            elif rtype == 33:
                if length < 7:
                    raise Malformed("SRV record too short")
                port = struct.unpack(">H", rdata[4:6])[0]
                target, end = read_name(data, offset + 6)
                if end > offset + length:
                    raise Malformed("SRV target runs past its record")
                value = (port, target)
            elif rtype == 1:
                if length != 4:
                    raise Malformed("A record not 4 bytes")
                value = socket.inet_ntoa(rdata)
            else:
                value = bytes(rdata)
            records.append((section, owner, rtype, ttl, value))
            offset += length
    return ident, flags, questions, records


def describe(section, owner, rtype, ttl, value):
    if rtype == 12:
        shown = show(value)
    elif rtype == 33:
        shown = f"port {value[0]} target {show(value[1])}"
    elif rtype == 1:
        shown = value
    else:
        shown = repr(value)
    return f"  {section}: {show(owner)} {TYPE_NAMES.get(rtype, rtype)} ttl {ttl} {shown}"


def lower(labels):
    return tuple(l.lower() for l in labels)


def main():
    parser = argparse.ArgumentParser(description="A one-shot multicast DNS query for tests.")
    parser.add_argument("--address", required=True, help="this host's IPv4 address to send from")
    parser.add_argument("--type", action="append", help="service type, e.g. _smb._tcp (repeatable)")
    parser.add_argument("--wait", type=float, default=1.5, help="seconds to collect answers (1.5)")
    parser.add_argument("--dump", action="store_true", help="print every datagram on stderr")
    args = parser.parse_args()
    types = args.type or ["_smb._tcp", "_postgresql._tcp"]

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.address))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    sock.bind((args.address, 0))
    queries = {}
    for stype in types:
        labels = tuple(l.encode() for l in (stype + ".local").split("."))
        ident = random.randint(1, 0xFFFF)
        while ident in queries:
            ident = random.randint(1, 0xFFFF)
        queries[ident] = labels
        query = struct.pack(">6H", ident, 0, 1, 0, 0, 0)
        query += b"".join(bytes([len(l)]) + l for l in labels) + b"\0" + struct.pack(">HH", 12, 1)
        sock.sendto(query, ("224.0.0.251", 5353))
        if args.dump:
            print(f"query id 0x{ident:04x} {show(labels)} PTR from {sock.getsockname()[0]}:"
                  f"{sock.getsockname()[1]}", file=sys.stderr)

    began = time.monotonic()
    records = {ident: [] for ident in queries}
    while True:
        left = args.wait - (time.monotonic() - began)
        if left <= 0:
            break
        sock.settimeout(left)
        try:
            data, source = sock.recvfrom(65536)
        except socket.timeout:
            break
        ms = (time.monotonic() - began) * 1000
        head = f"{ms:.0f} ms: {len(data)} bytes from {source[0]}:{source[1]}"
        try:
            ident, flags, questions, found = parse(data)
        except Malformed as e:
            if args.dump:
                print(f"{head}: dropped, malformed: {e}", file=sys.stderr)
            continue
        why = ""
        if not flags & 0x8000:
            why = "not a response (QR clear)"
        elif ident not in queries:
            why = f"id 0x{ident:04x} is not one of ours"
        if args.dump:
            print(f"{head}: id 0x{ident:04x} flags 0x{flags:04x} {len(questions)} questions"
                  + (f": dropped, {why}" if why else ""), file=sys.stderr)
            for labels, qtype in questions:
                print(f"  question: {show(labels)} {TYPE_NAMES.get(qtype, qtype)}", file=sys.stderr)
            # A flood is summed up, not listed.
            for r in found[:16]:
                print(describe(*r), file=sys.stderr)
            if len(found) > 16:
                print(f"  ... {len(found) - 16} more records", file=sys.stderr)
        if not why:
            records[ident].append(found)

    lines = set()
    for ident, stype in queries.items():
        datagrams = records[ident]
        everything = [r for d in datagrams for r in d]
        addresses = {}
        for _, owner, rtype, _, value in everything:
            if rtype == 1:
                addresses.setdefault(lower(owner), value)
        srvs = {lower(owner): value for _, owner, rtype, _, value in everything if rtype == 33}
        for found in datagrams:
            for _, owner, rtype, _, value in found:
                if rtype != 12 or lower(owner) != lower(stype) or len(value) != len(stype) + 1:
                    continue
                if lower(value[1:]) != lower(stype) or lower(value) not in srvs:
                    continue
                port, host = srvs[lower(value)]
                kind = ".".join(l.decode("ascii", "backslashreplace") for l in stype[:-1])
                lines.add(f"{kind} {printable(value[0])} {show(host).lower()} {port} "
                          f"{addresses.get(lower(host), '-')}")
    for line in sorted(lines):
        print(line)
    return 0 if lines else 1


if __name__ == "__main__":
    sys.exit(main())
