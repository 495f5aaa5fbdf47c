#!/usr/bin/env python3
"""Starts the program under Xvfb with its accessibility bridge on and reads what
a screen reader sees through AT-SPI: the application's name, the windows' roles,
a non-empty name of its own for every control that takes the focus, the status
bar's panels as text, and the message box's title; then, given zrvtool and the
tests' check target, the Check in game window (Ctrl+K) reading the running
target: the process field, the list of address lines and each row's text, which
are printed. The tree it read is printed when a check fails, and always with
ZRV_ATSPI_TREE=1.
  tst_atspi.py ZORVANTIC [ZRVTOOL ZRVTARGET]"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi

PROGRAM = os.path.abspath(sys.argv[1])
TOOL, TARGET = (os.path.abspath(a) for a in sys.argv[2:4]) if len(sys.argv) >= 4 else (None, None)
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


def start_target(folder):
    """The check target, under a name no other running program has, and the
    notebook lines it wrote by kind."""
    exe = os.path.join(folder, "zrva%d" % os.getpid())
    shutil.copy(TARGET, exe)
    target = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    lines = {}
    for line in target.stdout:
        if line.strip() == "ready":
            break
        kind, _, rest = line.rstrip("\n").partition(" ")
        lines[kind] = rest
    return target, lines


def check_in_game(display, env):
    """Ctrl+K in a notebook whose record names the running target: the window
    reads it, and a screen reader reads the rows' words."""
    folder = tempfile.TemporaryDirectory()
    target, lines = start_target(folder.name)
    program = None
    app = None
    try:
        check("data" in lines and "broken" in lines, "the target wrote %r" % lines)
        data_at, data_line = lines["data"].split(" ", 1)
        broken_line = lines["broken"].split(" ", 1)[1]
        notebook = os.path.join(folder.name, "notebook.json")
        with open(notebook, "w") as f:
            json.dump([{"name": "Target", "description": "", "value": "",
                        "addresses": data_line + "\r\n" + broken_line}], f)
        subprocess.run([TOOL, "import", notebook, "-o", os.path.join(folder.name, "ZRV32.dll")], check=True)
        program = subprocess.Popen([PROGRAM], cwd=folder.name, env=env)
        app = wait_for("the program on the AT-SPI bus", lambda: application(program.pid))
        wait_for("the main window", lambda: window(app, "frame", "Zorvantic by Quennet27"))
        x = dict(env, DISPLAY=display)
        main_id = wait_for("the main window on X", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Zorvantic by"], env=x, capture_output=True,
            text=True).stdout.split()[-1:] or None)[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", main_id], env=x, check=True)
        subprocess.run(["xdotool", "key", "ctrl+k"], env=x, check=True)
        checking = wait_for("the Check in game window", lambda: window(app, "dialog", "Check in game"))
        field = named(checking, "text", "Game process")
        check(field is not None, "no text field named 'Game process'")
        if field is not None:
            shown = field.queryText().getText(0, -1)
            check(shown == str(target.pid), "the Game process field reads %r, not %d" % (shown, target.pid))
        rows_list = named(checking, "list", "Address lines")
        check(rows_list is not None, "no list named 'Address lines'")
        if rows_list is None:
            return

        def read_rows():
            rows = [item.name for item in rows_list if item is not None]
            return rows if len(rows) == 2 and not any("not read" in r for r in rows) else None

        rows = wait_for("the rows read from the target", read_rows, seconds=10)
        print("Check in game, as AT-SPI reads it:")
        print("  Game process: %s" % (field.queryText().getText(0, -1) if field is not None else None))
        print("  Address lines: %d rows" % len(rows))
        for row in rows:
            print("    " + row)
        expected = [re.compile(re.escape("holds, line 1: %s: 0x%s = 100 (bytes 64000000, " % (data_line, data_at))),
                    re.compile(re.escape("broken, line 2: %s: step 3 reads 0x1000" % broken_line))]
        for row, pattern in zip(rows, expected):
            check(pattern.match(row) is not None, "the row reads %r, expected %r..." % (row, pattern.pattern))
    except TimedOut as e:
        failures.append(str(e))
    finally:
        if failures and app is not None:
            print(tree(app))
        if program is not None:
            program.kill()
            program.wait()
        target.stdin.close()
        target.wait()
        folder.cleanup()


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
        if TOOL is not None:
            check_in_game(display, env)
        server.terminate()
        server.wait()
        scratch.cleanup()
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("AT-SPI: application, roles, names and status bar as expected"
          + (", and the Check in game window's rows" if TOOL is not None else ""))


main()
