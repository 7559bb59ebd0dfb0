#!/usr/bin/env python3
"""Time from starting the program on an 80x25 pseudo-terminal to its first prompt on screen.

  startup_time.py RUNS FOLDER PROGRAM [ARGS...]

Runs the program RUNS times in FOLDER, each until the first start-up question has been
written to the terminal, then ends it with SIGTERM. Prints the median and the largest time.
"""

import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import sys
import termios
import time

PROMPT = b"Cw speed adjust"
LIMIT_S = 10.0


def once(folder, argv):
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execv(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    seen = b""
    took = None
    try:
        while time.monotonic() - start < LIMIT_S:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
            if PROMPT in seen:
                took = time.monotonic() - start
                break
    finally:
        os.kill(pid, signal.SIGTERM)
        # Keep reading so that the program's last writes never block it.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if select.select([fd], [], [], 0.05)[0]:
                try:
                    os.read(fd, 65536)
                except OSError:
                    pass
        else:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)
    return took


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    runs, folder, argv = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    times = []
    for _ in range(runs):
        took = once(folder, argv)
        if took is None:
            print("startup_time: the first prompt never showed")
            return 1
        times.append(took)
    median, worst = statistics.median(times), max(times)
    print("startup_time: %d starts to the first prompt: median %.1f ms, max %.1f ms" %
          (runs, median * 1000, worst * 1000))
    print("figure startup_ms %.1f max %.1f ms over %d starts" % (median * 1000, worst * 1000, runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
