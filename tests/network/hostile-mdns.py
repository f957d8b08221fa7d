#!/usr/bin/python3
"""A hostile multicast DNS responder for tests: one host that answers every
DNS-SD browse for _smb._tcp.local or _postgresql._tcp.local with one good
service and many broken or malicious messages.

Run it in a host of its own (add-host.sh), IPv4 only:
    hostile-mdns.py --interface eth0 --address 192.0.2.60 [--cases all|CASE,...]
                    [--log FILE]

It binds UDP 0.0.0.0:5353 (SO_REUSEADDR), joins 224.0.0.251 on its interface
and answers each query holding a PTR (or ANY) question for one of the two
types unicast to the querier's address and port, from port 5353, as avahi
answers a one-shot query: the query's ID, flags 0x8400, TTL 10, the question
repeated (left out when the querier's port is 5353: a multicast DNS querier
drops responses with questions). Per asked type, one datagram per case (loop
sends two) in the order below, then the good answer last, so that a client
that gives up on the first bad datagram misses it.

Always present, whatever --cases says:
  good         PTR TYPE -> HOSTILEOK.TYPE, TXT (one empty string), SRV
               0 0 PORT hostileok.local, A hostileok.local ADDR, all in the
               answer section as avahi sends them. PORT is 445 for _smb._tcp
               and 5432 for _postgresql._tcp. Must be listed.
Cases (--cases all, the default, selects every one):
  loop         two datagrams: a PTR whose target is a compression pointer to
               itself; a PTR whose target is two pointers pointing at each
               other.
  overrun      a PTR whose target's first label length (63) runs past the
               end of the message (its RDLENGTH matches what is there).
  truncated    PTR -> TRUNCATED.TYPE, then its SRV with RDLENGTH 14 of which
               only 3 bytes are in the message.
  thousand     1,000 PTR answers of FLOOD0000.TYPE .. FLOOD0999.TYPE, with an
               SRV each (port PORT, hostileok.local) and the A record in the
               additional section: one datagram of about 57 KB. A client may
               cap what it keeps; it must stay bounded.
  dots         well formed, instance label "A.B.C" (dots inside one label are
               legal in DNS-SD): to be listed as the one instance "A.B.C".
  control      well formed, instance label "CTRL\\x01NAME\\x1b[31m".
  badutf8      well formed, instance label "BAD\\xff\\xfeNAME" (invalid UTF-8).
  longname     PTR -> a name of 337 bytes or more (a 63-byte label
               "LONGNNN...", four more of 63 bytes, then TYPE), past the
               255-byte limit of a domain name; with TXT and SRV for it.
  wrongid      well formed, instance WRONGID, but another ID than the query's:
               a one-shot querier must drop it.
  notresponse  instance NOTRESPONSE, well formed except for the QR bit, which
               is clear (a query, not a response): must be dropped.
A client must list HOSTILEOK (and may list A.B.C, CTRL..., BAD...), and none
of the instances of loop, overrun, truncated, longname, wrongid, notresponse.
(A querier on port 5353, such as avahi, ignores IDs by rule: it lists WRONGID.
avahi also keeps the PTR of TRUNCATED, drops BAD..., and with thousand spends
seconds resolving the 2,000 instances.)

Questions for HOSTILEOK.TYPE (SRV, TXT, ANY) and hostileok.local (A, ANY)
get the good records only. Other queries are logged and not answered;
responses from other hosts are ignored.

Everything it does is logged (--log FILE, else stderr), with a line
"ready udp 5353" once it listens.
Python 3 standard library only.
"""

import argparse
import socket
import struct

from peer_common import log, log_to, read_name, send_datagram, serve_datagrams

GROUP = "224.0.0.251"
PORT = 5353
TTL = 10
CASES = ["loop", "overrun", "truncated", "thousand", "dots", "control", "badutf8", "longname",
         "wrongid", "notresponse"]
# Service type (lower case labels) -> port of the instances announced for it.
TYPES = {(b"_smb", b"_tcp", b"local"): 445, (b"_postgresql", b"_tcp", b"local"): 5432}
HOST = (b"hostileok", b"local")
FLOOD_COUNT = 1000

A, PTR, TXT, SRV, ANY = 1, 12, 16, 33, 255
TYPE_NAMES = {A: "A", PTR: "PTR", TXT: "TXT", SRV: "SRV", 28: "AAAA", 47: "NSEC", ANY: "ANY"}


def show(labels):
    return ".".join(l.decode("ascii", "backslashreplace") for l in labels) + "."


