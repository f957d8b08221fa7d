#!/usr/bin/python3
"""A hostile WS-Discovery peer for tests: one host that answers every Probe
with many devices, most of them broken or malicious in one way each.

Run it in a host of its own (add-host.sh), IPv4 only:
    hostile-wsd.py --interface eth0 --address 192.0.2.50 [--cases all|CASE,...]
                   [--log FILE] [--http-port PORT]

It joins 239.255.255.250:3702 on its interface and answers each Probe (one
answer per probe MessageID) unicast to the prober's address and port: one
ProbeMatches datagram per device, each device with its own urn:uuid: endpoint
and the XAddr http://ADDR:PORT/CASE of its own threaded HTTP server, which
answers the Get (metadata) request. It also answers a Resolve for any of its
own endpoints (only those) with a ResolveMatches holding the XAddr.

Always present, whatever --cases says:
  good          HOSTILEOK in Workgroup:TESTWG, well formed: must be listed.
Cases (--cases all, the default, selects every one):
  entities      metadata with a "billion laughs" DTD; pub:Computer holds an
                entity that expands to 3 GB. Must not be expanded.
  deepnest      metadata with 100,000 nested elements inside wsx:Metadata
                (its pub:Computer, DEEPNEST, follows them). Must not crash.
  huge          a 50 MB metadata body, streamed without Content-Length (the
                connection closes at the end); pub:Computer HUGE comes only
                after the 50 MB. A bounded reader never lists HUGE.
  missing       claims pub:Computer in its ProbeMatch; metadata without any
                Relationship section (so no pub:Computer).
  longname      pub:Computer name of 300 characters ("LONG" + 296 "N").
  controlchars  name with raw \\x01 and \\x1b bytes ("CTRL\\x01NAME\\x1b[31m").
  badutf8       name with invalid UTF-8 bytes ("BAD\\xff\\xfeNAME\\xc3(").
  silent        accepts the TCP connection and never answers.
  slow          a valid answer (SLOW), one byte per second.
  notcomputer   Types "wsdp:Device" only, metadata of a printer (PRINTER1 as
                FriendlyName, host Types wprt:PrintDeviceType, no pub:Computer).
  wrongrelates  a ProbeMatches whose RelatesTo is not the probe's MessageID;
                its metadata is fine (NOTOURS): must be ignored all the same.
  garbage       UDP replies of random bytes (1,024 random bytes, and a
                ProbeMatches cut in the middle).
  flood         1,000 ProbeMatches of distinct endpoints, each at
                /flood/NNNN, answering FLOOD0000..FLOOD0999 in Workgroup:FLOODWG,
                sent in one burst 0.3 s after the other answers (a burst can
                fill the prober's socket buffer and drown what comes with it).
                A client may cap how many it follows; it must stay bounded.
  noxaddrs      a ProbeMatch without XAddrs; the Resolve for it gets a
                ResolveMatches with the XAddr: a good device, RESOLVED1 in
                Workgroup:TESTWG, that must be listed.
  secondway     a device that answers twice (two MessageIDs): first with an
                XAddr naming a host that no resolver knows, then with a usable
                one: SECONDWAY in Workgroup:TESTWG must be listed.
  notjoined     a computer in no workgroup or domain, in Microsoft's own
                spelling "LONER\\NotJoined": must be listed as not joined.
  duplicate     the good device's ProbeMatches sent 4 times with one
                MessageID and twice more with other MessageIDs: HOSTILEOK
                must be listed once.

Everything it does is logged (--log FILE, else stderr), with a line
"ready udp 3702 http PORT cases ..." once it listens.
Python 3 standard library only.
"""

import argparse
import http.server
import os
import re
import socket
import socketserver
import struct
import threading
import time
import uuid

from peer_common import log, log_to, send_datagram, serve_datagrams

SOAP = "http://www.w3.org/2003/05/soap-envelope"
WSA = "http://schemas.xmlsoap.org/ws/2004/08/addressing"
WSD = "http://schemas.xmlsoap.org/ws/2005/04/discovery"
WSDP = "http://schemas.xmlsoap.org/ws/2006/02/devprof"
WSX = "http://schemas.xmlsoap.org/ws/2004/09/mex"
PNPX = "http://schemas.microsoft.com/windows/pnpx/2005/10"
PUB = "http://schemas.microsoft.com/windows/pub/2005/07"
WPRT = "http://schemas.microsoft.com/windows/2006/08/wdp/print"
WSA_ANON = WSA + "/role/anonymous"
ACTION_PROBE = WSD + "/Probe"
ACTION_PROBE_MATCHES = WSD + "/ProbeMatches"
ACTION_RESOLVE = WSD + "/Resolve"
ACTION_RESOLVE_MATCHES = WSD + "/ResolveMatches"
ACTION_GET = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get"
ACTION_GET_RESPONSE = "http://schemas.xmlsoap.org/ws/2004/09/transfer/GetResponse"

