#!/usr/bin/python3
"""Sends a signal to a norvix command at a known point of its run and reports what it left.

usage: signal_mid_run.py SIGNAL[,SIGNAL...] FOLDER COMMAND...

The command's stderr is a FIFO that is already full, so its first progress line blocks it: an
export then has its staged file beside the output, an index is still scanning. Once the process
is seen blocked in that write (a state, not a time), the signals are sent in order (the process
stays blocked between them), the FIFO is drained so that
a process that stops cleanly can finish, and the script prints one line:

    status=N staged=K

N is the exit status (negative: ended by that signal), K the number of staged files
("*.partial") in FOLDER afterwards that were not there before. Exit 2 when the point cannot be
recognised on this system (the caller skips), 1 on a broken run.
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

# Generous: the wait is for a state; this bound only keeps a broken run from hanging forever.
GIVE_UP_SECONDS = 300
POLL_SECONDS = 0.01


def staged(folder):
    return {name for name in os.listdir(folder) if name.endswith(".partial")}


def blocked_in_pipe_write(pid):
    try:
        with open(f"/proc/{pid}/wchan") as f:
            wchan = f.read()
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return "pipe_write" in wchan and state == "S"


def pending(pid, number):
    """True while the signal waits to be delivered to the process."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("SigPnd:", "ShdPnd:")) and int(line.split()[1], 16) & (1 << (number - 1)):
                return True
    return False


def main():
    signal_name, folder, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    numbers = [getattr(signal, name) for name in signal_name.split(",")]
    before = staged(folder)
    work = tempfile.mkdtemp(prefix="norvix-signal-")
    fifo = os.path.join(work, "stderr")
    os.mkfifo(fifo)
    holder = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    try:
        while True:
            os.write(holder, b"x" * 4096)
    except BlockingIOError:
        pass
    writer = os.open(fifo, os.O_WRONLY)
    process = subprocess.Popen(command, stderr=writer, stdout=subprocess.DEVNULL)
    os.close(writer)
    deadline = time.monotonic() + GIVE_UP_SECONDS
    while not blocked_in_pipe_write(process.pid):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            process.wait()
            print(f"the command never blocked on its progress line (status {process.returncode})", file=sys.stderr)
            return 2
        time.sleep(POLL_SECONDS)
    during = len(staged(folder) - before)
    for i, number in enumerate(numbers):
        process.send_signal(number)
        # Signals of one kind do not queue: the next is sent once this one was handled and the
        # process is blocked in its write again.
        while i + 1 < len(numbers) and (pending(process.pid, number) or not blocked_in_pipe_write(process.pid)):
            if process.poll() is not None or time.monotonic() > deadline:
                break
            time.sleep(POLL_SECONDS)
    # Drain: the process may have stopped cleanly and still want to write its last lines.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    os.close(holder)
    while True:
        select.select([reader], [], [], 1)
        try:
            if not os.read(reader, 65536):
                break
        except BlockingIOError:
            if time.monotonic() > deadline:
                process.kill()
                break
    os.close(reader)
    status = process.wait()
    os.unlink(fifo)
    os.rmdir(work)
    print(f"status={status} staged={len(staged(folder) - before)} staged_during={during}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
