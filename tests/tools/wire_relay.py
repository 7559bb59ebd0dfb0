#!/usr/bin/env python3
"""A KOB wire server and a peer office for tests, written from the protocol. 127.0.0.1 only;
each stops by itself.

  wire_relay.py relay PORTFILE LOG [SECONDS]
      Binds 127.0.0.1 at a port of the system's choosing and writes the port to PORTFILE.
      ACKs each CON, relays each DAT to the other stations on its wire, forgets a station on
      DIS or after 90 s silent. Logs "<monotonic> <station port> CON <wire> | DIS |
      DAT <office> <seq> <n> <elements...>" per datagram. Ends after SECONDS (default 120).
  wire_relay.py peer PORT WIRE OFFICE LOG [--send DELAY WPM TEXT] [--twice] [SECONDS]
      An office on the wire: CON and ID, again every 10 s, DIS at its end (an ID numbered the
      last + 2, code the last + 1); logs each DAT
      received like the relay, and "<monotonic> SENT DAT ..." per code packet it sends. With
      --send it keys TEXT (American Morse at the trainer's
      lengths) DELAY seconds after it connects, a packet a character as a key would make them;
      --twice sends every packet twice (a duplicate). Ends after SECONDS (default 60).
  wire_relay.py fault PORTFILE LOG KIND [SECONDS]
      A relay that answers each CON with its ACK and then, from its own address, KIND:
      "garbage" (short, long and malformed datagrams), "flood" (10,000 garbage datagrams a
      second for 5 s), or "other" (well formed code from another address and port).
  wire_relay.py check-sent LOG OFFICE EDGES
      The code OFFICE sent (in LOG) holds every hold and space of EDGES (keying_check.py's
      edge file) within 5 ms.
  wire_relay.py check-latch LOG OFFICE
      OFFICE sent +1 (a latch) and then (-n, +2).
"""

import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording import AMERICAN  # noqa: E402

CON, DIS, DAT = 4, 2, 3
DATA_SIZE = 496
FORGET_S = 90
KEEP_ALIVE_S = 10


def data_packet(office, seq, elements, text=b""):
    b = bytearray(DATA_SIZE)
    struct.pack_into("<hh", b, 0, DAT, 492)
    o = office.encode("latin-1")[:127]
    b[4:4 + len(o)] = o
    struct.pack_into("<ii", b, 136, seq, 0 if elements else 1)
    for i, e in enumerate(elements[:50]):
        struct.pack_into("<i", b, 152 + 4 * i, e)
    struct.pack_into("<i", b, 356, min(len(elements), 50))
    t = text[:127]
    b[360:360 + len(t)] = t
    return bytes(b)


def describe(data):
    if len(data) == 4:
        command, wire = struct.unpack("<hh", data)
        return "CON %d" % wire if command == CON else "DIS" if command == DIS else "SHORT"
    if len(data) == DATA_SIZE and struct.unpack_from("<h", data, 0)[0] == DAT:
        office = data[4:132].split(b"\0")[0].decode("latin-1").replace(" ", "_")
        seq = struct.unpack_from("<i", data, 136)[0]
        n = struct.unpack_from("<i", data, 356)[0]
        n = max(0, min(n, 51))
        elements = struct.unpack_from("<%di" % n, data, 152)
        return "DAT %s %d %d %s" % (office, seq, n, " ".join(map(str, elements)))
    return "OTHER %d" % len(data)


def local_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    return s


def relay(portfile, log_path, seconds, fault=None):
    s = local_socket()
    with open(portfile + ".tmp", "w") as f:
        f.write(str(s.getsockname()[1]))
    os.rename(portfile + ".tmp", portfile)
    other = local_socket()
    stations = {}  # address -> (wire, last heard)
    end = time.monotonic() + seconds
    flood_until = {}
    with open(log_path, "a") as log:
        while time.monotonic() < end:
            ready, _, _ = select.select([s], [], [], 0.001 if flood_until else 0.5)
            now = time.monotonic()
            for address in [a for a, (_, heard) in stations.items() if now - heard > FORGET_S]:
                del stations[address]
            for address, (since, sent) in list(flood_until.items()):
                if now >= since + 5:
                    del flood_until[address]
                    continue
                due = int((now - since) * 10000)  # 10,000 a second, as the clock goes
                for _ in range(due - sent):
                    s.sendto(b"\x03\x00" + b"\xff" * 100, address)
                flood_until[address] = (since, due)
            if not ready:
                continue
            data, address = s.recvfrom(2048)
            log.write("%.6f %d %s\n" % (now, address[1], describe(data)))
            log.flush()
            if len(data) == 4:
                command, wire = struct.unpack("<hh", data)
                if command == CON:
                    fresh = address not in stations
                    stations[address] = (wire, now)
                    s.sendto(b"\x05\x00", address)
                    if fresh and fault == "garbage":
                        for junk in (b"", b"\x03", b"\x04\x00\x07\x00", b"\x03\x00" * 300,
                                     data_packet("X", 1, [0, 5]), b"\xff" * DATA_SIZE,
                                     data_packet("X", 2, [-100, 40000])):
                            s.sendto(junk, address)
                    elif fresh and fault == "flood":
                        flood_until[address] = (now, 0)
                    elif fresh and fault == "other":
                        for seq in range(1, 20):
                            other.sendto(data_packet("OTHER", seq, [-200, 60, -60, 60]), address)
                elif command == DIS:
                    stations.pop(address, None)
            elif len(data) == DATA_SIZE and address in stations:
                wire = stations[address][0]
                stations[address] = (wire, now)
                for to, (w, _) in stations.items():
                    if to != address and w == wire:
                        s.sendto(data, to)


