#!/usr/bin/env python3
"""Runs a program in a tmux pane as if the pane were a terminal with the kitty keyboard
protocol.

  kitty_pane.py [--answer] [--keys FIFO [--key space|ctrl]] LOG PROGRAM [ARGS...]

PROGRAM runs on a pseudo-terminal of its own; the keys typed into the pane go to it and its
output to the pane, except for the protocol's sequences: the query (CSI ? u) and the device
attributes request after it (CSI c) never reach the pane, whose tmux would answer the second
itself, so the test types the terminal's answers as bytes, as it types the press, repeat and
release sequences of the keys. Each of those sequences the program writes is logged to LOG,
one line each: "ask", "attributes", "push FLAGS", "pop", "set FLAGS". The program's pid goes
to LOG.pid; the exit status is the program's (128 + the signal that ended it).

With --answer the pane answers the query itself, as kitty does. With --keys, each byte 1
read from FIFO is a press of the key (Space, or left Ctrl with --key ctrl) and 0 its
release, written to the program at once: a keyboard key worked by a script, as the
simulated key is.
"""

import errno
import fcntl
import os
import pty
import re
import select
import signal
import sys
import termios
import tty

SEQUENCE = re.compile(rb"\x1b\[(\?u|c|>(\d*)u|<(\d*)u|=([\d;]*)u)")
# The start of one of them, cut off at the end of a read.
PARTIAL = re.compile(rb"\x1b(\[([?<>=]?[\d;]*)?)?$")


KEYS = {"space": (b"\x1b[32u", b"\x1b[32;1:3u"), "ctrl": (b"\x1b[57442;5u", b"\x1b[57442;1:3u")}
ANSWER = b"\x1b[?0u\x1b[?62;22c"


def main():
    args = sys.argv[1:]
    answer, keys_fifo, which = False, None, "space"
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--answer":
            answer = True
        elif option == "--keys":
            keys_fifo = args.pop(0)
        elif option == "--key":
            which = args.pop(0)
    log_path, program = args[0], args[1:]
    # Opened for writing too, so that the FIFO never reads as ended when a writer leaves.
    keys = os.open(keys_fifo, os.O_RDWR | os.O_NONBLOCK) if keys_fifo else None
    log = open(log_path, "a", buffering=1)
    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(program[0], program)
    open(log_path + ".pid", "w").write("%d\n" % pid)
    fcntl.ioctl(master, termios.TIOCSWINSZ, size)

    def resized(*_):
        fcntl.ioctl(master, termios.TIOCSWINSZ, fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8))

    signal.signal(signal.SIGWINCH, resized)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    held = b""

    def shown(m):
        body = m.group(1)
        if body == b"?u":
            log.write("ask\n")
            if answer:
                os.write(master, ANSWER)
        elif body == b"c":
            log.write("attributes\n")
        elif body.startswith(b">"):
            log.write("push %s\n" % m.group(2).decode())
        elif body.startswith(b"<"):
            log.write("pop\n")
        else:
            log.write("set %s\n" % m.group(4).decode())
        return b""

    try:
        while True:
            try:
                ready, _, _ = select.select([0, master] + ([keys] if keys else []), [], [])
            except InterruptedError:
                continue
            if keys in ready:
                for b in os.read(keys, 4096):
                    if b in b"01":
                        os.write(master, KEYS[which][0 if b == ord("1") else 1])
            if 0 in ready:
                data = os.read(0, 4096)
                if data:
                    os.write(master, data)
            if master in ready:
                try:
                    data = os.read(master, 4096)
                except OSError as e:
                    if e.errno != errno.EIO:
                        raise
                    data = b""
                if not data:
                    break
                data = held + data
                cut = PARTIAL.search(data)
                held, data = (data[cut.start():], data[:cut.start()]) if cut else (b"", data)
                out = SEQUENCE.sub(shown, data)
                if out:
                    os.write(1, out)
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
