#!/usr/bin/env python3
"""One user's journey through the real editor window, driven with real X input.

Starts its own X server (Xvfb, display chosen by the server itself), runs the
`mobris` binary on a fresh data folder and drives it with xdotool: adds pots
from the library, drags them on the floor and onto one another, renames,
groups and reorders in the scene tree, types in the seed box and clicks
elsewhere, opens and closes the asset browser, picks the last material of the
material picker, uses the tools and the shortcuts, closes the window the way
a window manager does and starts again. After every step the editor must still
be running, and the scene stored in <data>/mobris.db must match what was done.

Where things are on screen comes from the editor itself: with
MOBRIS_E2E_GEOMETRY set it keeps a JSON file with the rectangles of its
widgets, menu items and objects (host/geometry_report.cpp).

    journey.py --mobris build/bin/mobris [--work DIR] [--keep-going]

Exit status 0 when every check held. With --keep-going a failed check is
reported and the journey goes on where it can (a crash always ends it).
"""
import argparse
import ctypes
import ctypes.util
import json
import math
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import re

import yaml

SCREEN = (1920, 1080)
SCENE_KEY = "mobris.cena.yaml"
HOLD = re.compile(r"\[lento\] (\d+) ms: (.*)")


class Crash(Exception):
    """The editor is gone: nothing after this can be checked."""


class CheckFailed(Exception):
    pass


def log(text):
    print(text, flush=True)


# ---------------------------------------------------------------------------
# X server and input


class XServer:
    """An Xvfb of our own; the server picks a free display number (-displayfd)."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Input:
    def __init__(self, env):
        self.env = env

    def xdo(self, *args):
        subprocess.run(["xdotool", *[str(a) for a in args]], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)

    def move(self, p):
        self.xdo("mousemove", "--sync", int(p[0]), int(p[1]))

    def click(self, p, mods=(), button=1, repeat=1):
        self.move(p)
        time.sleep(0.08)
        for m in mods:
            self.xdo("keydown", m)
        self.xdo("click", "--repeat", repeat, "--delay", 60, button)
        for m in reversed(mods):
            self.xdo("keyup", m)

    def jump_click(self, p):
        """The pointer jumps there and presses at once, with no motion before the press."""
        self.xdo("mousemove", int(p[0]), int(p[1]), "click", 1)

    def drag(self, a, b, steps=18, pause=0.03):
        self.press(a)
        self.glide(a, b, steps, pause)
        self.release()

    def press(self, p):
        self.move(p)
        time.sleep(0.1)
        self.xdo("mousedown", 1)
        time.sleep(0.1)

    def glide(self, a, b, steps=18, pause=0.03):
        """Moves the pointer (a button held or not) from a to b in small steps."""
        for i in range(1, steps + 1):
            t = i / steps
            self.move((a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t))
            time.sleep(pause)

    def release(self):
        time.sleep(0.25)
        self.xdo("mouseup", 1)

    def key(self, *keys):
        self.xdo("key", "--delay", 40, *keys)

    def type(self, text):
        self.xdo("type", "--delay", 40, text)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def send_delete_window(display, window):
    """What a window manager's close button does: WM_DELETE_WINDOW to the window."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display)
    try:
        ev = Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


# ---------------------------------------------------------------------------
# The window as the editor reports it


def centre(rect):
    return (rect[0] + rect[2] // 2, rect[1] + rect[3] // 2)


def inside(p, rect, margin=0):
    return (rect[0] + margin <= p[0] < rect[0] + rect[2] - margin and
            rect[1] + margin <= p[1] < rect[1] + rect[3] - margin)


class View:
    """One reading of the geometry file."""

    def __init__(self, data):
        self.data = data
        self.widgets = data.get("widgets", [])
        scene = data.get("scene", {})
        self.nodes = {n["id"]: n for n in scene.get("nodes", [])}
        self.roots = scene.get("roots", [])
        self.viewport = scene.get("viewport")
        self.floor = scene.get("floor", [])

    def find(self, cls=None, name=None, acc=None, text=None, text_start=None, tip=None, within=None,
             row=None, option=None, checked=None):
        out = []
        for w in self.widgets:
            if cls and w.get("cls") != cls:
                continue
            if name and w.get("name") != name:
                continue
            if acc and w.get("acc") != acc:
                continue
            if text is not None and w.get("text") != text:
                continue
            if text_start and not w.get("text", "").startswith(text_start):
                continue
            if tip and not w.get("tip", "").startswith(tip):
                continue
            if within and within not in w.get("in", []) and w.get("name") != within:
                continue
            if row and w.get("row") != row:
                continue
            if option and w.get("option") != option:
                continue
            if checked is not None and w.get("checked") != checked:
                continue
            out.append(w)
        return out

    def one(self, **kw):
        found = self.find(**kw)
        return found[0] if found else None

    def shown(self, name):
        return any(w.get("name") == name for w in self.widgets)

    def focus(self):
        return self.data.get("focus")

    def by_name(self, name):
        for n in self.nodes.values():
            if n["name"] == name:
                return n
        return None

    def selection(self):
        return sorted(n["id"] for n in self.nodes.values() if n.get("selected"))

    def windows(self):
        return self.data.get("windows", [])


class Editor:
    def __init__(self, binary, data_dir, work, env, label, wrap=()):
        self.geometry = os.path.join(work, "geometry-%s.json" % label)
        for stale in (self.geometry, self.geometry + ".tick"):
            if os.path.exists(stale):
                os.remove(stale)
        self.log_path = os.path.join(work, "mobris-%s.log" % label)
        self.log_file = open(self.log_path, "w")
        own = dict(env, MOBRIS_DATA_DIR=data_dir, MOBRIS_E2E_GEOMETRY=self.geometry, QT_QPA_PLATFORM="xcb")
        self.proc = subprocess.Popen([*wrap, binary], env=own, stdout=self.log_file, stderr=subprocess.STDOUT)
        self.display = env["DISPLAY"]

    def log_tail(self, lines=30):
        self.log_file.flush()
        with open(self.log_path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])

    def alive(self, step):
        code = self.proc.poll()
        if code is None:
            return
        if code < 0:
            why = "killed by %s" % signal.Signals(-code).name
        else:
            why = "exited with status %d" % code
        raise Crash("%s: the editor %s\n--- editor output ---\n%s" % (step, why, self.log_tail()))

    def view(self):
        for _ in range(20):
            try:
                with open(self.geometry) as f:
                    return View(json.load(f))
            except (OSError, ValueError):
                time.sleep(0.05)
        return View({})

    def wait(self, step, predicate, timeout=15.0):
        """The first truthy predicate(view); None after the timeout. The editor must live."""
        deadline = time.monotonic() + timeout
        while True:
            self.alive(step)
            v = self.view()
            try:
                result = predicate(v)
            except (KeyError, IndexError, TypeError):
                result = None
            if result:
                return result
            if time.monotonic() > deadline:
                return None
            time.sleep(0.08)

    def ticks(self):
        """The report's turn count and the sequence number of its last change, or None."""
        try:
            with open(self.geometry + ".tick") as f:
                turns, seq = f.read().split()
            return int(turns), int(seq)
        except (OSError, ValueError):
            return None

    def settle(self, step, quiet=0.4, timeout=10.0):
        """Waits until the report has not changed for `quiet` seconds of the editor's own
        time: turns of its report timer, which stand still while its interface thread
        is busy (a slow build must not pass for a quiet window)."""
        need = max(2, int(math.ceil(quiet / 0.12)))
        deadline = time.monotonic() + timeout
        last, since = None, None
        while time.monotonic() < deadline:
            self.alive(step)
            t = self.ticks()
            if t is None:
                time.sleep(0.05)
                continue
            turns, seq = t
            if seq != last or since is None:
                last, since = seq, turns
            elif turns - since >= need:
                return
            time.sleep(0.05)

    def window_id(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Mobris$"],
                             env={"DISPLAY": self.display, "PATH": os.environ.get("PATH", "")},
                             capture_output=True, text=True)
        ids = [int(x) for x in out.stdout.split()]
        return ids[0] if ids else None

    def close(self, step, timeout=30.0):
        """Closes the window as a window manager would and waits for a clean exit."""
        self.alive(step)
        win = self.window_id()
        if win is None:
            raise CheckFailed("%s: no visible editor window to close" % step)
        send_delete_window(self.display, win)
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise CheckFailed("%s: the editor did not end within %.0f s of closing its window" % (step, timeout))
        if code != 0:
            self.alive(step)
        self.log_file.close()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.log_file.closed:
            self.log_file.close()