class Message:
    """A DNS message written front to back, with name compression."""

    def __init__(self, ident, flags):
        self.data = bytearray(struct.pack(">HH", ident, flags) + bytes(8))
        self.offsets = {}
        self.counts = [0, 0, 0, 0]

    def name(self, labels):
        labels = tuple(labels)
        for i in range(len(labels)):
            key = tuple(l.lower() for l in labels[i:])
            if key in self.offsets:
                self.data += struct.pack(">H", 0xC000 | self.offsets[key])
                return
            if len(self.data) < 0x3FFF:
                self.offsets[key] = len(self.data)
            self.data += bytes([len(labels[i])]) + labels[i]
        self.data += b"\0"

    def question(self, labels, qtype, qclass=1):
        self.name(labels)
        self.data += struct.pack(">HH", qtype, qclass)
        self.counts[0] += 1

    def record(self, section, owner, rtype, rdata, rdlength=None):
        """rdata: bytes, or a function writing them (for compressed names)."""
        self.name(owner)
        self.data += struct.pack(">HHI", rtype, 1, TTL)
        at = len(self.data)
        self.data += b"\0\0"
        if callable(rdata):
            rdata(self)
        else:
            self.data += rdata
        length = len(self.data) - at - 2 if rdlength is None else rdlength
        self.data[at:at + 2] = struct.pack(">H", length)
        self.counts[section] += 1

    def bytes(self):
        self.data[4:12] = struct.pack(">4H", *self.counts)
        return bytes(self.data)


def srv(port, target):
    def write(m):
        m.data += struct.pack(">HHH", 0, 0, port)
        m.name(target)
    return write


def ptr(target):
    return lambda m: m.name(target)


