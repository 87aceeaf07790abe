#!/usr/bin/python3
"""What a screen reader hears of the window, from outside its process.

Starts Xvfb, a private session bus and the AT-SPI bus on it, then the demo
window (the real window with a simulated gimbal), and listens with pyatspi
as a screen reader does while it drives the window through AT-SPI actions:
Connect, choose the package in Qt's file dialog, Start Upgrading.

The events relied on: a status text is heard when an object with the
notification role sends object:state-changed:showing with detail1 = 1 and
that text as its name (screen readers present a notification as it shows);
a name change alone (object:property-change:accessible-name) is not
presented. Heard in English, with the demo's gimbal failing once
(--fault), and in Chinese. Then a second start of the tool itself ends at
once and leaves one window, which comes forward (window:activate).

Exit 0 when everything was heard, 1 when not, 77 (skipped) when Xvfb, the
AT-SPI bus launcher or pyatspi is missing.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from xvfb_server import start_xvfb, stop

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# Generous bounds that only prove "no hang", for a loaded machine.
BUS_START_S = 60

STARTED = {"English": "Doing Upgrading", "中文": "正在升级"}
COMPLETED = {"English": "Upgrade Completed", "中文": "升级完成"}
FAILED = {
    "English": "Commnication failed, please check the gimbal and re-open this application",
    "中文": "通信错误,请检查设备重新打开程序进行升级",
}
CONNECT = {"English": "Connect", "中文": "连接"}
CHOOSE = {"English": "Choose firmware file", "中文": "选择固件文件"}
START = {"English": "Start Upgrading", "中文": "开始升级"}
SERIAL = {"English": "Serial Number:", "中文": "序列号:"}
# Qt drops the mnemonic's ampersand from a name.
OPEN = {"English": ("&Open", "Open"), "中文": ("打开(&O)", "打开(O)", "打开")}


class Bus:
    """Xvfb, a private session bus and the AT-SPI bus; torn down by close()."""

    def __init__(self):
        self.processes = []
        self.dbus_pid = None
        try:
            self.start()
        except BaseException:
            # Nothing it started outlives a failed start.
            self.close()
            raise

    def start(self):
        self.runtime = tempfile.mkdtemp(prefix="atspi-")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        for name in ("QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_FONT_DPI", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        # -noreset: else Xvfb resets when the launcher, its last client, leaves
        # and the AT_SPI_BUS property goes with it.
        xvfb, self.env["DISPLAY"] = start_xvfb("-noreset", "-nolisten", "tcp",
                                               "-screen", "0", "1280x1024x24", "-dpi", "96")
        self.processes.append(xvfb)
        out = subprocess.check_output(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            env=self.env).decode().split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.dbus_pid = int(out[1])
        self.processes.append(subprocess.Popen(
            [LAUNCHER, "--launch-immediately"], env=self.env, stderr=subprocess.DEVNULL,
            start_new_session=True))
        deadline = time.time() + BUS_START_S
        while time.time() < deadline:
            prop = subprocess.run(["xprop", "-root", "AT_SPI_BUS"], env=self.env,
                                  capture_output=True, text=True).stdout
            if "unix:" in prop:
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("the AT-SPI bus did not start")
        subprocess.run(["busctl", "--user", "set-property", "org.a11y.Bus", "/org/a11y/bus",
                        "org.a11y.Status", "IsEnabled", "b", "true"], env=self.env, check=True)
        os.environ.update(self.env)

    def close(self):
        for p in reversed(self.processes):
            stop(p)
        if self.dbus_pid:
            try:
                os.kill(self.dbus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        if getattr(self, "runtime", None):
            shutil.rmtree(self.runtime, ignore_errors=True)


class Listener:
    """The events a screen reader gets, as (type, detail1, role, name)."""

    def __init__(self, pyatspi):
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.events = []
        pyatspi.Registry.registerEventListener(
            self.record, "focus:", "object:state-changed:showing",
            "object:property-change:accessible-name", "window:activate")

    def record(self, event):
        try:
            role = event.source.getRoleName()
            name = event.source.name
        except Exception:  # the object may be gone already
            role, name = "?", "?"
        self.events.append((event.type, event.detail1, role, name))

    def pump(self, until, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            while self.context.iteration(False):
                pass
            if until():
                return True
            time.sleep(0.02)
        return until()

    def heard(self, text):
        """The text presented: shown by a notification."""
        return any(e[0] == "object:state-changed:showing" and e[1] == 1 and
                   e[2] == "notification" and e[3] == text for e in self.events)


def find(pyatspi, root, predicate):
    def safe(node):
        try:
            return node is not None and bool(predicate(node))
        except Exception:  # an object that went away meanwhile
            return False
    try:
        return pyatspi.findDescendant(root, safe, True)
    except Exception:
        return None


def application(pyatspi, name, pid=None):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.name == name and (pid is None or
                                                         app.get_process_id() == pid):
                return app
        except Exception:  # gone meanwhile
            continue
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            return action.doAction(i)
    return action.doAction(0)


def run_demo(pyatspi, listener, demo, package, language, fault, bus, problems):
    """One demo run: connect, choose the package, upgrade; hear the result."""
    work = tempfile.mkdtemp(prefix="atspi-demo-")
    try:
        # As Qt's settings write it: characters beyond ASCII as \xNNNN.
        stored = "".join(c if ord(c) < 128 else "\\x%04x" % ord(c) for c in language)
        with open(os.path.join(work, "languageConfig.ini"), "w", encoding="ascii") as f:
            f.write("[General]\nlanguage=%s\n" % stored)
        # With its published checksum, which names the file.
        chosen = os.path.join(work, os.path.basename(package))
        for suffix in ("", ".sha256"):
            shutil.copy(package + suffix, chosen + suffix)
        env = dict(bus.env, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        args = [demo] + (["--fault", fault] if fault else [])
        proc = subprocess.Popen(args, cwd=work, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            label = "%s%s" % (language, ", gimbal failing" if fault else "")
            app = [None]
            if not listener.pump(lambda: app.__setitem__(
                    0, application(pyatspi, "Vantrel_Demo", proc.pid)) or app[0] is not None, 30):
                problems.append("%s: the demo is not on the AT-SPI bus" % label)
                return
            app = app[0]
            control = lambda name: find(pyatspi, app, lambda n: n.name == name)
            connect = [None]
            if not listener.pump(lambda: connect.__setitem__(0, control(CONNECT[language]))
                                 or connect[0] is not None, 30):
                problems.append("%s: no %s button" % (label, CONNECT[language]))
                return
            press(connect[0])
            if not listener.pump(lambda: find(pyatspi, app, lambda n: n.name and
                                              n.name.startswith(SERIAL[language])), 30):
                problems.append("%s: the gimbal's serial number never showed" % label)
                return

            press(control(CHOOSE[language]))
            dialog = [None]
            listener.pump(lambda: dialog.__setitem__(0, find(
                pyatspi, app, lambda n: n.getRoleName() == "dialog")) or dialog[0] is not None, 30)
            if dialog[0] is None:
                problems.append("%s: the file dialog did not open" % label)
                return
            field = find(pyatspi, dialog[0], lambda n: n.getRoleName() == "text" and
                         n.getState().contains(pyatspi.STATE_EDITABLE))
            field.queryEditableText().setTextContents(chosen)
            accept = find(pyatspi, dialog[0], lambda n: n.getRoleName() == "push button" and
                          n.name in OPEN[language])
            if accept is None:
                names = []
                find(pyatspi, dialog[0], lambda n: n.getRoleName() == "push button" and
                     names.append(n.name))
                problems.append("%s: the file dialog has no %s button (in its language), "
                                "only %s" % (label, OPEN[language][-1], names))
                return
            press(accept)
            listener.pump(lambda: find(pyatspi, app, lambda n: n.getRoleName() == "dialog")
                          is None, 30)

            start = len(listener.events)
            press(control(START[language]))
            outcome = FAILED[language] if fault else COMPLETED[language]
            if not listener.pump(lambda: listener.heard(outcome), 60):
                problems.append("%s: \"%s\" was not heard" % (label, outcome))
            if not listener.heard(STARTED[language]):
                problems.append("%s: \"%s\" was not heard" % (label, STARTED[language]))
            for e in listener.events[start:]:
                if e[0] == "object:state-changed:showing" and e[2] == "notification" and e[1]:
                    print("heard (%s): %s from a %s: %s" % (label, e[0], e[2], e[3]))
        finally:
            stop(proc)
            listener.pump(lambda: application(pyatspi, "Vantrel_Demo", proc.pid) is None, 10)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def second_start(pyatspi, listener, tool, bus, problems):
    """A second start of the tool brings the first forward and ends."""
    work = tempfile.mkdtemp(prefix="atspi-tool-")
    env = dict(bus.env, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    first = subprocess.Popen([tool], cwd=work, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        if not listener.pump(lambda: application(pyatspi, "Vantrel_Tool") is not None, 30):
            problems.append("the tool is not on the AT-SPI bus")
            return
        mark = len(listener.events)
        began = time.time()
        second = subprocess.run([tool], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=30)
        took = time.time() - began
        if second.returncode != 0:
            problems.append("a second start ended with %d" % second.returncode)
        apps = [a for a in range(pyatspi.Registry.getDesktop(0).childCount)
                if pyatspi.Registry.getDesktop(0).getChildAtIndex(a).name == "Vantrel_Tool"]
        if len(apps) != 1:
            problems.append("%d windows of the tool after a second start" % len(apps))
        if first.poll() is not None:
            problems.append("the first window ended")
        activated = listener.pump(lambda: any(e[0] == "window:activate" for e in
                                              listener.events[mark:]), 20)
        print("second start: exit %d after %.2f s; the first window %s" %
              (second.returncode, took, "came forward (window:activate)" if activated
               else "sent no window:activate"))
        if not activated:
            problems.append("the first window did not come forward")
    finally:
        stop(first)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--package", required=True)
    args = parser.parse_args()
    for program in ("Xvfb", "dbus-daemon", "xprop", "busctl"):
        if not shutil.which(program):
            print("skipped: %s is missing" % program)
            return SKIP
    if not os.access(LAUNCHER, os.X_OK):
        print("skipped: %s is missing" % LAUNCHER)
        return SKIP
    try:
        import gi  # noqa: F401
        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        print("skipped: pyatspi is missing")
        return SKIP

    bus = Bus()
    problems = []
    try:
        import pyatspi
        listener = Listener(pyatspi)
        run_demo(pyatspi, listener, args.demo, args.package, "English", "y:erase:wrong-ack",
                 bus, problems)
        run_demo(pyatspi, listener, args.demo, args.package, "中文", None, bus, problems)
        second_start(pyatspi, listener, args.tool, bus, problems)
    finally:
        bus.close()
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
