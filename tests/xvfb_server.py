"""Xvfb on a display of its own choosing, for the tests that need a real X server."""

import os
import signal
import subprocess
import tempfile


def start_xvfb(*options):
    """Xvfb with options on a free display: (process, DISPLAY's value).

    Raises RuntimeError, with what Xvfb said, when it did not start.
    """
    said = tempfile.TemporaryFile()
    read, write = os.pipe()
    try:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write)] + list(options),
                                pass_fds=(write,), stderr=said, start_new_session=True)
    finally:
        os.close(write)
    # Xvfb writes the number and its newline apart, and ends ("Cannot write
    # display number") when the pipe closes between the two: a reader that
    # stops at the number leaves a display that is gone, or soon another's.
    written = b""
    try:
        while not written.endswith(b"\n"):
            chunk = os.read(read, 64)
            if not chunk:
                break
            written += chunk
    finally:
        os.close(read)
    number = written.strip()
    if not written.endswith(b"\n") or not number.isdigit():
        stop(xvfb)
        said.seek(0)
        tail = said.read().decode(errors="replace").strip().splitlines()[-3:]
        raise RuntimeError("Xvfb did not start" + "".join("\n    " + line for line in tail))
    return xvfb, ":" + number.decode()


def stop(process):
    """Ends a process started in a session of its own, and all of that session."""
    if process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass  # the session has ended: only the process is left to reap
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
