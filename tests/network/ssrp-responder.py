#!/usr/bin/python3
"""A SQL Server Resolution Protocol responder (UDP 1434) for tests: it tells
clients which instances this host has and on which TCP port each listens,
as the SQL Server Browser does. No SQL Server is involved.

Run it in a host's namespace (start-network.sh or add-host.sh):
    ssrp-responder.py --server NAME [--instance NAME[:PORT]]... [--hidden NAME[:PORT]]...
                      [--forward LISTEN_PORT:HOST:PORT]... [--hostile CASE,...]
                      [--log FILE] [--port 1434]

Requests, each one datagram:
  0x02 (broadcast) and 0x03 (unicast), all instances: one reply datagram,
        0x05, a 16-bit little-endian length (datagram length - 3), then the
        records of every --instance, each
        "ServerName;NAME;InstanceName;INST;IsClustered;No;Version;15.0.2000.5;tcp;PORT;;"
        ("tcp;PORT;" left out for an instance without a port).
  0x04, an instance name, a NUL: the record of that instance only (names
        compare without regard to case; --hidden instances are answered here
        and never listed), no answer for an instance it does not have.
  Anything else is logged and not answered.
The default instance is called MSSQLSERVER (--instance MSSQLSERVER:1433).

--forward LISTEN_PORT:HOST:PORT relays TCP connections accepted on
0.0.0.0:LISTEN_PORT to HOST:PORT, so that a TDS server a test runs elsewhere
on the network seems to listen on this host (point an instance's port at it).

Hostile cases (--hostile all, or a comma-separated list), each sent after the
good reply to 0x02/0x03 as datagrams of their own; 0x04 is never hostile:
  lengthmismatch  a reply of instance BADLENGTH whose length field says 16
                  bytes more than the datagram holds.
  truncated       a reply cut in the middle of the record of instance
                  TRUNCATED (its length field matches the cut datagram).
  huge            one 65,000-byte reply: records of instances HUGE0000,
                  HUGE0001, ... each with a port, the last one filled up by a
                  long np (named pipe) value.
  noport          instance NOPORT whose tcp value is empty ("tcp;;;").
  badport         instance BADPORT1 with "tcp;99999" and instance BADPORT2
                  with "tcp;12ab", one datagram each.
  nonascii        an instance name with the bytes 0xC3 0xA9 and 0xFF
                  ("CAF\\xc3\\xa9\\xff"), port 14399.
  flood           200 replies, one instance each, FLOOD000..FLOOD199 on ports
                  20000..20199, in one burst.
  duplicate       the good reply sent twice more (3 times in all).
  notresp         a reply of instance NOTRESP whose first byte is 0x06, not 0x05.
A client must list the good instances once each and none of BADLENGTH,
TRUNCATED, NOTRESP; what it makes of the others is its own choice, bounded.

Every request and answer is logged (--log FILE, else stderr), with a line
"ready udp PORT" once it listens (after the --forward listeners).
Python 3 standard library only.
"""

import argparse
import socket
import threading

from peer_common import log, log_to, send_datagram, serve_datagrams

PORT = 1434
VERSION = "15.0.2000.5"
CASES = ["lengthmismatch", "truncated", "huge", "noport", "badport", "nonascii", "flood",
         "duplicate", "notresp"]
HUGE_BYTES = 65000
FLOOD_COUNT = 200

REQUESTS = {0x02: "CLNT_BCAST_EX", 0x03: "CLNT_UCAST_EX", 0x04: "CLNT_UCAST_INST"}


def record(server, instance, port, extra=b""):
    """One record as bytes, so that hostile names keep their raw bytes."""
    if isinstance(instance, str):
        instance = instance.encode("ascii")
    tcp = b"" if port is None else b"tcp;" + str(port).encode("ascii") + b";"
    return (b"ServerName;" + server.encode("ascii") + b";InstanceName;" + instance
            + b";IsClustered;No;Version;" + VERSION.encode("ascii") + b";" + tcp + extra + b";")


def reply(text, first=0x05, length=None):
    if length is None:
        length = len(text)
    return bytes([first]) + (length & 0xFFFF).to_bytes(2, "little") + text


def parse_instance(value):
    name, sep, port = value.partition(":")
    if not name or any(c in name for c in ";\0") or not name.isascii():
        raise argparse.ArgumentTypeError(f"bad instance name in '{value}'")
    if not sep:
        return name, None
    if not port.isdigit() or not 1 <= int(port) <= 65535:
        raise argparse.ArgumentTypeError(f"bad port in '{value}' (1 to 65535)")
    return name, int(port)