# ---------------------------------------------------------------------------
# The stored scene


def stored_scene(data_dir):
    path = os.path.join(data_dir, "mobris.db")
    if not os.path.exists(path):
        return None
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
    try:
        row = db.execute("SELECT valor FROM configuracoes WHERE chave = ?", (SCENE_KEY,)).fetchone()
    except sqlite3.Error:
        return None
    finally:
        db.close()
    return row[0] if row else None


def flatten(entries, parent=None, frame=(0.0, 0.0, 0.0, 0.0, 1.0), out=None):
    """Entries of a stored scene as {name: record} with world positions."""
    if out is None:
        out = {}
    px, py, pz, prot, pscale = frame
    for e in entries or []:
        x, y, z = e.get("posicao", [0, 0, 0])
        c, s = math.cos(prot), math.sin(prot)
        wx = px + (x * c + z * s) * pscale
        wz = pz + (-x * s + z * c) * pscale
        wy = py + y * pscale
        rot = prot + math.radians(e.get("rotacao", 0))
        scale = pscale * e.get("escala", 1)
        name = e.get("nome")
        out[name] = {"tipo": e.get("tipo"), "parent": parent, "world": (wx, wy, wz), "entry": e,
                     "scale": e.get("escala", 1)}
        if e.get("tipo") == "grupo":
            out[name]["members"] = [m.get("nome") for m in e.get("itens") or []]
            flatten(e.get("itens"), name, (wx, wy, wz, rot, scale), out)
    return out


def live_structure(view):
    """The live scene as {name: (parent name, kind, world)} and the roots' names in order."""
    names = {i: n["name"] for i, n in view.nodes.items()}
    out = {}
    for n in view.nodes.values():
        out[n["name"]] = (names.get(n.get("parent")), n["kind"], tuple(n["world"]))
    return out, [names[i] for i in view.roots]


def structures_match(stored, live, roots_live, root_names_stored, tol=2e-3):
    problems = []
    if roots_live != root_names_stored:
        problems.append("roots: stored %s, on screen %s" % (root_names_stored, roots_live))
    if set(stored) != set(live):
        problems.append("names: stored %s, on screen %s" % (sorted(stored), sorted(live)))
    for name in set(stored) & set(live):
        s, (parent, kind, world) = stored[name], live[name]
        if s["parent"] != parent:
            problems.append("%s: stored in %s, on screen in %s" % (name, s["parent"], parent))
        if any(abs(a - b) > tol for a, b in zip(s["world"], world)):
            problems.append("%s: stored at %s, on screen at %s" % (
                name, tuple(round(v, 3) for v in s["world"]), tuple(round(v, 3) for v in world)))
    return problems


# ---------------------------------------------------------------------------
# The journey