GROUP = "239.255.255.250"
PORT = 3702

CASES = ["entities", "deepnest", "huge", "missing", "longname", "controlchars", "badutf8",
         "silent", "slow", "notcomputer", "wrongrelates", "garbage", "flood", "noxaddrs",
         "secondway", "notjoined", "duplicate"]
FLOOD_COUNT = 1000
FLOOD_DELAY = 0.3
HUGE_BYTES = 50 * 1024 * 1024
NEST_DEPTH = 100000

NAMESPACES = (f'xmlns:soap="{SOAP}" xmlns:wsa="{WSA}" xmlns:wsd="{WSD}" xmlns:wsx="{WSX}" '
              f'xmlns:wsdp="{WSDP}" xmlns:pnpx="{PNPX}" xmlns:pub="{PUB}" xmlns:wprt="{WPRT}"')


def urn():
    return uuid.uuid4().urn


class Device:
    """One endpoint the peer announces."""

    def __init__(self, case, path, types="wsdp:Device pub:Computer", xaddrs=True):
        self.case = case
        self.path = path
        self.endpoint = urn()
        self.types = types
        self.xaddrs = xaddrs


def envelope(action, relates_to, body, to=WSA_ANON, doctype=b""):
    """A SOAP 1.2 message as bytes; body is bytes so that broken bytes survive."""
    relates = f"<wsa:RelatesTo>{relates_to}</wsa:RelatesTo>" if relates_to else ""
    head = (f'<?xml version="1.0" encoding="utf-8"?>').encode() + doctype + (
        f"<soap:Envelope {NAMESPACES}><soap:Header>"
        f"<wsa:To>{to}</wsa:To><wsa:Action>{action}</wsa:Action>"
        f"<wsa:MessageID>{urn()}</wsa:MessageID>{relates}"
        f'<wsd:AppSequence InstanceId="{INSTANCE_ID}" MessageNumber="{next_message_number()}"/>'
        f"</soap:Header><soap:Body>").encode()
    return head + body + b"</soap:Body></soap:Envelope>"


INSTANCE_ID = int(time.time())
_message_number = 0
_number_lock = threading.Lock()


def next_message_number():
    global _message_number
    with _number_lock:
        _message_number += 1
        return _message_number


def match_body(device, xaddr, kind="Probe"):
    xaddrs = f"<wsd:XAddrs>{xaddr}</wsd:XAddrs>" if xaddr else ""
    return (f"<wsd:{kind}Matches><wsd:{kind}Match><wsa:EndpointReference>"
            f"<wsa:Address>{device.endpoint}</wsa:Address></wsa:EndpointReference>"
            f"<wsd:Types>{device.types}</wsd:Types>{xaddrs}"
            f"<wsd:MetadataVersion>1</wsd:MetadataVersion></wsd:{kind}Match>"
            f"</wsd:{kind}Matches>").encode()


def this_device(friendly):
    return (f'<wsx:MetadataSection Dialect="{WSDP}/ThisDevice"><wsdp:ThisDevice>'
            f"<wsdp:FriendlyName>{friendly}</wsdp:FriendlyName>"
            f"<wsdp:FirmwareVersion>1.0</wsdp:FirmwareVersion>"
            f"<wsdp:SerialNumber>1</wsdp:SerialNumber></wsdp:ThisDevice></wsx:MetadataSection>"
            f'<wsx:MetadataSection Dialect="{WSDP}/ThisModel"><wsdp:ThisModel>'
            f"<wsdp:Manufacturer>hostile-wsd</wsdp:Manufacturer><wsdp:ModelName>hostile-wsd</wsdp:ModelName>"
            f"<pnpx:DeviceCategory>Computers</pnpx:DeviceCategory></wsdp:ThisModel>"
            f"</wsx:MetadataSection>").encode()


