#!/usr/bin/env python3
"""PyKOB, the MorseKOB community's own Python programs, as a peer office for the wire and
recording tests: its wire client (Internet), Sender, Reader and Recorder do the work, driven
without audio, serial port, tkinter or anyone's preferences. 127.0.0.1 only; each subcommand
stops by itself.

PyKOB is taken from $LANDLINE_PYKOB, else from ../shared/peers/pykob beside the checkout.
Where it is not there the tool prints "pykob_peer: PyKOB not found at PATH (skipped)" and
exits 77, the tests' code for a skipped test.

  pykob_peer.py send PORT WIRE OFFICE TEXT [--wpm C] [--owpm O] [--delay S] [--seconds N]
      Connects to 127.0.0.1:PORT as OFFICE on WIRE, waits S seconds (default 1) and keys TEXT
      with PyKOB's Sender, American, characters at C wpm (default 20), spread to O wpm overall
      if given (PyKOB's "char" Farnsworth spacing). It goes as MKOB's keyboard sender sends:
      a packet a character, written as the character starts, then the character's time
      spent (KOB.soundCode, silent) before the next; "~" in TEXT opens the circuit and "+"
      closes it (a latch). Meanwhile the client's own keep-alive, a CON and an ID, goes out
      every 13 s (it waits 10 s and then 3 s more). Disconnects (DIS) N seconds after it
      started (default 30), cutting TEXT short there. Prints "sent K packets in T s".
  pykob_peer.py read PORT WIRE OFFICE LOG [--wpm C] [--seconds N]
      Connects as OFFICE on WIRE and hands each code list the client passes on straight to
      PyKOB's Reader (American, C wpm, default 20), as MKOB does. Appends what it reads to LOG,
      flushed each time, and each code list to LOG.codes as "<monotonic s> <elements...>".
      After N seconds (default 30) it disconnects and flushes the Reader: it holds back the
      last two characters until 20 dots of silence or a flush, and a flush after its exit
      shows nothing.
  pykob_peer.py record FILE TEXT [--wpm C] [--owpm O] [--silence MS] [--office ID] [--wire W]
      Appends to FILE (PyKOB's JSON lines, .pkrec) what MKOB's Recorder writes while its
      keyboard sender keys TEXT: a line per character's code ("o" 5, keyboard) and a text line
      per character its Reader reads ("c" [], "o" "", "t" the character). The stamps come
      from a clock that moves by each code's length, so it takes no time. A silence of MS ms
      (default 42431, 0 for none) opens the first character after each "|" in TEXT, or after
      the word break nearest its middle if there is no "|". OFFICE "PK, peer" and wire 1 by
      default.
  pykob_peer.py readrec FILE OUT [--wpm C]
      Plays FILE with PyKOB's Recorder and hands each code list it plays to PyKOB's Reader
      (American, C wpm, default 20), as MKOB does; writes what it reads to OUT. The player's pauses pass at once, and the
      Reader is flushed where its idle flusher would have been in real time. The player
      itself shortens a lead-in pause of 2 to 32.767 s to -2000 (it waits out the rest);
      nothing else of the code is changed. Exits 1 if PyKOB cannot read FILE.

What the Reader reads is written as MKOB's reader window shows it: the spaces it makes of
the spacing the Reader reports, " * " for a pause of over 100 of its spaces (the first
character after a break in the packet numbers, which it reads as a -32767 space), a new line
after "=". The Reader knows only the character speed, so Farnsworth spacing shows as more
spaces.

PyKOB's own quirks, not the protocol's: its American table sends "0" as ". ." and reads that
as "O"; its Reader reads "&" as "ES" and shows a latched circuit as "_" on a line of its own,
again at each flush while it stays latched.
"""

import argparse
import atexit
import os
import shutil
import sys
import tempfile
import threading
import time

CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SKIP = 77

config = internet = kob = morse = recorder = None  # PyKOB's modules, once found