class Journey:
    def __init__(self, args):
        self.args = args
        self.failures = []
        self.marks = []
        self.step = "start"
        self.work = args.work or tempfile.mkdtemp(prefix="mobris-e2e-")
        os.makedirs(self.work, exist_ok=True)
        self.data = os.path.join(self.work, "data")
        shutil.rmtree(self.data, ignore_errors=True)
        os.makedirs(self.data)
        self.shots = 0

    # -- bookkeeping

    def begin(self, step):
        self.step = step
        log("== " + step)
        if getattr(self, "ed", None):
            self.ed.log_file.flush()
            self.marks.append((step, self.ed.log_path, os.path.getsize(self.ed.log_path)))
        else:
            self.marks.append((step, None, 0))

    def report_holds(self):
        """The longest hold of the interface in each step, from the editor's log."""
        rows = []
        for i, (step, path, start) in enumerate(self.marks):
            if not path or not os.path.exists(path):
                continue
            end = None
            if i + 1 < len(self.marks) and self.marks[i + 1][1] == path:
                end = self.marks[i + 1][2]
            with open(path, errors="replace") as f:
                f.seek(start)
                text = f.read() if end is None else f.read(max(0, end - start))
            found = [(int(m.group(1)), m.group(2)) for m in HOLD.finditer(text)]
            longest = max(found, default=(0, ""))
            rows.append((step, longest[0], len(found), longest[1]))
        log("\nlongest holds of the interface per step (ms, holds over 100 ms, event):")
        for step, longest, count, what in rows:
            log("  %-58s %6d %3d  %s" % (step[:58], longest, count, what[:70]))

    def check(self, ok, message):
        if ok:
            return True
        text = "%s: %s" % (self.step, message)
        self.shots += 1
        shot = os.path.join(self.work, "failure-%02d.png" % self.shots)
        self.input.screenshot(shot)
        log("FAILED " + text + "  (screen: %s)" % shot)
        self.failures.append(text)
        if not self.args.keep_going:
            raise CheckFailed(text)
        return False

    def need(self, value, message):
        """A value the rest of the step cannot go without."""
        if value:
            return value
        self.check(False, message)
        raise CheckFailed("%s: %s" % (self.step, message))

    # -- helpers on the live window

    def view(self):
        return self.ed.view()

    def wait(self, predicate, timeout=15.0):
        return self.ed.wait(self.step, predicate, timeout)

    def settle(self, quiet=0.8):
        # Software-rendered frames can take most of a second on a busy machine:
        # the picture (camera, rectangles) counts as settled after `quiet` seconds
        # of the editor's time without a change.
        self.ed.settle(self.step, quiet=quiet, timeout=quiet + 30)

    def alive(self):
        self.ed.alive(self.step)

    def tab(self, label):
        tab = self.need(self.wait(lambda v: v.one(name="TabButton", text_start=label)), "no tab " + label)
        if not tab.get("checked"):
            self.input.click(centre(tab["vis"]))
            self.need(self.wait(lambda v: v.one(name="TabButton", text_start=label, checked=True)),
                      "the tab %s did not open" % label)
        self.settle()

    def row(self, view, node_id):
        return view.one(row=node_id)

    def name_label(self, view, node_id):
        row = self.row(view, node_id)
        node = view.nodes[node_id]
        if not row:
            return None
        for w in view.find(cls="QLabel", text=node["name"], within="treeList"):
            if inside(centre(w["vis"]), row["vis"]):
                return w
        return None

    def blank_tree_point(self, view):
        tree = view.one(name="treeList")
        rows = view.find(within="treeList")
        rows = [w for w in rows if "row" in w]
        bottom = max((w["vis"][1] + w["vis"][3] for w in rows), default=tree["vis"][1])
        end = tree["vis"][1] + tree["vis"][3]
        if end - bottom < 16:
            return None
        return (tree["vis"][0] + tree["vis"][2] // 2, (bottom + end) // 2)

    def covered(self, view, p, node_id, margin=6):
        """Whether p is over an object nearer to the eye than node_id (any object when none)."""
        eye = view.data.get("scene", {}).get("eye", [0, 0, 0])
        mine = view.nodes[node_id]["world"] if node_id else None
        for i, n in view.nodes.items():
            if i == node_id or "box" not in n:
                continue
            b = n["box"]
            if not inside(p, [b[0] - margin, b[1] - margin, b[2] + 2 * margin, b[3] + 2 * margin]):
                continue
            if mine is None or math.dist(eye, n["world"]) < math.dist(eye, mine):
                return True
        return False

    def over_bars(self, view, p, margin=20):
        bars = [w["vis"] for w in view.widgets if w.get("name") in ("FloatBar", "FloatButton", "assetBrowser")]
        return any(inside(p, [b[0] - margin, b[1] - margin, b[2] + 2 * margin, b[3] + 2 * margin]) for b in bars)

    def clear_point(self, view, node_id):
        """A screen point on the object that nothing nearer covers, or None."""
        n = view.nodes[node_id]
        if "box" not in n:
            return None
        b = n["box"]
        candidates = [tuple(n["centre"])]
        # Lower rows first (the body), then the upper ones: a small pot behind
        # a bigger one often shows only its top.
        for fy in (0.55, 0.7, 0.4, 0.8, 0.3, 0.2):
            for fx in (0.5, 0.35, 0.65):
                candidates.append((b[0] + int(b[2] * fx), b[1] + int(b[3] * fy)))
        for p in candidates:
            if inside(p, view.viewport, 20) and not self.over_bars(view, p) and not self.covered(view, p, node_id):
                return p
        return None

    def floor_point(self, view, world_x, world_z):
        best = None
        for i, k, x, y in view.floor:
            d = math.hypot(i * 0.1 - world_x, k * 0.1 - world_z)
            if best is None or d < best[0]:
                best = (d, (x, y), (i * 0.1, k * 0.1))
        return best

    def free_floor_point(self, view, avoid, margin=0.35, shift=(0.0, 0.0)):
        """A floor point well inside the viewport, away from the objects and the floating bars
        (and, with a shift, the point that far from it too)."""
        vp = view.viewport
        best = None
        for i, k, x, y in view.floor:
            wx, wz = i * 0.1, k * 0.1
            if not inside((x, y), vp, 90) or self.over_bars(view, (x, y)) or self.covered(view, (x, y), None, 14):
                continue
            gap = min((min(math.hypot(wx - n["world"][0], wz - n["world"][2]),
                           math.hypot(wx + shift[0] - n["world"][0], wz + shift[1] - n["world"][2])) -
                       n.get("radius", 0.15) for n in avoid), default=9)
            if gap < margin:
                continue
            score = abs(gap - margin - 0.1)
            if best is None or score < best[0]:
                best = (score, (x, y), (wx, wz))
        return best

    def stored(self):
        text = stored_scene(self.data)
        if not text:
            return None
        try:
            return yaml.safe_load(text)
        except yaml.YAMLError as e:
            self.check(False, "the stored scene is not YAML: %s" % e)
            return None

    def wait_stored(self, predicate, timeout=10.0):
        deadline = time.monotonic() + timeout
        doc = None
        while time.monotonic() < deadline:
            self.alive()
            doc = self.stored()
            if doc is not None:
                try:
                    if predicate(doc):
                        return doc
                except (KeyError, TypeError, AttributeError):
                    pass
            time.sleep(0.15)
        return None

    def stored_matches_screen(self):
        """Waits for autosave to catch up with the screen; the list of differences left."""
        problems = ["nothing stored"]
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            self.settle()
            live, roots = live_structure(self.view())
            doc = self.stored()
            if doc is not None:
                flat = flatten(doc.get("objetos"))
                problems = structures_match(flat, live, roots, [e.get("nome") for e in doc.get("objetos") or []])
                if not problems:
                    return []
            time.sleep(0.3)
        return problems

    # -- the steps

    def run(self):
        self.xserver = XServer()
        # The editor reports every hold of its interface over 100 ms; the
        # journey ends with the longest per step (a report, not a check:
        # timings on a shared machine vary).
        env = dict(os.environ, DISPLAY=self.xserver.display, MOBRIS_STALL_LOG="100")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XAUTHORITY", None)
        self.env = env
        self.input = Input(env)
        self.ed = None
        try:
            self.first_session()
            self.second_session()
        except Crash as e:
            self.failures.append(str(e))
            log("CRASH " + str(e))
            self.input.screenshot(os.path.join(self.work, "crash.png"))
        except CheckFailed as e:
            if str(e) not in self.failures:
                self.failures.append(str(e))
        finally:
            if self.ed:
                self.ed.kill()
            self.xserver.stop()
            self.report_holds()
        if self.failures:
            log("\n%d check(s) failed (files in %s):" % (len(self.failures), self.work))
            for f in self.failures:
                log("  - " + f.splitlines()[0])
            return 1
        log("journey passed")
        if not self.args.work:
            shutil.rmtree(self.work, ignore_errors=True)
        return 0

    def start_editor(self, label):
        self.ed = Editor(self.args.mobris, self.data, self.work, self.env, label, self.args.wrap.split())
        ready = self.wait(lambda v: v.one(acc="Selecionar e arrastar") and v.viewport and v.nodes and
                          all("centre" in n for n in v.nodes.values() if n["kind"] != "group"), timeout=60)
        self.need(ready, "the window did not come up with its scene drawn")
        win = self.ed.window_id()
        if win:
            subprocess.run(["xdotool", "windowfocus", str(win)], env=self.env)
        self.settle()

    def first_session(self):
        self.begin("first start")
        self.start_editor("first")
        v = self.view()
        self.check(v.nodes and any(n["kind"] == "pot" for n in v.nodes.values()),
                   "a new scene holds its default objects, a pot among them: %s" %
                   sorted(n["kind"] for n in v.nodes.values()))
        self.defaults = list(v.roots)

        self.add_from_library()
        self.drag_on_floor()
        self.drag_onto_object()
        self.rename_in_tree()
        self.group_and_reorder()
        self.seed_box()
        self.asset_browser()
        self.material_picker()
        self.tools_and_shortcuts()
        self.split_then_shortcut()
        self.top_view()

        self.begin("stored scene before closing")
        problems = self.stored_matches_screen()
        self.check(not problems, "stored scene differs from the screen: " + "; ".join(problems))
        self.check_expected(self.stored())
        v = self.view()
        self.snapshot = live_structure(v)

        self.begin("close the window")
        self.ed.close(self.step)
        self.ed = None

    def second_session(self):
        self.begin("start again")
        self.start_editor("second")
        live, roots = live_structure(self.view())
        before, roots_before = self.snapshot
        self.check(roots == roots_before, "roots restored as %s, were %s" % (roots, roots_before))
        self.check(set(live) == set(before), "names restored as %s, were %s" % (sorted(live), sorted(before)))
        for name in set(live) & set(before):
            self.check(live[name][0] == before[name][0],
                       "%s restored in %s, was in %s" % (name, live[name][0], before[name][0]))
            self.check(all(abs(a - b) < 2e-3 for a, b in zip(live[name][2], before[name][2])),
                       "%s restored at %s, was at %s" % (name, live[name][2], before[name][2]))
        self.check_expected(self.stored())

        self.begin("the top view comes back drawn")
        self.check_floor_drawn(self.view())
        self.input.key("f")
        self.settle(1.5)
        self.check_floor_drawn(self.view())

        self.begin("close again")
        self.ed.close(self.step)
        self.ed = None

    def check_expected(self, doc):
        """What the journey did, read back from the stored scene."""
        self.need(doc, "no stored scene")
        flat = flatten(doc.get("objetos"))
        e = self.expect
        for name in e.get("names", []):
            self.check(name in flat, "no object named %s in the stored scene" % name)
        if "stacked" in e and e["stacked"] in flat:
            self.check(flat[e["stacked"]]["world"][1] > 0.05,
                       "%s should stand on another pot, stored at height %.3f" % (e["stacked"], flat[e["stacked"]]["world"][1]))
        if "group" in e and e["group"] in flat:
            members = set(flat[e["group"]].get("members", []))
            self.check(set(e["members"]) <= members,
                       "group %s holds %s, expected %s" % (e["group"], sorted(members), sorted(e["members"])))
        if "seeded" in e and e["seeded"][0] in flat:
            name, seed = e["seeded"]
            self.check(str(flat[name]["entry"].get("seed")) == seed,
                       "%s has seed %s, expected %s" % (name, flat[name]["entry"].get("seed"), seed))
        if "material" in e and e["material"][0] in flat:
            name, material = e["material"]
            locks = flat[name]["entry"].get("travas") or {}
            self.check(locks.get("material") == material,
                       "%s has material lock %s, expected %s" % (name, locks.get("material"), material))
        if "scaled" in e and e["scaled"][0] in flat:
            name, scale = e["scaled"]
            self.check(abs(flat[name]["scale"] - scale) < 1e-6,
                       "%s has scale %s, expected %s" % (name, flat[name]["scale"], scale))

    # Library ----------------------------------------------------------------

    def add_from_library(self):
        self.begin("add pots from the library")
        self.expect = {}
        self.tab("Biblioteca")
        for _ in range(3):
            v = self.view()
            count = len(v.nodes)
            tile = self.need(v.one(tip="Adicionar vaso à cena"), "no library tile for the pot")
            self.input.click(centre(tile["vis"]))
            grew = self.wait(lambda v: len(v.nodes) == count + 1 and
                             all("centre" in n for n in v.nodes.values()))
            self.need(grew, "clicking the pot tile did not add a drawn pot")
            new = [i for i in self.view().nodes if i not in v.nodes]
            self.check(self.view().selection() == new, "the added pot is not the only selection")
        self.settle()

    # Viewport ---------------------------------------------------------------

    def drag_on_floor(self):
        self.begin("drag a pot across the floor")
        self.input.key("f")
        self.settle(1.5)
        v = self.view()
        # The pots of the new scene and the three added ones; other default
        # objects only stand by.
        self.pots = [i for i in v.roots if v.nodes[i]["kind"] == "pot"]
        self.p1 = self.need(next((i for i in self.pots if i not in self.defaults and self.clear_point(v, i)), None),
                            "no added pot is in clear view")
        node = v.nodes[self.p1]
        others = [n for i, n in v.nodes.items() if i != self.p1]
        start = self.clear_point(v, self.p1)
        # The pot keeps its offset from the grabbed point: where it lands must
        # be free as well as the point the pointer goes to.
        grab = min(v.floor, key=lambda f: (f[2] - start[0]) ** 2 + (f[3] - start[1]) ** 2)
        shift = (node["world"][0] - grab[0] * 0.1, node["world"][2] - grab[1] * 0.1)
        spot = self.need(self.free_floor_point(v, others, shift=shift), "no free floor in view")
        _, to, world = spot
        self.input.drag(start, to)
        moved = self.wait(lambda v: math.hypot(v.nodes[self.p1]["world"][0] - node["world"][0],
                                               v.nodes[self.p1]["world"][2] - node["world"][2]) > 0.15)
        self.check(moved, "the pot did not move")
        self.settle()
        n = self.view().nodes[self.p1]
        x, y, z = n["world"]
        # The pot keeps the offset between its origin and the grabbed point, seen
        # through the camera: it moves by about as much as the floor under the
        # pointer did (a little less, as the point grabbed is above the floor).
        under = min(v.floor, key=lambda f: (f[2] - start[0]) ** 2 + (f[3] - start[1]) ** 2)
        expected = (node["world"][0] + world[0] - under[0] * 0.1, node["world"][2] + world[1] - under[1] * 0.1)
        before = math.hypot(node["world"][0] - world[0], node["world"][2] - world[1])
        self.check(math.hypot(x - world[0], z - world[1]) < 0.6 * before or
                   math.hypot(x - expected[0], z - expected[1]) < 0.25,
                   "dropped at (%.2f, %.2f), aimed at (%.2f, %.2f) from (%.2f, %.2f), expected near (%.2f, %.2f)" % (
                       x, z, world[0], world[1], node["world"][0], node["world"][2], expected[0], expected[1]))
        self.check(abs(y) < 1e-6, "a pot dragged on the floor stands at height %.3f" % y)
        on_grid = all(abs(c * 10 - round(c * 10)) < 1e-6 for c in (x, z))
        self.check(on_grid, "a pot dragged in grid placement lands off the 10 cm grid: (%.4f, %.4f)" % (x, z))

    def drag_onto_object(self):
        self.begin("drag a pot onto another pot")
        self.input.key("f")
        self.settle(1.5)
        v = self.view()
        rest = [i for i in self.pots if i != self.p1]
        pair = None
        for b in rest:
            top = (v.nodes[b]["top"][0], (v.nodes[b]["top"][1] * 2 + v.nodes[b]["centre"][1]) // 3)
            if self.covered(v, top, b) or not inside(top, v.viewport, 20):
                continue
            mover = next((m for m in rest if m != b and self.clear_point(v, m)), None)
            if mover:
                pair = (b, mover, top)
                break
        self.base, self.p2, target = self.need(pair, "no two pots in clear view")
        self.p3 = next(i for i in rest if i not in (self.base, self.p2))
        start = self.clear_point(v, self.p2)
        # As a person does: hold the pot over the other until it is seen to
        # climb onto it, then let go. A point near the rim can snap the drop
        # to the next grid cell, off the pot below, so the aim moves towards
        # the axis of the pot below (a few tries, all on its top) until the
        # dragged pot stands on it.
        base = v.nodes[self.base]
        axis = (base["top"][0], base["top"][1])
        aims = [target] + [(round(target[0] + (axis[0] - target[0]) * t), round(target[1] + (axis[1] - target[1]) * t))
                           for t in (0.35, 0.7, 1.0)]
        # A narrow mouth seen from above can leave the aim over the opening:
        # then the shoulder of the pot below, a little under its rim.
        aims += [(base["top"][0], round(base["top"][1] + (base["centre"][1] - base["top"][1]) * f)) for f in (0.3, 0.55)]
        aims = [a for i, a in enumerate(aims) if a not in aims[:i]]
        self.input.press(start)
        here = start
        lifted = None
        for aim in aims:
            self.input.glide(here, aim, steps=24 if here == start else 8)
            here = aim
            lifted = self.wait(lambda v: v.nodes[self.p2]["world"][1] > 0.05, timeout=4)
            if lifted:
                break
        self.input.release()
        lifted = lifted and self.wait(lambda v: v.nodes[self.p2]["world"][1] > 0.05, timeout=8)
        self.check(lifted, "the dragged pot did not climb onto the other (aimed at %s, then towards %s)" % (target, axis))
        self.settle()
        v = self.view()
        a, b = v.nodes[self.p2]["world"], v.nodes[self.base]["world"]
        reach = v.nodes[self.base].get("radius", 0.2) + v.nodes[self.p2].get("radius", 0.2)
        self.check(math.hypot(a[0] - b[0], a[2] - b[2]) < reach,
                   "the stacked pot is not over the pot below")
        self.expect["stacked"] = v.nodes[self.p2]["name"]

    # Scene tree -------------------------------------------------------------

    def rename_in_tree(self):
        self.begin("rename in the scene tree")
        self.tab("Cena")
        v = self.view()
        label = self.need(self.name_label(v, self.p1), "no name in the tree row of the dragged pot")
        self.input.click(centre(label["vis"]), repeat=2)
        editor = self.wait(lambda v: v.one(cls="QLineEdit", within="treeList"), timeout=5)
        self.need(editor, "double-clicking the name did not open a text box")
        self.input.key("ctrl+a")
        self.input.type("Vaso da janela")
        self.input.key("Return")
        renamed = self.wait(lambda v: v.nodes[self.p1]["name"] == "Vaso da janela", timeout=5)
        self.check(renamed, "the name did not change")
        self.settle()
        focus = self.view().focus()
        self.check(not focus or focus.get("name") != "SeedField",
                   "after renaming, the keyboard focus is in the seed box")
        self.input.key("Escape")
        self.settle()
        v = self.view()
        blank = self.need(self.blank_tree_point(v), "no blank area in the tree")
        self.input.click(blank)
        self.check(self.wait(lambda v: not v.selection(), timeout=5),
                   "a click on the blank tree area left a selection")
        self.settle()
        self.expect["names"] = ["Vaso da janela"]

    def tree_drop(self, source_id, target_id, fraction):
        v = self.view()
        src = self.need(self.row(v, source_id), "no tree row for %s" % source_id)
        dst = self.need(self.row(v, target_id), "no tree row for %s" % target_id)
        a = (src["vis"][0] + 60, src["vis"][1] + src["vis"][3] // 2)
        b = (dst["vis"][0] + 60, dst["rect"][1] + int(dst["rect"][3] * fraction))
        self.input.drag(a, b, steps=20)

    def group_and_reorder(self):
        self.begin("group two pots")
        v = self.view()
        first = self.need(self.row(v, self.base), "no row for the first pot")
        second = self.need(self.row(v, self.p2), "no row for the stacked pot")
        self.input.click(centre(first["vis"]))
        self.wait(lambda v: v.selection() == [self.base], timeout=5)
        self.input.click(centre(second["vis"]), mods=("ctrl",))
        both = self.wait(lambda v: sorted(v.selection()) == sorted([self.base, self.p2]), timeout=5)
        self.check(both, "ctrl+click in the tree did not add to the selection")
        self.input.key("ctrl+g")
        group = self.wait(lambda v: next((i for i, n in v.nodes.items() if n["kind"] == "group"), None))
        self.need(group, "ctrl+g made no group")
        self.group = group
        self.settle()

        self.begin("drag a tree row into the group")
        self.tree_drop(self.p1, group, 0.5)
        inner = self.wait(lambda v: v.nodes[self.p1].get("parent") == group, timeout=6)
        self.check(inner, "dropping a row in the middle of a group row did not put it inside")
        self.settle()

        self.begin("drag a tree row to reorder")
        v = self.view()
        before = list(v.roots)
        self.need(self.p3 in before and len(before) >= 2, "expected the last pot among the roots")
        top = before[0] if before[0] != self.p3 else before[1]
        self.tree_drop(self.p3, top, 0.1)
        moved = self.wait(lambda v: v.roots.index(self.p3) < v.roots.index(top), timeout=6)
        self.check(moved, "dropping a row on the top edge of another did not move it before: roots %s" % self.view().roots)
        self.settle()

        self.begin("drag a tree row to the blank area")
        v = self.view()
        blank = self.need(self.blank_tree_point(v), "no blank area in the tree")
        src = self.need(self.row(v, self.p1), "no row for the renamed pot")
        self.input.drag((src["vis"][0] + 60, src["vis"][1] + src["vis"][3] // 2), blank, steps=20)
        out = self.wait(lambda v: v.roots and v.roots[-1] == self.p1, timeout=6)
        self.check(out, "dropping on the blank area did not make the row the last root")
        self.settle()
        # And back into the group, so the stored scene keeps a group of three.
        self.tree_drop(self.p1, group, 0.5)
        self.wait(lambda v: v.nodes[self.p1].get("parent") == group, timeout=6)
        self.settle()
        v = self.view()
        self.expect["group"] = v.nodes[group]["name"]
        self.expect["members"] = [v.nodes[i]["name"] for i in (self.base, self.p2, self.p1)]

    def seed_box(self):
        self.begin("type a seed and press Enter")
        v = self.view()
        row = self.need(self.row(v, self.p3), "no row for the last pot")
        self.input.click(centre(row["vis"]))
        field = self.wait(lambda v: v.one(name="SeedField"), timeout=5)
        self.need(field, "no seed box with one pot selected")
        self.input.click(centre(field["vis"]))
        self.input.key("ctrl+a")
        self.input.type("e2e001")
        self.input.key("Return")
        self.settle()
        self.expect["seeded"] = (v.nodes[self.p3]["name"], "e2e001")

        self.begin("type in the seed box, then click the blank tree area")
        field = self.need(self.view().one(name="SeedField"), "the seed box went away")
        self.input.click(centre(field["vis"]))
        self.input.key("ctrl+a")
        self.input.type("e2e001")
        v = self.view()
        blank = self.need(self.blank_tree_point(v), "no blank area in the tree")
        self.input.click(blank)
        self.check(self.wait(lambda v: not v.selection(), timeout=5),
                   "a click on the blank tree area left a selection")
        self.settle()

        self.begin("type in the seed box, then click the empty floor")
        v = self.view()
        self.input.click(centre(self.need(self.row(v, self.p3), "no row for the last pot")["vis"]))
        field = self.need(self.wait(lambda v: v.one(name="SeedField"), timeout=5), "no seed box")
        self.input.click(centre(field["vis"]))
        self.input.key("ctrl+a")
        self.input.type("e2e001")
        v = self.view()
        spot = self.need(self.free_floor_point(v, list(v.nodes.values()), margin=0.5), "no empty floor in view")
        self.input.click(spot[1])
        self.check(self.wait(lambda v: not v.selection(), timeout=5),
                   "a click on the empty floor left a selection")
        self.settle()

    # Asset browser ----------------------------------------------------------

    def asset_browser(self):
        self.tab("Biblioteca")
        for inside_first in (False, True):
            self.begin("asset browser: open, %sEscape" % ("click inside, " if inside_first else ""))
            v = self.view()
            rows = v.find(cls="QPushButton", text_start="Todos", within="libraryPanel")
            self.need(rows, "no 'Todos' row in the library")
            self.input.click(centre(rows[0]["vis"]))
            browser = self.wait(lambda v: v.one(name="assetBrowser"), timeout=8)
            self.need(browser, "the asset browser did not open")
            self.settle()
            if inside_first:
                r = self.view().one(name="assetBrowser")["vis"]
                self.input.click((r[0] + r[2] // 2, r[1] + r[3] - 12))
                self.settle()
            self.input.key("Escape")
            closed = self.wait(lambda v: not v.shown("assetBrowser"), timeout=4)
            self.check(closed, "Escape did not close the asset browser")
            if not closed:
                close = self.view().one(text="Fechar", within="assetBrowser") or \
                    self.view().one(acc="Fechar", within="assetBrowser")
                self.need(close, "no 'Fechar' in the asset browser")
                self.input.click(centre(close["vis"]))
                self.need(self.wait(lambda v: not v.shown("assetBrowser"), timeout=4),
                          "'Fechar' did not close the asset browser")
            self.settle()

    # Material picker --------------------------------------------------------

    def material_picker(self):
        self.begin("choose the last material of the picker")
        self.tab("Cena")
        v = self.view()
        self.input.click(centre(self.need(self.row(v, self.p3), "no row for the last pot")["vis"]))
        self.wait(lambda v: v.selection() == [self.p3], timeout=5)
        self.settle()

        def picker_button(v):
            captions = [w for w in v.find(cls="QLabel", text="Material", within="propertiesPanel")]
            for c in captions:
                below = c["rect"][1] + c["rect"][3]
                for w in v.find(cls="QPushButton", within="propertiesPanel"):
                    if 0 <= w["rect"][1] - below <= 12 and abs(w["rect"][0] - c["rect"][0]) <= 4:
                        return w
            return None

        button = self.need(self.wait(picker_button, timeout=5), "no material picker in the object panel")
        if button["vis"][3] < button["rect"][3]:
            # Scroll the panel until the picker is fully shown.
            for _ in range(20):
                self.input.move(centre(button["vis"]))
                self.input.xdo("click", 5)
                time.sleep(0.15)
                button = picker_button(self.view()) or button
                if button["vis"][3] == button["rect"][3]:
                    break
        self.input.click(centre(button["vis"]))
        popup = self.wait(lambda v: v.one(name="pickerPopup"), timeout=6)
        self.need(popup, "the material picker did not open")
        self.settle()
        v = self.view()
        popup = v.one(name="pickerPopup")
        pr = popup["rect"]
        self.check(pr[0] >= 0 and pr[1] >= 0 and pr[0] + pr[2] <= SCREEN[0] and pr[1] + pr[3] <= SCREEN[1],
                   "the picker's list runs off the screen: %s" % pr)
        options = [w for w in v.widgets if "option" in w and "pickerPopup" in w.get("in", [])]
        self.need(options, "the picker shows no options")
        last_id = options[-1]["option"]

        def last(v):
            return next((w for w in v.widgets if w.get("option") == last_id and "pickerPopup" in w.get("in", [])), None)

        for _ in range(40):
            w = last(self.view())
            if w and w["vis"][3] == w["rect"][3] and inside(centre(w["vis"]), [0, 0, SCREEN[0], SCREEN[1]]):
                break
            self.input.move(centre(pr))
            self.input.xdo("click", 5)
            time.sleep(0.1)
            self.alive()
        w = last(self.view())
        fully = w and w["vis"][3] == w["rect"][3]
        self.check(fully, "the wheel does not bring the last material (%s) into view" % last_id)
        if not fully:
            self.input.key("Escape")
            self.settle()
            return
        self.input.click(centre(w["vis"]))
        gone = self.wait(lambda v: not v.shown("pickerPopup"), timeout=5)
        self.check(gone, "the picker stayed open after a choice")
        self.settle()
        self.expect["material"] = (self.view().nodes[self.p3]["name"], last_id)

    # Tools and shortcuts ----------------------------------------------------

    def tools_and_shortcuts(self):
        self.begin("tools by keyboard")
        v = self.view()
        self.input.key("f")
        self.settle(1.5)
        v = self.view()
        # Straight from wherever the pointer was: no motion over the pot before the press.
        self.input.jump_click(self.need(self.clear_point(v, self.p3), "the last pot is not in clear view"))
        self.need(self.wait(lambda v: v.selection() == [self.p3], timeout=5), "clicking the pot did not select it")
        for key, tool in (("g", "Mover"), ("r", "Girar"), ("s", "Escalar"), ("v", "Selecionar e arrastar")):
            self.input.key(key)
            on = self.wait(lambda v: v.one(acc=tool, checked=True), timeout=4)
            self.check(on, "key %s did not choose the tool %s" % (key, tool))

        self.begin("tools from the rail")
        for tool in ("Girar", "Selecionar e arrastar"):
            b = self.need(self.view().one(acc=tool, within="Rail") or self.view().one(acc=tool), "no rail button " + tool)
            self.input.click(centre(b["vis"]))
            self.check(self.wait(lambda v: v.one(acc=tool, checked=True), timeout=4), "the rail did not choose " + tool)

        self.begin("duplicate, rescale and remove by keyboard")
        count = len(self.view().nodes)
        self.input.key("ctrl+d")
        dup = self.wait(lambda v: len(v.nodes) == count + 1 and v.selection() and v.selection()[0] not in (self.p3,))
        self.need(dup, "ctrl+d did not duplicate")
        copy = self.view().selection()[0]
        self.input.key("bracketright")
        self.settle()
        self.input.key("Delete")
        self.check(self.wait(lambda v: copy not in v.nodes, timeout=5), "Delete did not remove the copy")
        self.input.click(self.need(self.clear_point(self.view(), self.p3), "the last pot is not in clear view"))
        self.need(self.wait(lambda v: v.selection() == [self.p3], timeout=5), "clicking the pot did not select it")
        self.input.key("bracketright")
        self.settle()
        self.expect["scaled"] = (self.view().nodes[self.p3]["name"], 1.25)

        self.begin("select all, clear, frame")
        self.input.key("ctrl+a")
        roots = self.view().roots
        self.check(self.wait(lambda v: sorted(v.selection()) == sorted(roots), timeout=5), "ctrl+a did not select every root")
        self.input.key("Escape")
        self.check(self.wait(lambda v: not v.selection(), timeout=5), "Escape did not clear the selection")
        self.input.key("f")
        self.settle(1.5)

        self.begin("shortcuts dialog")
        self.input.key("question")
        shown = self.wait(lambda v: any(w.get("title") == "Atalhos de teclado" for w in v.windows()), timeout=6)
        self.check(shown, "? did not open the shortcuts dialog")
        if shown:
            self.input.key("Escape")
            self.check(self.wait(lambda v: not any(w.get("title") == "Atalhos de teclado" for w in v.windows()),
                                 timeout=5), "Escape did not close the shortcuts dialog")
        self.settle()

        self.begin("save with ctrl+s")
        self.input.key("ctrl+s")
        saved = self.wait(lambda v: v.one(text="Salvo neste computador") or
                          any("Salvo neste computador" in w.get("text", "") for w in v.widgets), timeout=6)
        self.check(saved, "the status bar does not say the scene was saved")

    # Pot with plant and the top view ----------------------------------------

    def seeds(self, doc):
        flat = flatten((doc or {}).get("objetos"))
        return {name: (o["entry"].get("seed"), json.dumps(o["entry"].get("travas"), sort_keys=True))
                for name, o in flat.items() if "entry" in o}

    def split_then_shortcut(self):
        self.begin("pot with plant: split it, then a shortcut over the view")
        self.tab("Biblioteca")
        v = self.view()
        before_nodes = set(v.nodes)
        tile = self.need(v.one(tip="Adicionar conjunto à cena"), "no library tile for the pot with plant")
        self.input.click(centre(tile["vis"]))
        # It may land at the edge of the view: added is enough here.
        self.need(self.wait(lambda v: len(set(v.nodes) - before_nodes) == 1, timeout=30),
                  "clicking the tile did not add a pot with plant")
        combo = (set(self.view().nodes) - before_nodes).pop()
        self.settle()
        split = self.need(self.wait(lambda v: v.one(cls="QPushButton", text="Separar vaso e planta"), timeout=8),
                          "no 'Separar vaso e planta' button for the new pot with plant")
        for _ in range(30):
            if split["vis"][3] == split["rect"][3]:
                break
            self.input.move(centre(self.need(self.view().one(name="propertiesPanel"), "no properties panel")["vis"]))
            self.input.xdo("click", 5)
            time.sleep(0.15)
            split = self.view().one(cls="QPushButton", text="Separar vaso e planta") or split
        self.input.click(centre(split["vis"]))
        self.need(self.wait(lambda v: combo not in v.nodes and len(set(v.nodes) - before_nodes) == 2, timeout=10),
                  "the button did not split the pot with plant in two")
        self.settle()
        v = self.view()
        focus = v.focus() or {}
        self.check(focus.get("name") != "SeedField", "after the split the keyboard is in the seed box")
        parts = [v.nodes[i]["name"] for i in set(v.nodes) - before_nodes]
        stored = self.need(self.wait_stored(lambda d: all(n in flatten(d.get("objetos")) for n in parts)),
                           "the split was not stored")
        seeds = self.seeds(stored)
        spot = self.need(self.free_floor_point(v, list(v.nodes.values()), margin=0.3), "no empty floor in view")
        self.input.move(spot[1])
        self.input.key("g")
        self.check(self.wait(lambda v: v.one(acc="Mover", checked=True), timeout=4),
                   "g over the view after the split did not choose the move tool")
        time.sleep(1.5)
        self.check(self.seeds(self.stored()) == seeds, "a key after the split changed a seed or a lock")
        self.input.key("v")
        self.check(self.wait(lambda v: v.one(acc="Selecionar e arrastar", checked=True), timeout=4),
                   "v did not choose the select tool again")

    def check_floor_drawn(self, v):
        """The floor lattice spreads over the view, and the view is not one flat colour."""
        port = self.need(v.viewport, "no viewport")
        shown = [(x, y) for _, _, x, y in v.floor if inside((x, y), port)]
        spread = (max(x for x, _ in shown) - min(x for x, _ in shown),
                  max(y for _, y in shown) - min(y for _, y in shown)) if shown else (0, 0)
        self.check(len(shown) > 100 and min(spread) > 150,
                   "the floor is not spread over the view: %d points, spread %s" % (len(shown), spread))
        shot = os.path.join(self.work, "view-%s.png" % self.step.replace(" ", "-"))
        self.input.screenshot(shot)
        crop = "%dx%d+%d+%d" % (port[2], port[3], port[0], port[1])
        out = subprocess.run(["convert", shot, "-crop", crop, "+repage", "-colorspace", "Gray",
                              "-format", "%[fx:standard_deviation]", "info:"],
                             capture_output=True, text=True)
        try:
            deviation = float(out.stdout.strip())
        except ValueError:
            deviation = -1
        self.check(deviation > 0.02, "the view looks blank (grey deviation %s)" % out.stdout.strip())

    def top_view(self):
        self.begin("camera angle: Topo")
        v = self.view()
        button = self.need(v.one(acc="Vista"), "no 'Vista' button on the view bar")
        self.input.click(centre(button["vis"]))
        item = None
        for _ in range(40):
            for m in self.view().data.get("menus", []):
                for i in m.get("items", []):
                    if i.get("text") == "Topo":
                        item = i
            if item:
                break
            time.sleep(0.1)
        self.need(item, "the camera angle menu has no 'Topo'")
        self.input.click(centre(item["rect"]))
        self.settle(1.5)
        v = self.view()
        eye = v.data.get("scene", {}).get("eye", [0, 0, 0])
        self.check(eye[1] > 5 * max(abs(eye[0]), abs(eye[2]), 1e-3) or eye[1] > 1.0,
                   "the camera is not above the scene: eye %s" % eye)
        self.check_floor_drawn(v)
        self.input.key("f")
        self.settle(1.5)
        self.check_floor_drawn(self.view())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--mobris", required=True, help="the editor binary")
    parser.add_argument("--work", help="folder for the data, logs and screenshots (kept)")
    parser.add_argument("--wrap", default="", help="a command to run the editor under (e.g. 'gdb -batch -ex run -ex bt --args')")
    parser.add_argument("--keep-going", action="store_true", help="report a failed check and go on")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "import"):
        if not shutil.which(tool):
            print("missing %s (scripts/install-deps installs it)" % tool, file=sys.stderr)
            return 1
    return Journey(args).run()


if __name__ == "__main__":
    sys.exit(main())
