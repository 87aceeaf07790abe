#!/usr/bin/python3
"""start_xvfb() against a stand-in Xvfb that writes as the real one does.

Xvfb writes its display number and the newline in two writes, and ends when
the second finds the pipe closed; under load the reader can wake between
the two. The stand-in waits between them, so a reader that takes the number
and closes the pipe at once kills it every time. It also stands in for an
Xvfb that ends before it names a display.

Exit 0 when every case holds, 1 when not.
"""

import os
import shutil
import sys
import tempfile
import time

from xvfb_server import start_xvfb, stop

# Xvfb's two writes; a stand-in that finds the pipe closed at the second ends
# with 1, as Xvfb does, and one past it leaves a mark.
STAND_IN = """#!/usr/bin/python3
import os, sys, time
fd = int(sys.argv[sys.argv.index("-displayfd") + 1])
if "--die" in sys.argv:
    sys.stderr.write("Fatal server error: no screens found\\n")
    sys.exit(1)
os.write(fd, b"42")
time.sleep(0.3)
try:
    os.write(fd, b"\\n")
except BrokenPipeError:
    sys.exit(1)
os.close(fd)
open(os.environ["XVFB_START_NAMED"], "w").close()
time.sleep(60)
"""


def main():
    folder = tempfile.mkdtemp(prefix="xvfb-start-")
    problems = []
    saved_path = os.environ.get("PATH", "")
    try:
        program = os.path.join(folder, "Xvfb")
        with open(program, "w", encoding="ascii") as f:
            f.write(STAND_IN)
        os.chmod(program, 0o755)
        os.environ["PATH"] = folder + os.pathsep + saved_path
        named = os.path.join(folder, "named")
        os.environ["XVFB_START_NAMED"] = named

        xvfb, display = start_xvfb("-screen", "0", "640x480x24")
        try:
            if display != ":42":
                problems.append("display %r, not ':42'" % display)
            deadline = time.time() + 30
            while (xvfb.poll() is None and not os.path.exists(named)
                   and time.time() < deadline):
                time.sleep(0.05)
            if xvfb.poll() is not None:
                problems.append("the server ended (%d) after naming its display: the pipe "
                                "was closed before its newline" % xvfb.returncode)
        finally:
            stop(xvfb)

        try:
            start_xvfb("--die")
            problems.append("a server that ended before naming a display was taken as started")
        except RuntimeError as error:
            if "no screens found" not in str(error):
                problems.append("the failure does not say what the server said: %s" % error)
    finally:
        os.environ["PATH"] = saved_path
        shutil.rmtree(folder, ignore_errors=True)
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