def relationship(endpoint, computer, host_types=b"pub:Computer"):
    """The host section as wsdd sends it; computer is the raw pub:Computer text."""
    computer_element = b"<pub:Computer>" + computer + b"</pub:Computer>" if computer is not None else b""
    return (f'<wsx:MetadataSection Dialect="{WSDP}/Relationship">'
            f'<wsdp:Relationship Type="{WSDP}/host"><wsdp:Host><wsa:EndpointReference>'
            f"<wsa:Address>{endpoint}</wsa:Address></wsa:EndpointReference>").encode() + (
        b"<wsdp:Types>" + host_types + b"</wsdp:Types>") + (
        f"<wsdp:ServiceId>{endpoint}</wsdp:ServiceId>").encode() + computer_element + (
        b"</wsdp:Host></wsdp:Relationship></wsx:MetadataSection>")


def metadata(endpoint, relates_to, computer, friendly="hostile-wsd device", extra=b"", doctype=b""):
    body = b"<wsx:Metadata>" + this_device(friendly) + relationship(endpoint, computer) + extra + b"</wsx:Metadata>"
    return envelope(ACTION_GET_RESPONSE, relates_to, body, doctype=doctype)


BILLION_LAUGHS = (b"<!DOCTYPE soap:Envelope [\n <!ENTITY lol0 \"lol\">\n"
                  + b"".join(b" <!ENTITY lol%d \"%s\">\n" % (i, b"".join(b"&lol%d;" % (i - 1) for _ in range(10)))
                             for i in range(1, 10))
                  + b"]>")
DEEP_NEST = b"<wsdp:Nest>" * NEST_DEPTH + b"</wsdp:Nest>" * NEST_DEPTH


