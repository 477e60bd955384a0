#!/usr/bin/env python3
"""A flood of hand-overs, then the user's own open: the running instance shows the fixture viewer; several
senders hand it whole `--open` launches at a steady rate (each waits for its answer, as a second launch
does, and gives up after 10 s); then a real `tallowmere --open` is started. Timed from that launch's start
until the viewer is asked for its page, with how many of the flood were answered and how many pages the
viewer was asked for meanwhile.

    bench/startup/hand_over_flood_bench.py [--rate N] [--seconds S] [--senders K] [--build DIR]
"""

import multiprocessing
import os
import selectors
import socket
import struct
import sys
import time

import runs

sys.path.insert(0, os.path.join(runs.ROOT, "tests", "e2e"))
import harness  # noqa: E402

GOAL = 2.0  # the user's open shows within about two seconds
HAND_OVER_KIND = 1543
PATIENCE = 10.0  # a second launch waits this long for its answer


def frame(sender, index):
    data = b"\0".join([b"/", b"/usr/bin/tallowmere", b"--open", b"flood-%d-%d" % (sender, index), b"r"])
    return struct.pack("<QI", HAND_OVER_KIND, len(data)) + data


def flood(socket_path, sender, rate, seconds, sent_all, results):
    """Hands over `rate` launches a second for `seconds`, each on a connection of its own that waits for
    its answer; sets `sent_all` once it has sent the last, and puts (answered, refused, given up) into
    results."""
    selector = selectors.DefaultSelector()
    answered = refused = given_up = 0
    waiting = {}
    start = time.monotonic()
    sent = 0
    while True:
        now = time.monotonic()
        if now - start < seconds and sent < (now - start) * rate:
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.setblocking(False)
            try:
                connection.connect(socket_path)
                connection.sendall(frame(sender, sent))
                selector.register(connection, selectors.EVENT_READ)
                waiting[connection] = now
            except OSError:
                refused += 1
                connection.close()
            sent += 1
            continue
        if now - start >= seconds:
            sent_all.set()
            if not waiting:
                break
        for key, _ in selector.select(timeout=0.001):
            connection = key.fileobj
            try:
                answered += connection.recv(1) == b"\x01"
            except OSError:
                pass
            selector.unregister(connection)
            connection.close()
            del waiting[connection]
        for connection, since in list(waiting.items()):
            if now - since > PATIENCE:
                given_up += 1
                selector.unregister(connection)
                connection.close()
                del waiting[connection]
    results.put((answered, refused, given_up))


def main():
    def add_arguments(parser):
        parser.add_argument("--rate", type=int, default=1000, help="hand-overs a second, from all senders")
        parser.add_argument("--seconds", type=float, default=10.0, help="how long the flood lasts")
        parser.add_argument("--senders", type=int, default=4, help="sending processes")

    options = runs.arguments(__doc__.split("\n\n")[0], default_runs=1, add_arguments=add_arguments)
    runs.ensure_display()
    machine = runs.Machine()
    engine = harness.FixtureEngine(machine)
    machine.save_report()
    program, _ = machine.spawn([options.program])
    try:
        if not engine.wait_for("request"):
            sys.exit(machine.failure(program, "the viewer never showed"))
        socket_path = os.path.join(machine.runtime, "com.tallowmere.desktop-siw")
        results = multiprocessing.Queue()
        sent_all = [multiprocessing.Event() for _ in range(options.senders)]
        senders = [multiprocessing.Process(target=flood, args=(socket_path, index, options.rate / options.senders,
                                                               options.seconds, sent_all[index], results))
                   for index in range(options.senders)]
        flood_start = time.monotonic()
        for sender in senders:
            sender.start()
        for event in sent_all:
            event.wait()
        pages_before = len(engine.events("request"))

        launched = time.monotonic()
        user, _ = machine.spawn([options.program, "--open", "mine", "r"])
        shown = engine.wait_for("request", timeout=120, where=lambda event: "project=mine" in event["path"])
        user_code = user.wait(timeout=30)
        totals = [results.get() for _ in senders]
        for sender in senders:
            sender.join()
        pages = len(engine.events("request"))
        still_running = program.process.poll() is None
    finally:
        program.kill()
        machine.remove()

    answered, refused, given_up = (sum(column) for column in zip(*totals))
    print("Flood: %d hand-overs a second for %.0f s from %d senders (%d sent): %d answered, %d refused at "
          "connect, %d gave up after %.0f s; the viewer was asked for %d pages during the flood, %d in all."
          % (options.rate, options.seconds, options.senders, int(options.rate * options.seconds), answered,
             refused, given_up, PATIENCE, pages_before - 1, pages - 1))
    if not shown:
        print("the user's open was never shown (its launch ended with %s)" % user_code)
        print("Goal, the user's open after the flood shows within %.0f s: NOT met" % GOAL)
        return
    delay = shown[0]["time"] - launched
    print("The user's own open: shown %.2f s after its launch started (%.1f s after the flood began); its "
          "launch ended with %s." % (delay, shown[0]["time"] - flood_start, user_code))
    if not still_running:
        print("the running instance ended during the run: the figures are not valid")
    print("Goal, the user's open after the flood shows within %.0f s: %.2f s: %s"
          % (GOAL, delay, "met" if delay <= GOAL else "NOT met"))


if __name__ == "__main__":
    main()
