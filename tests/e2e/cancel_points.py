"""Cancels a self-extractor at random moments of its run and checks each
stopped run: exit code 255, every file it left complete and identical to the
source, nothing else in the destination, and in TempMode the temporary
folder gone. Half the stops are Ctrl-C typed on the module's terminal
(SIGINT), half SIGTERM sent to it.

  cancel_points.py SETUP SOURCE_DIR WORK_DIR POINTS SEED [--password PW] [--tempmode]

A first run without a stop must extract everything; its duration T, counted
from its first output (from then on the program's signal handling is in
place: a signal that comes earlier ends any program), sets the range of the
stops: from the first output to 0.9 T after it. A run that ends before its
stop is not counted (another moment is drawn) and shortens T to its own
duration."""
import hashlib
import os
import random
import re
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import Session  # noqa: E402

PROMPTS = [
    (rb"Destination folder \[[^\]\n]*\]: ", "dest"),
    (rb"Enter password for [^\n]*: ", "password"),
]


def tree(root):
    """Relative path -> SHA-256 of every file below root."""
    out = {}
    for d, _, files in os.walk(root):
        for f in files:
            p = os.path.join(d, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, root)] = hashlib.sha256(fh.read()).hexdigest()
    return out


def answer_prompts(s, pos, password):
    """Types the answer to every prompt that appeared after `pos`; returns
    the new position."""
    found = sorted((m.start(), m.end(), what) for rx, what in PROMPTS for m in re.finditer(rx, s.transcript[pos:]))
    for _, end, what in found:
        s.send("\n" if what == "dest" else password + "\n")
        pos_end = pos + end
    return pos_end if found else pos


def run(setup, dest, tmp, password, stop_at=None, sig=None):
    """One run in `dest` with TMPDIR=`tmp`, answering its prompts; stopped by
    `sig`, when given, `stop_at` seconds after its first output. Returns
    (exit code, duration from the first output, stopped, transcript);
    stopped is False when the run ended first."""
    env = dict(os.environ, TMPDIR=tmp)
    s = Session([setup], cwd=dest, env=env)
    pos = 0
    stopped = None
    shown_at = None  # when the program first printed: its signal handling is in place
    while s.running():
        if shown_at is None and s.transcript:
            shown_at = s.elapsed()
        if stop_at is not None and stopped is None and shown_at is not None and s.elapsed() - shown_at >= stop_at:
            # running() just said the program has not ended: the stop reaches it.
            if sig == signal.SIGINT:
                s.send(b"\x03")
            else:
                s.kill(sig)
            stopped = True
        s.pump(0.002)
        pos = answer_prompts(s, pos, password)
    if stop_at is not None and stopped is None:
        stopped = False
    code = s.wait(60)
    return code, s.elapsed() - (shown_at or 0), stopped, s.text()


def main():
    args = sys.argv[1:]
    password = ""
    tempmode = False
    if "--password" in args:
        i = args.index("--password")
        password = args[i + 1]
        del args[i:i + 2]
    if "--tempmode" in args:
        args.remove("--tempmode")
        tempmode = True
    setup, source, work, points, seed = args[0], args[1], args[2], int(args[3]), int(args[4])
    want = tree(source)
    rng = random.Random(seed)

    def fresh(name):
        d = os.path.join(work, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d

    dest, tmp = fresh("dest"), fresh("tmp")
    code, full, _, text = run(setup, dest, tmp, password)
    if tempmode:
        # The run extracts into $TMPDIR/VokSFX0 and removes it at its end.
        ok = code == 0 and not os.listdir(tmp) and not os.listdir(dest)
        what = "temporary folder removed" if ok else "left %s and %s" % (os.listdir(tmp), os.listdir(dest))
    else:
        got = tree(dest)
        ok = code == 0 and got == want
        what = "%d of %d files identical" % (sum(1 for k in want if got.get(k) == want[k]), len(want))
    if not ok:
        print("FAIL the run without a stop: exit code %s, %s" % (code, what))
        print(text[-2000:])
        return 1
    print("run without a stop: exit code 0, %s, %.2f s" % (what, full))

    def finished_whole(dest, tmp):
        if tempmode:
            return not os.listdir(tmp) and not os.listdir(dest)
        return tree(dest) == want

    failures = 0
    early = 0
    late = 0
    complete_counts = []
    done = 0
    while done < points:
        # A program that ignored stops would end first every time; a few
        # runs on a loaded machine do too.
        if early > max(points, 20):
            print("FAIL the runs keep ending before the stop (%d times)" % early)
            return 1
        at = rng.uniform(0, 0.9 * full)
        sig = signal.SIGINT if done % 2 == 0 else signal.SIGTERM
        dest, tmp = fresh("dest"), fresh("tmp")
        code, took, stopped, text = run(setup, dest, tmp, password, at, sig)
        if stopped and code == 0 and finished_whole(dest, tmp):
            # The signal left the test after the run had given its final
            # answer: the program then holds such signals back and ends with
            # the code it had, everything extracted. That is a run that
            # ended before its stop; a program that ignored stops altogether
            # would land here every time and fail below.
            late += 1
            stopped = False
        if not stopped:
            # The machine is faster now than at the first run: the range of
            # the stops follows the shortest run seen. The run itself must
            # have extracted everything.
            early += 1
            full = min(full, took)
            if code != 0 or (not tempmode and tree(dest) != want):
                failures += 1
                print("FAIL a run that ended before its stop: exit code %s" % code)
            continue
        done += 1
        got = tree(dest)
        problems = []
        if code != 255:
            problems.append("exit code %s" % code)
        partial = sorted(k for k in got if got[k] != want.get(k))
        if partial:
            problems.append("files not identical to the source: %s" % ", ".join(partial[:5]))
        if tempmode:
            if got:
                problems.append("files in the current folder: %s" % ", ".join(sorted(got)[:5]))
            if os.listdir(tmp):
                problems.append("the temporary folder is still there: %s" % os.listdir(tmp))
        complete_counts.append(len(got))
        if problems:
            failures += 1
            print("FAIL stop at %.3f s by %s: %s" % (at, sig.name, "; ".join(problems)))
            print("    " + text[-600:].replace("\n", "\n    "))
    print("%d stops (%d by SIGINT, %d by SIGTERM) at 0..%.2f s after the first output, %d failed; runs that ended first: %d"
          " (%d of them signalled after their final answer); complete files left: min %d, max %d of %d" %
          (done, (done + 1) // 2, done // 2, 0.9 * full, failures, early, late,
           min(complete_counts), max(complete_counts), len(want)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