class Peer:
    def __init__(self, args):
        self.args = args
        self.address = args.address
        self.cases = set(CASES) if args.cases == "all" else set(c for c in args.cases.split(",") if c)
        unknown = self.cases - set(CASES)
        if unknown:
            raise SystemExit(f"unknown cases: {', '.join(sorted(unknown))} (known: all, {', '.join(CASES)})")
        self.good = Device("good", "/good")
        self.devices = [self.good]
        simple = {
            "entities": {}, "deepnest": {}, "huge": {}, "missing": {}, "longname": {},
            "controlchars": {}, "badutf8": {}, "silent": {}, "slow": {},
            "notcomputer": {"types": "wsdp:Device"},
            "noxaddrs": {"xaddrs": False},
            "secondway": {}, "notjoined": {},
        }
        for case in CASES:
            if case in self.cases and case in simple:
                self.devices.append(Device(case, "/" + case, **simple[case]))
        self.wrongrelates = Device("wrongrelates", "/wrongrelates") if "wrongrelates" in self.cases else None
        self.flood = [Device("flood", "/flood/%04d" % i) for i in range(FLOOD_COUNT)] if "flood" in self.cases else []
        self.by_endpoint = {d.endpoint: d for d in self.devices + self.flood + ([self.wrongrelates] if self.wrongrelates else [])}
        self.by_path = {d.path: d for d in self.by_endpoint.values()}
        self.seen = []  # recent probe/resolve MessageIDs: repeats are answered once

    def xaddr(self, device):
        return f"http://{self.address}:{self.http_port}{device.path}"

    def run(self):
        handler = make_handler(self)
        self.http = ThreadingServer((self.address, self.args.http_port), handler)
        self.http_port = self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

        ifindex = socket.if_nametoindex(self.args.interface)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.udp.bind(("0.0.0.0", PORT))
        mreqn = struct.pack("4s4si", socket.inet_aton(GROUP), socket.inet_aton(self.address), ifindex)
        self.udp.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreqn)
        self.udp.setsockopt(socket.IPPROTO_IP, 49, 0)  # IP_MULTICAST_ALL off: only our group
        self.udp.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, mreqn)
        log(f"ready udp {PORT} http {self.http_port} cases {','.join(sorted(self.cases)) or '(good only)'}")
        for d in self.devices + ([self.wrongrelates] if self.wrongrelates else []):
            log(f"device {d.case} {d.endpoint} {self.xaddr(d) if d.xaddrs else '(no XAddrs)'}")
        if self.flood:
            log(f"devices flood x{len(self.flood)} at {self.xaddr(self.flood[0])}..")
        serve_datagrams(self.udp, self.handle_datagram, log)

    def send(self, data, destination):
        send_datagram(self.udp, data, destination, log)

    def handle_datagram(self, data, source):
        text = data.decode("utf-8", "replace")
        action = re.search(r"<(?:\w+:)?Action[^>]*>\s*([^<\s]+)\s*<", text)
        message_id = re.search(r"<(?:\w+:)?MessageID[^>]*>\s*([^<\s]+)\s*<", text)
        if not action or not message_id:
            return
        action, message_id = action.group(1), message_id.group(1)
        if action not in (ACTION_PROBE, ACTION_RESOLVE):
            return
        if message_id in self.seen:
            return
        self.seen = (self.seen + [message_id])[-50:]
        if action == ACTION_PROBE:
            types = re.search(r"<(?:\w+:)?Types[^>]*>([^<]*)<", text)
            if types and "Device" not in types.group(1):
                log(f"probe {message_id} from {source[0]}:{source[1]} for types '{types.group(1)}': not answered")
                return
            self.answer_probe(message_id, source)
        else:
            address = re.search(r"<(?:\w+:)?Address[^>]*>\s*([^<\s]+)\s*<", text)
            device = self.by_endpoint.get(address.group(1)) if address else None
            if device is None:
                return
            log(f"resolve {message_id} from {source[0]}:{source[1]} for {device.case} {device.endpoint}")
            self.send(envelope(ACTION_RESOLVE_MATCHES, message_id,
                               match_body(device, self.xaddr(device), kind="Resolve")), source)

    def answer_probe(self, probe_id, source):
        sent = 0
        good = envelope(ACTION_PROBE_MATCHES, probe_id, match_body(self.good, self.xaddr(self.good)))
        if "duplicate" in self.cases:
            for _ in range(4):
                self.send(good, source)
            for _ in range(2):
                self.send(envelope(ACTION_PROBE_MATCHES, probe_id, match_body(self.good, self.xaddr(self.good))), source)
            sent += 6
        else:
            self.send(good, source)
            sent += 1
        for device in self.devices[1:]:
            if device.case == "secondway":
                self.send(envelope(ACTION_PROBE_MATCHES, probe_id,
                                   match_body(device, "http://nowhere-known:5357" + device.path)), source)
                sent += 1
            self.send(envelope(ACTION_PROBE_MATCHES, probe_id,
                               match_body(device, self.xaddr(device) if device.xaddrs else None)), source)
            sent += 1
        if self.wrongrelates:
            self.send(envelope(ACTION_PROBE_MATCHES, urn(),
                               match_body(self.wrongrelates, self.xaddr(self.wrongrelates))), source)
            sent += 1
        if "garbage" in self.cases:
            self.send(os.urandom(1024), source)
            cut = envelope(ACTION_PROBE_MATCHES, probe_id, match_body(self.good, self.xaddr(self.good)))
            self.send(cut[: len(cut) // 2], source)
            sent += 2
        log(f"probe {probe_id} from {source[0]}:{source[1]}: sent {sent} datagrams")
        if self.flood:
            # Later than the others, so that the burst, which can fill the
            # prober's socket buffer, does not drown their answers.
            threading.Timer(FLOOD_DELAY, self.send_flood, (probe_id, source)).start()

    def send_flood(self, probe_id, source):
        for device in self.flood:
            self.send(envelope(ACTION_PROBE_MATCHES, probe_id, match_body(device, self.xaddr(device))), source)
        log(f"probe {probe_id} from {source[0]}:{source[1]}: flood of {len(self.flood)} datagrams sent")

    # The metadata answers, by case.
    def answer_get(self, request, device, relates_to):
        ep = device.endpoint
        case = device.case
        if case == "good":
            return request.reply(metadata(ep, relates_to, b"HOSTILEOK/Workgroup:TESTWG"))
        if case == "flood":
            number = device.path.rsplit("/", 1)[1]
            return request.reply(metadata(ep, relates_to, b"FLOOD%s/Workgroup:FLOODWG" % number.encode()))
        if case == "wrongrelates":
            return request.reply(metadata(ep, relates_to, b"NOTOURS/Workgroup:TESTWG"))
        if case == "secondway":
            return request.reply(metadata(ep, relates_to, b"SECONDWAY/Workgroup:TESTWG"))
        if case == "notjoined":
            return request.reply(metadata(ep, relates_to, b"LONER\\NotJoined"))
        if case == "noxaddrs":
            return request.reply(metadata(ep, relates_to, b"RESOLVED1/Workgroup:TESTWG"))
        if case == "entities":
            return request.reply(metadata(ep, relates_to, b"&lol9;/Workgroup:TESTWG", doctype=BILLION_LAUGHS))
        if case == "deepnest":
            return request.reply(metadata(ep, relates_to, b"DEEPNEST/Workgroup:TESTWG", extra=DEEP_NEST))
        if case == "missing":
            body = b"<wsx:Metadata>" + this_device("MISSING") + b"</wsx:Metadata>"
            return request.reply(envelope(ACTION_GET_RESPONSE, relates_to, body))
        if case == "longname":
            return request.reply(metadata(ep, relates_to, b"LONG" + b"N" * 296 + b"/Workgroup:TESTWG"))
        if case == "controlchars":
            return request.reply(metadata(ep, relates_to, b"CTRL\x01NAME\x1b[31m/Workgroup:TESTWG"))
        if case == "badutf8":
            return request.reply(metadata(ep, relates_to, b"BAD\xff\xfeNAME\xc3(/Workgroup:TESTWG"))
        if case == "notcomputer":
            body = (b"<wsx:Metadata>" + this_device("PRINTER1")
                    + relationship(ep, None, host_types=b"wprt:PrintDeviceType") + b"</wsx:Metadata>")
            return request.reply(envelope(ACTION_GET_RESPONSE, relates_to, body))
        if case == "silent":
            return request.hold_silent()
        if case == "slow":
            return request.reply_slowly(metadata(ep, relates_to, b"SLOW/Workgroup:TESTWG"))
        if case == "huge":
            return request.reply_huge(ep, relates_to)
        request.send_error(404)


class ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 256


def make_handler(peer):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        def version_string(self):
            return "hostile-wsd"

        def log_message(self, fmt, *args):
            log(f"http {self.client_address[0]}:{self.client_address[1]} " + (fmt % args))

        def do_POST(self):
            device = peer.by_path.get(self.path)
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(min(length, 1 << 20)).decode("utf-8", "replace")
            if device is None:
                self.send_error(404)
                return
            if ACTION_GET not in body:
                log(f"http {self.path}: not a Get request")
                self.send_error(400)
                return
            message_id = re.search(r"<(?:\w+:)?MessageID[^>]*>\s*([^<\s]+)\s*<", body)
            log(f"get {device.case} {self.path} from {self.client_address[0]}:{self.client_address[1]}")
            peer.answer_get(self, device, message_id.group(1) if message_id else None)

        def do_GET(self):
            self.send_error(405)

        def start(self, length=None):
            self.send_response(200)
            self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
            if length is None:
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(length))
            self.end_headers()

        def reply(self, data):
            self.start(len(data))
            self.wfile.write(data)

        def hold_silent(self):
            # Never a byte back; ends when the client gives up (or after 10 minutes).
            self.close_connection = True
            self.connection.settimeout(600)
            began = time.time()
            try:
                while self.connection.recv(4096):
                    pass
            except OSError:
                pass
            log(f"silent: client {self.client_address[0]}:{self.client_address[1]} left after {time.time() - began:.1f} s")

        def reply_slowly(self, data):
            self.close_connection = True
            head = (f"HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                    f"Content-Length: {len(data)}\r\n\r\n").encode() + data
            began = time.time()
            sent = 0
            try:
                for i in range(len(head)):
                    self.connection.sendall(head[i:i + 1])
                    sent += 1
                    time.sleep(1)
            except OSError:
                pass
            log(f"slow: {sent} of {len(head)} bytes sent in {time.time() - began:.1f} s")

        def reply_huge(self, endpoint, relates_to):
            whole = metadata(endpoint, relates_to, b"HUGE/Workgroup:TESTWG")
            cut = whole.index(b"<wsx:Metadata>") + len(b"<wsx:Metadata>")
            pad = (f'<wsx:MetadataSection Dialect="urn:hostile:pad"><wsdp:Pad>'.encode()
                   + b"A" * 65000 + b"</wsdp:Pad></wsx:MetadataSection>")
            self.start()
            sent = 0
            try:
                self.wfile.write(whole[:cut])
                sent += cut
                while sent < HUGE_BYTES:
                    self.wfile.write(pad)
                    sent += len(pad)
                self.wfile.write(whole[cut:])
                sent += len(whole) - cut
                self.wfile.flush()
            except OSError:
                pass
            log(f"huge: {sent} bytes sent to {self.client_address[0]}:{self.client_address[1]}")

    return Handler


def main():
    parser = argparse.ArgumentParser(description="A hostile WS-Discovery peer for tests.")
    parser.add_argument("--interface", required=True, help="interface to join the group on (eth0)")
    parser.add_argument("--address", required=True, help="this host's IPv4 address")
    parser.add_argument("--cases", default="all", help="all, or a comma-separated list: " + ",".join(CASES))
    parser.add_argument("--log", help="log file (default: stderr)")
    parser.add_argument("--http-port", type=int, default=0, help="metadata port (default: any)")
    args = parser.parse_args()
    if args.log:
        log_to(args.log)
    peer = Peer(args)
    try:
        peer.run()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
