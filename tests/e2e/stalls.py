#!/usr/bin/env python3
"""How long the editor's interface thread is held by everyday actions.

Starts the real `mobris` binary under an X server of its own with
MOBRIS_STALL_LOG set (the editor then reports every event and every turn of
its event loop that took longer than the threshold), drives it with real X
input and prints, per action, the longest hold and how many holds passed the
threshold:

    stalls.py --mobris build/bin/mobris [--threshold 100] [--work DIR]

Environment variables given to this script reach the editor (for example
MOBRIS_VIEW_BANDS=0 to compare with full frames drawn whole). A measuring
tool, not a test: it exits 0 unless the editor dies.
"""
import argparse
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402  (the X server, input and geometry report helpers)

HOLD = re.compile(r"\[lento\] (\d+) ms: (.*)")


def holds(log_path, start):
    with open(log_path, errors="replace") as f:
        f.seek(start)
        text = f.read()
    return [(int(m.group(1)), m.group(2)) for m in HOLD.finditer(text)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mobris", required=True)
    parser.add_argument("--threshold", type=int, default=100)
    parser.add_argument("--work")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="mobris-stalls-")
    os.makedirs(work, exist_ok=True)
    data = os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)

    xserver = journey.XServer()
    env = dict(os.environ, DISPLAY=xserver.display, MOBRIS_STALL_LOG=str(args.threshold))
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("XAUTHORITY", None)
    inp = journey.Input(env)
    ed = journey.Editor(args.mobris, data, work, env, "stalls")
    rows = []
    try:
        ready = ed.wait("start", lambda v: v.one(acc="Selecionar e arrastar") and v.viewport and v.nodes, 60)
        if not ready:
            print("the window did not come up", file=sys.stderr)
            return 1
        ed.settle("start", quiet=1.5, timeout=30)

        def measure(label, action, settle=1.5):
            ed.log_file.flush()
            start = os.path.getsize(ed.log_path)
            began = time.monotonic()
            action()
            ed.settle(label, quiet=settle, timeout=15)
            ed.log_file.flush()
            found = holds(ed.log_path, start)
            longest = max(found, default=(0, ""))
            rows.append((label, time.monotonic() - began, longest[0], len(found), longest[1]))

        v = ed.view()
        pot = next(n for n in v.nodes.values() if n["kind"] == "pot" and "centre" in n)
        measure("select a pot (click in the view)", lambda: inp.click(pot["centre"]))

        def type_seed():
            field = ed.view().one(name="SeedField")
            inp.click(journey.centre(field["vis"]))
            inp.key("ctrl+a")
            inp.type("vaso1234")

        measure("type an 8-letter seed", type_seed)

        def random_three():
            button = ed.view().one(text="Aleatório")
            for _ in range(3):
                inp.click(journey.centre(button["vis"]))
                time.sleep(0.3)

        measure("Aleatório three times", random_three)

        def presets():
            inp.key("Escape")
            time.sleep(0.3)
            for name in ("Suave", "Estilizado", "Realista"):
                button = ed.wait("preset", lambda v, n=name: v.one(text=n), 10)
                if button:
                    inp.click(journey.centre(button["vis"]))
                    time.sleep(0.5)

        measure("style presets (three)", presets)

        def orbit():
            box = ed.view().viewport
            c = journey.centre(box)
            inp.drag(c, (c[0] + 200, c[1] + 30), steps=30, pause=0.03)

        measure("orbit drag", orbit)
        ed.alive("end")
    except journey.Crash as crash:
        print("editor died: %s" % crash, file=sys.stderr)
        return 1
    finally:
        try:
            ed.kill()
        except Exception:
            pass
        xserver.stop()

    print("%-28s %8s %10s %7s  %s" % ("action", "took s", "longest ms", "holds", "longest event"))
    for label, took, longest, count, what in rows:
        print("%-28s %8.1f %10d %7d  %s" % (label, took, longest, count, what))
    return 0


if __name__ == "__main__":
    sys.exit(main())