def parse_forward(value):
    parts = value.split(":")
    if len(parts) != 3 or not parts[0].isdigit() or not parts[2].isdigit():
        raise argparse.ArgumentTypeError(f"'{value}' is not LISTEN_PORT:HOST:PORT")
    return int(parts[0]), parts[1], int(parts[2])


class Responder:
    def __init__(self, args):
        self.args = args
        self.server = args.server
        self.listed = list(args.instance)
        self.hidden = list(args.hidden)
        names = [n.upper() for n, _ in self.listed + self.hidden]
        if len(set(names)) != len(names):
            raise SystemExit("an instance is named twice (names compare without regard to case)")
        self.cases = set(CASES) if args.hostile == "all" else set(c for c in args.hostile.split(",") if c)
        unknown = self.cases - set(CASES)
        if unknown:
            raise SystemExit(f"unknown hostile cases: {', '.join(sorted(unknown))} (known: all, {', '.join(CASES)})")
        self.good = reply(b"".join(record(self.server, n, p) for n, p in self.listed))
        self.extra = self.hostile_datagrams()

    def hostile_datagrams(self):
        """(case, datagram) pairs, in the order they are sent after the good reply."""
        s = self.server
        out = []
        if "duplicate" in self.cases:
            out += [("duplicate", self.good)] * 2
        if "lengthmismatch" in self.cases:
            text = record(s, "BADLENGTH", 14301)
            out.append(("lengthmismatch", reply(text, length=len(text) + 16)))
        if "truncated" in self.cases:
            text = record(s, "TRUNCATED", 14302)
            out.append(("truncated", reply(text[:text.index(b"IsClustered") + 5])))
        if "noport" in self.cases:
            out.append(("noport", reply(record(s, "NOPORT", ""))))
        if "badport" in self.cases:
            out.append(("badport", reply(record(s, "BADPORT1", 99999))))
            out.append(("badport", reply(record(s, "BADPORT2", "12ab"))))
        if "nonascii" in self.cases:
            out.append(("nonascii", reply(record(s, b"CAF\xc3\xa9\xff", 14399))))
        if "notresp" in self.cases:
            out.append(("notresp", reply(record(s, "NOTRESP", 14303), first=0x06)))
        if "huge" in self.cases:
            out.append(("huge", self.huge()))
        if "flood" in self.cases:
            out += [("flood", reply(record(s, "FLOOD%03d" % i, 20000 + i))) for i in range(FLOOD_COUNT)]
        return out

    def huge(self):
        room = HUGE_BYTES - 3
        records = []
        used = 0
        i = 0
        while True:
            r = record(self.server, "HUGE%04d" % i, 30000 + i)
            # Room for one more record of about this size at the end.
            if used + 2 * len(r) + 64 > room:
                break
            records.append(r)
            used += len(r)
            i += 1
        pipe = b"np;\\\\" + self.server.encode() + b"\\pipe\\"
        pad = room - used - len(record(self.server, "HUGE%04d" % i, 30000 + i, extra=pipe + b";"))
        last = record(self.server, "HUGE%04d" % i, 30000 + i, extra=pipe + b"x" * pad + b";")
        data = reply(b"".join(records) + last)
        assert len(data) == HUGE_BYTES, len(data)
        return data

    def run(self):
        for listen_port, host, port in self.args.forward:
            Forward(listen_port, host, port).start()
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.udp.bind(("0.0.0.0", self.args.port))
        listed = " ".join(f"{n}:{p if p else '-'}" for n, p in self.listed) or "(none)"
        hidden = " ".join(f"{n}:{p if p else '-'}" for n, p in self.hidden) or "(none)"
        log(f"server {self.server} instances {listed} hidden {hidden} "
            f"hostile {','.join(c for c in CASES if c in self.cases) or '(none)'}")
        log(f"ready udp {self.args.port}")
        serve_datagrams(self.udp, self.handle, log)

    def send(self, data, destination):
        return send_datagram(self.udp, data, destination, log)

    def handle(self, data, source):
        who = f"{source[0]}:{source[1]}"
        kind = data[0] if data else None
        name = REQUESTS.get(kind)
        if name is None:
            log(f"request from {who}: {len(data)} bytes {data[:32].hex()}: not a request, not answered")
            return
        if kind in (0x02, 0x03):
            note = f" (and {len(data) - 1} more bytes)" if len(data) > 1 else ""
            log(f"request {name} 0x{kind:02x} from {who}{note}")
            if not self.listed:
                log(f"answer to {who}: none (no listed instances)")
                return
            log(f"answer to {who}: {len(self.good)} bytes: {self.good[3:].decode('ascii')}")
            self.send(self.good, source)
            if self.extra:
                sent = sum(self.send(d, source) for _, d in self.extra)
                counts = {}
                for case, _ in self.extra:
                    counts[case] = counts.get(case, 0) + 1
                log(f"answer to {who}: hostile {sent} of {len(self.extra)} datagrams sent ("
                    + ", ".join(f"{c} {n}" for c, n in counts.items()) + ")")
            return
        # 0x04: the name runs to a NUL (or to the end of the datagram).
        raw = data[1:].split(b"\0", 1)[0]
        wanted = raw.decode("ascii", "backslashreplace")
        log(f"request {name} 0x04 from {who} for instance '{wanted}'")
        for n, p in self.listed + self.hidden:
            if n.upper() == wanted.upper():
                answer = reply(record(self.server, n, p))
                # Logged first: a client may act on the answer before a later line is written.
                log(f"answer to {who}: {len(answer)} bytes: {answer[3:].decode('ascii')}")
                self.send(answer, source)
                return
        log(f"answer to {who}: none (no instance '{wanted}')")