def load_pykob():
    global config, internet, kob, morse, recorder
    where = os.environ.get("LANDLINE_PYKOB") or os.path.join(
        os.path.dirname(CHECKOUT), "shared", "peers", "pykob")
    if not os.path.isfile(os.path.join(where, "pykob", "internet.py")):
        print("pykob_peer: PyKOB not found at %s (skipped)" % where)
        sys.exit(SKIP)
    # Importing its config reads (and makes) ~/.pykob/: a home of its own keeps it from
    # anyone's preferences and leaves nothing behind.
    home = tempfile.mkdtemp(prefix="pykob_peer.")
    atexit.register(shutil.rmtree, home, True)
    os.environ["HOME"] = home
    sys.path.insert(0, where)
    from pykob import config, internet, kob, morse, recorder  # noqa: F811
    # It asks 8.8.8.8 whether the internet is up; the only server here is on 127.0.0.1.
    internet.Internet.check_internet_available = lambda self, *a, **k: False


class Shown:
    """What the Reader reads, as MKOB's reader window shows it, appended to a file."""

    def __init__(self, path):
        self.out = open(path, "a")
        self.lock = threading.Lock()  # the Reader's flusher calls from a thread of its own
        self.after_paragraph = False
        self.count = 0

    def __call__(self, char, spacing):
        sp = (spacing - 0.25) / 1.25  # MKOB's allowance for American spacing
        if sp > 100:
            txt = "" if char == "__" else " * "
        elif sp > 5:
            txt = "     "
        else:
            txt = int(sp + 0.5) * " "
        if char == "=":
            self.after_paragraph = True
        else:
            if self.after_paragraph:
                txt += "\n"
            self.after_paragraph = False
        with self.lock:
            self.out.write(txt + char)
            self.out.flush()
            self.count += 1


def american_sender(wpm, owpm):
    spacing = config.Spacing.char if owpm else config.Spacing.none
    return morse.Sender(owpm or wpm, wpm, codeType=config.CodeType.american, spacing=spacing)


def office_on(port, office, code_callback=None):
    return internet.Internet(office, code_callback=code_callback,
                             server_url="127.0.0.1:%d" % port)


def send(a):
    start = time.monotonic()
    end = start + a.seconds
    office = office_on(a.port, a.office)
    key = kob.KOB(interfaceType=config.InterfaceType.loop, useAudio=False)  # only to pace
    sender = american_sender(a.wpm, a.owpm)
    office.connect(a.wire)
    time.sleep(max(0.0, min(a.delay, end - time.monotonic())))
    packets = 0
    for char in a.text:
        if time.monotonic() >= end:
            break
        code = sender.encode(char)
        if code:
            office.write(code)
            packets += 1
        key.soundCode(code, kob.CodeSource.keyboard, sound=False)
    print("sent %d packets in %.1f s" % (packets, time.monotonic() - start), flush=True)
    time.sleep(max(0.0, end - time.monotonic()))
    office.exit()  # DIS, then its threads end
    key.exit()


def read(a):
    shown = Shown(a.log)
    codes = open(a.log + ".codes", "a")
    reader = morse.Reader(wpm=a.wpm, codeType=config.CodeType.american, callback=shown)

    def heard(code):
        codes.write("%.6f %s\n" % (time.monotonic(), " ".join(map(str, code))))
        codes.flush()
        reader.decode(code)

    office = office_on(a.port, a.office, code_callback=heard)
    office.connect(a.wire)
    time.sleep(a.seconds)
    office.exit()  # nothing more comes in while the Reader gives up what it holds
    reader.flush()
    reader.exit()
    print("read %d characters" % shown.count, flush=True)