def character_packets(wpm, text):
    """(seconds from the start, elements) of each packet keying TEXT makes, as the protocol
    says: a packet ends when the key has been open 120 ms; a mark held 800 ms latches (+1) and
    its end unlatches (-n, +2), n the hold from the key's close."""
    unit = 21.25 * 1.229167 / wpm * 33 * 2048 / 1193182
    marks = {".": 1, "-": 3, "=": 6, "_": 9}
    packets = []
    now = 0.0
    space = 0.12  # the open time before the first mark
    for i, ch in enumerate(text):
        if ch == " ":
            continue
        code = AMERICAN[ch]
        elements = []
        for j, symbol in enumerate(code):
            if symbol == " ":
                continue
            hold = marks[symbol] * unit
            elements.append(-round(space * 1000))
            if hold >= 0.8:
                packets.append((now + 0.8, elements + [1]))
                elements = [-round(hold * 1000), 2]  # the hold from the key's close
                packets.append((now + hold, elements))
                elements = []
            else:
                elements.append(round(hold * 1000))
            now += hold
            if j + 1 < len(code):
                space = (3 if code[j + 1] == " " else 1) * unit
            else:
                space = (8 if i + 1 < len(text) and text[i + 1] == " " else 4) * unit
            now += 0 if j + 1 == len(code) else space
        if elements:
            packets.append((now + 0.12, elements))
        now += space
    return packets


def peer(port, wire, office, log_path, seconds, send=None, twice=False):
    s = local_socket()
    s.connect(("127.0.0.1", port))
    seq = 0  # an ID is numbered the last + 2, code the last + 1
    start = time.monotonic()
    end = start + seconds
    next_alive = start
    plan = []
    if send:
        delay, wpm, text = send
        plan = [(start + delay + at, e) for at, e in character_packets(wpm, text)]
    with open(log_path, "a") as log:
        while True:
            now = time.monotonic()
            if now >= end:
                break
            if now >= next_alive:
                s.send(struct.pack("<hh", CON, wire))
                seq += 2
                s.send(data_packet(office, seq, [], b"test peer"))
                next_alive += KEEP_ALIVE_S
            while plan and plan[0][0] <= now:
                seq += 1
                packet = data_packet(office, seq, plan.pop(0)[1])
                for _ in range(2 if twice else 1):
                    s.send(packet)
                log.write("%.6f SENT %s\n" % (time.monotonic(), describe(packet)))
            wake = min([end, next_alive] + [plan[0][0]] if plan else [end, next_alive])
            ready, _, _ = select.select([s], [], [], max(0, wake - time.monotonic()))
            if ready:
                try:
                    data = s.recv(2048)
                except ConnectionRefusedError:
                    continue
                log.write("%.6f %d %s\n" % (time.monotonic(), port, describe(data)))
                log.flush()
        s.send(struct.pack("<hh", DIS, 0))


def sent_code(log_path, office):
    """(arrival, elements) of each code packet OFFICE sent, in order."""
    out = []
    with open(log_path) as log:
        for line in log:
            f = line.split()
            if len(f) >= 6 and f[2] == "DAT" and f[3] == office and int(f[5]) > 0:
                out.append((float(f[0]), [int(x) for x in f[6:]]))
    return out


def check_sent(log_path, office, edges_path):
    with open(edges_path) as f:
        edges = [(float(a), b == "down") for a, b in (line.split() for line in f)]
    expected = []
    for (t0, _), (t1, down) in zip(edges, edges[1:]):
        ms = (t1 - t0) * 1000
        expected.append(-ms if down else ms)
    got = [e for _, elements in sent_code(log_path, office) for e in elements]
    if len(got) != len(expected) + 1:
        print("sent %s, expected a first space and then %s" % (got, [round(x) for x in expected]))
        return 1
    worst = max(abs(g - e) for g, e in zip(got[1:], expected))
    if worst > 5:
        print("an element is %.1f ms off: sent %s, keyed %s" %
              (worst, got, [round(x) for x in expected]))
        return 1
    return 0


def check_latch(log_path, office):
    code = [e for _, e in sent_code(log_path, office)]
    for a, b in zip(code, code[1:]):
        if a[-1] == 1 and len(b) == 2 and b[0] < 0 and b[1] == 2:
            return 0
    print("no latch and unlatch among %s" % code)
    return 1


def main(argv):
    command = argv[1]
    if command in ("relay", "fault"):
        kind = argv[4] if command == "fault" else None
        rest = argv[5:] if command == "fault" else argv[4:]
        relay(argv[2], argv[3], float(rest[0]) if rest else 120, kind)
        return 0
    if command == "peer":
        args = argv[2:]
        send = None
        twice = "--twice" in args
        if twice:
            args.remove("--twice")
        if "--send" in args:
            i = args.index("--send")
            send = (float(args[i + 1]), float(args[i + 2]), args[i + 3])
            del args[i:i + 4]
        seconds = float(args[4]) if len(args) > 4 else 60
        peer(int(args[0]), int(args[1]), args[2], args[3], seconds, send, twice)
        return 0
    if command == "check-sent":
        return check_sent(argv[2], argv[3], argv[4])
    if command == "check-latch":
        return check_latch(argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