class Forward(threading.Thread):
    """Accepts on 0.0.0.0:LISTEN_PORT and relays each connection to HOST:PORT."""

    def __init__(self, listen_port, host, port):
        super().__init__(daemon=True)
        self.target = (host, port)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("0.0.0.0", listen_port))
        self.listener.listen(64)
        self.listen_port = listen_port
        log(f"forward tcp {listen_port} to {host}:{port}")

    def run(self):
        while True:
            client, source = self.listener.accept()
            threading.Thread(target=self.relay, args=(client, source), daemon=True).start()

    def relay(self, client, source):
        who = f"{source[0]}:{source[1]}"
        try:
            upstream = socket.create_connection(self.target, timeout=5)
            upstream.settimeout(None)
        except OSError as e:
            log(f"forward {self.listen_port}: {who} accepted, {self.target[0]}:{self.target[1]} refused: {e}")
            client.close()
            return
        log(f"forward {self.listen_port}: {who} relayed to {self.target[0]}:{self.target[1]}")
        counts = [0, 0]

        def pump(src, dst, index):
            try:
                while True:
                    chunk = src.recv(65536)
                    if not chunk:
                        break
                    dst.sendall(chunk)
                    counts[index] += len(chunk)
            except OSError:
                pass
            # Half-close, so the other side sees the end and the other pump finishes.
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        back = threading.Thread(target=pump, args=(upstream, client, 1), daemon=True)
        back.start()
        pump(client, upstream, 0)
        back.join()
        client.close()
        upstream.close()
        log(f"forward {self.listen_port}: {who} closed ({counts[0]} bytes in, {counts[1]} bytes back)")


def main():
    parser = argparse.ArgumentParser(description="A SQL Server Resolution Protocol responder for tests.")
    parser.add_argument("--server", required=True, help="the ServerName it reports")
    parser.add_argument("--instance", type=parse_instance, action="append", default=[],
                        metavar="NAME[:PORT]", help="a listed instance (repeatable)")
    parser.add_argument("--hidden", type=parse_instance, action="append", default=[],
                        metavar="NAME[:PORT]", help="an instance answered to 0x04 only (repeatable)")
    parser.add_argument("--forward", type=parse_forward, action="append", default=[],
                        metavar="LISTEN_PORT:HOST:PORT", help="a TCP relay (repeatable)")
    parser.add_argument("--hostile", default="", help="all, or a comma-separated list: " + ",".join(CASES))
    parser.add_argument("--log", help="log file (default: stderr)")
    parser.add_argument("--port", type=int, default=PORT, help="UDP port (default: 1434)")
    args = parser.parse_args()
    if not args.server.isascii() or any(c in args.server for c in ";\0") or not args.server:
        parser.error("--server must be ASCII without ';'")
    if args.log:
        log_to(args.log)
    responder = Responder(args)
    try:
        responder.run()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
