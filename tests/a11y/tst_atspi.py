#!/usr/bin/env python3
"""Starts the program under Xvfb with its accessibility bridge on and reads what
a screen reader sees through AT-SPI: the application's name, the windows' roles,
a non-empty name of its own for every control that takes the focus, the status
bar's panels as text, and the message box's title. The tree it read is printed
when a check fails, and always with ZRV_ATSPI_TREE=1."""

import os
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi

PROGRAM = os.path.abspath(sys.argv[1])
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def start_x_server():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        sys.exit("Xvfb did not start")
    return server, ":" + number


class TimedOut(Exception):
    pass


def wait_for(what, find, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    raise TimedOut("timed out waiting for " + what)


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            pass
    return None


def walk(node, depth=0):
    yield node, depth
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def window(app, role, name):
    for w in app:
        if w is not None and w.getRoleName() == role and w.name == name:
            return w
    return None


def named(root, role, name):
    for node, _ in walk(root):
        if node.getRoleName() == role and node.name == name:
            return node
    return None


def press(root, name):
    button = wait_for("the button " + name, lambda: named(root, "push button", name))
    button.queryAction().doAction(0)


def tree(app):
    lines = []
    for node, depth in walk(app):
        states = node.getState()
        flags = [s for s, label in ((pyatspi.STATE_FOCUSABLE, "focusable"), (pyatspi.STATE_SHOWING, "showing"))
                 if states.contains(s)]
        lines.append("  " * depth + "%s %r %s" % (node.getRoleName(), node.name,
                                                  " ".join(str(f).split("_")[-1].lower() for f in flags)))
    return "\n".join(lines)


def main():
    # Stopped by a time limit, it still takes its X server and the program down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by a time limit"))
    server, display = start_x_server()
    scratch = tempfile.TemporaryDirectory()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("WAYLAND_DISPLAY", None)
    program = subprocess.Popen([PROGRAM], cwd=scratch.name, env=env)
    app = None
    try:
        app = wait_for("the program on the AT-SPI bus", lambda: application(program.pid))
        check(app.name == "Zorvantic", "the application's name is %r, not 'Zorvantic'" % app.name)

        frame = wait_for("the main window", lambda: window(app, "frame", "Zorvantic by Quennet27"))
        press(frame, "Font")
        font = wait_for("the Font dialog", lambda: window(app, "dialog", "Font"))
        press(frame, "About")
        about = wait_for("the About box", lambda: window(app, "dialog", "About Zorvantic - ZRV"))

        names = {}
        for top in (frame, font, about):
            for node, _ in walk(top):
                states = node.getState()
                if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SHOWING):
                    check(node.name != "", "a focusable %s in %r has no name" % (node.getRoleName(), top.name))
                    names.setdefault(node.name, []).append(top.name)
        for name, where in names.items():
            check(len(where) == 1, "the name %r is taken by %d focusable controls" % (name, len(where)))
        expected = {"Addresses", "NEW", "NEXT", "BACK", "EXIT", "GameName", "About", "Font",
                    "Font Size", "Apply font size", "Font Name", "Apply font name", "Bold", "Italic", "Underline",
                    "DONE", "OK"}
        check(set(names) == expected, "focusable controls named %s, expected %s" % (sorted(names), sorted(expected)))
        for role, name in (("text", "GameName"), ("text", "Addresses"), ("text", "Font Size"), ("text", "Font Name")):
            check(named(app, role, name) is not None, "no %s named %r" % (role, name))

        bars = [node for node, _ in walk(frame) if node.getRoleName() == "status bar"]
        check(len(bars) == 1, "%d status bars in the main window" % len(bars))
        if bars:
            panels = [p.name for p in bars[0]]
            check(len(panels) == 4 and all(panels), "status bar panels: %r" % panels)
            if len(panels) == 4:
                check(panels[2] in ("CAPS on", "CAPS off") and panels[3] in ("NUM on", "NUM off"),
                      "lock panels read %r and %r" % (panels[2], panels[3]))

        # BACK on the first record says so in the message box.
        press(frame, "BACK")
        box = wait_for("the message box", lambda: next((w for w in app if w is not None and w.name == "Trelvane"
                                                        and w.getRoleName() in ("alert", "dialog")), None))
        check(named(box, "label", "Start of Database") is not None, "the message box does not read its text")

    except TimedOut as e:
        failures.append(str(e))
    finally:
        if (failures or os.environ.get("ZRV_ATSPI_TREE")) and app is not None:
            print(tree(app))
        program.kill()
        program.wait()
        server.terminate()
        server.wait()
        scratch.cleanup()
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("AT-SPI: application, roles, names and status bar as expected")


main()