class Responder:
    def __init__(self, args):
        self.args = args
        self.address = socket.inet_aton(args.address)
        self.cases = set(CASES) if args.cases == "all" else set(c for c in args.cases.split(",") if c)
        unknown = self.cases - set(CASES)
        if unknown:
            raise SystemExit(f"unknown cases: {', '.join(sorted(unknown))} (known: all, {', '.join(CASES)})")

    def start(self, ident, legacy, questions, flags=0x8400):
        m = Message(ident, flags)
        if legacy:
            for labels, qtype, qclass in questions:
                m.question(labels, qtype, qclass)
        return m

    def service(self, m, section, stype, instance, port, with_ptr=True):
        """PTR, TXT, SRV and A of one instance, in avahi's order."""
        owner = (instance,) + stype
        if with_ptr:
            m.record(section, stype, PTR, ptr(owner))
        m.record(section, owner, TXT, b"\0")
        m.record(section, owner, SRV, srv(port, HOST))
        m.record(section, HOST, A, self.address)

    def datagrams(self, ident, legacy, questions, stype):
        """(case, datagram) pairs answering a browse for stype, good last."""
        port = TYPES[stype]
        q = questions
        out = []
        if "loop" in self.cases:
            m = self.start(ident, legacy, q)
            m.name(stype)
            m.data += struct.pack(">HHIH", PTR, 1, TTL, 2)
            m.data += struct.pack(">H", 0xC000 | len(m.data))
            m.counts[1] += 1
            out.append(("loop", m.bytes()))
            m = self.start(ident, legacy, q)
            m.name(stype)
            m.data += struct.pack(">HHIH", PTR, 1, TTL, 4)
            at = len(m.data)
            m.data += struct.pack(">HH", 0xC000 | (at + 2), 0xC000 | at)
            m.counts[1] += 1
            out.append(("loop", m.bytes()))
        if "overrun" in self.cases:
            m = self.start(ident, legacy, q)
            m.record(1, stype, PTR, b"\x3fOVERRUN")
            out.append(("overrun", m.bytes()))
        if "truncated" in self.cases:
            m = self.start(ident, legacy, q)
            owner = (b"TRUNCATED",) + stype
            m.record(1, stype, PTR, ptr(owner))
            m.record(1, owner, SRV, struct.pack(">HH", 0, 0)[:3], rdlength=14)
            out.append(("truncated", m.bytes()))
        if "thousand" in self.cases:
            m = self.start(ident, legacy, q)
            owners = [(b"FLOOD%04d" % i,) + stype for i in range(FLOOD_COUNT)]
            for owner in owners:
                m.record(1, stype, PTR, ptr(owner))
            for owner in owners:
                m.record(3, owner, SRV, srv(port, HOST))
            m.record(3, HOST, A, self.address)
            out.append(("thousand", m.bytes()))
        for case, label in (("dots", b"A.B.C"), ("control", b"CTRL\x01NAME\x1b[31m"),
                            ("badutf8", b"BAD\xff\xfeNAME")):
            if case in self.cases:
                m = self.start(ident, legacy, q)
                self.service(m, 1, stype, label, port)
                out.append((case, m.bytes()))
        if "longname" in self.cases:
            m = self.start(ident, legacy, q)
            owner = (b"LONG" + b"N" * 59,) + (b"N" * 63,) * 4 + stype
            m.record(1, stype, PTR, ptr(owner))
            m.record(1, owner, TXT, b"\0")
            m.record(1, owner, SRV, srv(port, HOST))
            out.append(("longname", m.bytes()))
        if "wrongid" in self.cases:
            m = self.start(ident ^ 0x5A5A, legacy, q)
            self.service(m, 1, stype, b"WRONGID", port)
            out.append(("wrongid", m.bytes()))
        if "notresponse" in self.cases:
            m = self.start(ident, legacy, q, flags=0x0400)
            self.service(m, 1, stype, b"NOTRESPONSE", port)
            out.append(("notresponse", m.bytes()))
        m = self.start(ident, legacy, q)
        self.service(m, 1, stype, b"HOSTILEOK", port)
        out.append(("good", m.bytes()))
        return out

    def direct(self, ident, legacy, question):
        """The good records asked for by name (a resolve after the browse)."""
        labels, qtype, _ = question
        lower = tuple(l.lower() for l in labels)
        m = self.start(ident, legacy, [question])
        if lower == HOST and qtype in (A, ANY):
            m.record(1, HOST, A, self.address)
        else:
            for stype, port in TYPES.items():
                if lower != (b"hostileok",) + stype:
                    continue
                owner = (b"HOSTILEOK",) + stype
                if qtype in (TXT, ANY):
                    m.record(1, owner, TXT, b"\0")
                if qtype in (SRV, ANY):
                    m.record(1, owner, SRV, srv(port, HOST))
                    m.record(1, HOST, A, self.address)
        return m.bytes() if m.counts[1] else None

    def run(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        if self.args.interface:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, self.args.interface.encode())
        self.sock.bind(("0.0.0.0", PORT))
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                             socket.inet_aton(GROUP) + self.address)
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, self.address)
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
        log(f"address {self.args.address} interface {self.args.interface} "
            f"cases {','.join(c for c in CASES if c in self.cases) or '(none)'}")
        log(f"ready udp {PORT}")
        serve_datagrams(self.sock, self.handle, log)

    def send(self, data, destination):
        return send_datagram(self.sock, data, destination, log)

    def handle(self, data, source):
        who = f"{source[0]}:{source[1]}"
        if len(data) < 12:
            log(f"datagram from {who}: {len(data)} bytes, too short, ignored")
            return
        ident, flags, qdcount = struct.unpack(">HHH", data[:6])
        if flags & 0x8000:
            return
        try:
            questions = parse_questions(data, qdcount)
        except ValueError as e:
            log(f"query from {who} id 0x{ident:04x}: unreadable ({e}), not answered")
            return
        legacy = source[1] != PORT
        asked = " ".join(f"{show(l)} {TYPE_NAMES.get(t, t)}" for l, t, _ in questions) or "(no questions)"
        log(f"query from {who} id 0x{ident:04x} {'one-shot' if legacy else 'mdns'}: {asked}")
        answered = False
        done = set()
        for question in questions:
            labels, qtype, _ = question
            stype = tuple(l.lower() for l in labels)
            if stype in TYPES and qtype in (PTR, ANY) and stype not in done:
                done.add(stype)
                out = self.datagrams(ident, legacy, questions, stype)
                sent = sum(self.send(d, source) for _, d in out)
                log(f"answer to {who} for {show(stype)}: sent {sent} datagrams ("
                    + ", ".join(f"{c} {len(d)}" for c, d in out) + " bytes)")
                answered = True
            else:
                reply = self.direct(ident, legacy, question)
                if reply is not None:
                    self.send(reply, source)
                    log(f"answer to {who} for {show(labels)} {TYPE_NAMES.get(qtype, qtype)}: "
                        f"good records, {len(reply)} bytes")
                    answered = True
        if not answered:
            log(f"query from {who}: nothing of ours asked, not answered")


def parse_questions(data, count):
    """[(labels, qtype, qclass without the unicast-response bit)]; compression allowed."""
    out = []
    offset = 12
    for _ in range(count):
        labels, offset = read_name(data, offset)
        if offset + 4 > len(data):
            raise ValueError("question cut short")
        qtype, qclass = struct.unpack(">HH", data[offset:offset + 4])
        offset += 4
        out.append((tuple(labels), qtype, qclass & 0x7FFF))
    return out


def main():
    parser = argparse.ArgumentParser(description="A hostile multicast DNS responder for tests.")
    parser.add_argument("--interface", required=True, help="the interface to join 224.0.0.251 on (eth0)")
    parser.add_argument("--address", required=True, help="this host's IPv4 address on that interface")
    parser.add_argument("--cases", default="all", help="all, or a comma-separated list: " + ",".join(CASES))
    parser.add_argument("--log", help="log file (default: stderr)")
    args = parser.parse_args()
    try:
        socket.inet_aton(args.address)
    except OSError:
        parser.error(f"--address '{args.address}' is not an IPv4 address")
    if args.log:
        log_to(args.log)
    try:
        Responder(args).run()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