def silences(text):
    """TEXT without its "|"s, and where a silence opens a character."""
    at = set()
    plain = ""
    for char in text:
        if char == "|":
            at.add(len(plain))
        else:
            plain += char
    if not at:
        breaks = [i + 1 for i, c in enumerate(plain) if c == " "]
        if breaks:
            at.add(min(breaks, key=lambda i: abs(i - len(plain) / 2)))
        elif len(plain) > 1:
            at.add(len(plain) // 2)
    return plain, at


def record(a):
    clock = [int(time.time() * 1000)]
    recorder.get_timestamp = lambda: clock[0]  # what Recorder.record stamps a line with
    rec = recorder.Recorder(target_file_path=a.file, station_id=a.office, wire=a.wire)
    # MKOB records each character its Reader reads as a line of text and no code.
    reader = morse.Reader(wpm=a.wpm, codeType=config.CodeType.american,
                          callback=lambda char, spacing: rec.record([], "", text=char))
    sender = american_sender(a.wpm, a.owpm)
    text, silent = silences(a.text)
    pending = False
    for i, char in enumerate(text):
        pending = pending or (i in silent and a.silence > 0)
        code = sender.encode(char)
        if not code:
            continue
        if pending:
            code = (-a.silence,) + code[1:]
            pending = False
        reader.decode(code, use_flusher=False)  # flushed at the end: the clock is not real
        rec.record(code, kob.CodeSource.keyboard)
        clock[0] += sum(abs(e) for e in code)
    reader.flush()
    reader.exit()
    rec.exit()


class PassingPauses(threading.Event):
    """The player's stop flag, whose waits (its pauses) pass at once and are added up."""

    def __init__(self):
        super().__init__()
        self.waited = 0.0

    def wait(self, timeout=None):
        if timeout:
            self.waited += timeout
        return self.is_set()


def readrec(a):
    shown = Shown(a.out)
    reader = morse.Reader(wpm=a.wpm, codeType=config.CodeType.american, callback=shown)
    finished = threading.Event()
    failed = []
    pauses = PassingPauses()
    paused = [0.0]

    def played(code):
        # MKOB sounds the code, then decodes it; the Reader's flusher fires once 20 of its
        # dots pass between two decodes, so flush where that much would have passed.
        pause = (pauses.waited - paused[0]) * 1000
        paused[0] = pauses.waited
        spent = [1 if e < -3000 else abs(e) for e in code]  # as KOB.soundCode spends them
        if spent and pause > 0:
            spent[0] = max(spent[0], pause)
        if sum(spent) > 20 * reader.dot_tru:
            reader.flush()
        reader.decode(code, use_flusher=False)

    def crashed(args):
        failed.append(args.exc_value)
        sys.__excepthook__(args.exc_type, args.exc_value, args.exc_traceback)

    threading.excepthook = crashed
    player = recorder.Recorder(None, a.file, play_code_callback=played,
                               play_finished_callback=finished.set)
    player._playback_stop_flag = pauses
    player.playback_start(list_data=False)
    if player._thread_playback is None:  # it logged why it could not read the file
        print("pykob_peer: PyKOB could not read %s" % a.file, file=sys.stderr)
        sys.exit(1)
    if not finished.wait(120):
        print("pykob_peer: PyKOB's player did not finish %s" % a.file, file=sys.stderr)
        sys.exit(1)
    reader.flush()
    reader.exit()
    player.exit()
    if failed:
        sys.exit(1)
    print("read %d characters" % shown.count, flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = p.add_subparsers(dest="command", required=True)
    s = sub.add_parser("send")
    s.add_argument("port", type=int)
    s.add_argument("wire", type=int)
    s.add_argument("office")
    s.add_argument("text")
    s.add_argument("--wpm", type=int, default=20)
    s.add_argument("--owpm", type=int, default=0)
    s.add_argument("--delay", type=float, default=1.0)
    s.add_argument("--seconds", type=float, default=30.0)
    r = sub.add_parser("read")
    r.add_argument("port", type=int)
    r.add_argument("wire", type=int)
    r.add_argument("office")
    r.add_argument("log")
    r.add_argument("--wpm", type=int, default=20)
    r.add_argument("--seconds", type=float, default=30.0)
    c = sub.add_parser("record")
    c.add_argument("file")
    c.add_argument("text")
    c.add_argument("--wpm", type=int, default=20)
    c.add_argument("--owpm", type=int, default=0)
    c.add_argument("--silence", type=int, default=42431)
    c.add_argument("--office", default="PK, peer")
    c.add_argument("--wire", type=int, default=1)
    b = sub.add_parser("readrec")
    b.add_argument("file")
    b.add_argument("out")
    b.add_argument("--wpm", type=int, default=20)
    a = p.parse_args()
    load_pykob()
    {"send": send, "read": read, "record": record, "readrec": readrec}[a.command](a)


if __name__ == "__main__":
    main()
