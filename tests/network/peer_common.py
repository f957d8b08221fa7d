"""What the test network's Python peers share: a time-stamped log, reading a DNS
name, and serving datagrams so that neither a bad datagram nor a failed send
ends the peer. Python 3 standard library only; the peers import it from their
own folder."""

import sys
import threading
import time

_log_lock = threading.Lock()
_log_file = sys.stderr


def log_to(path):
    """log() appends to the file at path from now on, instead of stderr."""
    global _log_file
    _log_file = open(path, "a", encoding="utf-8", errors="backslashreplace")


def log(text):
    with _log_lock:
        stamp = time.strftime("%H:%M:%S") + ".%03d" % (int(time.time() * 1000) % 1000)
        _log_file.write(f"{stamp} {text}\n")
        _log_file.flush()


class Malformed(ValueError):
    """A message that cannot be read; the text says where it went wrong."""


def read_name(data, offset):
    """(labels as a tuple of bytes, the offset after the name); compression allowed."""
    labels = []
    end = None
    jumps = 0
    total = 0
    while True:
        if offset >= len(data):
            raise Malformed("name runs past the end of the message")
        length = data[offset]
        if length & 0xC0 == 0xC0:
            if offset + 1 >= len(data):
                raise Malformed("compression pointer cut short")
            if end is None:
                end = offset + 2
            jumps += 1
            if jumps > 32:
                raise Malformed("compression pointer loop")
            offset = ((length & 0x3F) << 8) | data[offset + 1]
            continue
        if length & 0xC0:
            raise Malformed("unknown label type")
        if length == 0:
            return tuple(labels), (offset + 1 if end is None else end)
        if offset + 1 + length > len(data):
            raise Malformed("label runs past the end of the message")
        total += length + 1
        if total > 255:
            raise Malformed("name longer than 255 bytes")
        labels.append(bytes(data[offset + 1:offset + 1 + length]))
        offset += 1 + length


def serve_datagrams(sock, handle, log):
    """Hands every datagram that reaches sock to handle(data, source), for ever."""
    while True:
        data, source = sock.recvfrom(65536)
        try:
            handle(data, source)
        except Exception as e:  # a bad datagram must not end the peer
            log(f"error handling datagram from {source[0]}:{source[1]}: {e!r}")


def send_datagram(sock, data, destination, log):
    """Whether data went to destination; a failure is logged, never raised."""
    try:
        sock.sendto(data, destination)
        return True
    except OSError as e:
        log(f"send of {len(data)} bytes to {destination[0]}:{destination[1]} failed: {e}")
        return False
