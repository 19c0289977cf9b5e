"""A program on a terminal of its own, for the end-to-end scripts: start it
on a pseudo-terminal, wait for what it prints, type answers, send it a
signal, and collect its exit status. Everything it prints is kept in
`transcript` (standard output and standard error share the terminal)."""
import os
import pty
import re
import select
import signal
import time


class Session:
    def __init__(self, argv, cwd=None, env=None):
        self.transcript = b""
        self.status = None
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                if cwd:
                    os.chdir(cwd)
                os.execve(argv[0], argv, env if env is not None else os.environ)
            finally:
                os._exit(127)
        self.started = time.monotonic()

    def elapsed(self):
        return time.monotonic() - self.started

    def _read(self, timeout):
        """Reads what is there within `timeout` seconds; False at the end of
        the output (the program has closed the terminal)."""
        r, _, _ = select.select([self.fd], [], [], max(timeout, 0))
        if not r:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: the terminal's other side is gone
            return False
        if not data:
            return False
        self.transcript += data
        return True

    def expect(self, pattern, timeout=30, start=0):
        """Waits until the transcript from `start` on matches `pattern`
        (bytes regex); returns the match, or None at the end of the output or
        after `timeout` seconds."""
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        while True:
            m = rx.search(self.transcript, start)
            if m:
                return m
            if self.running() is False and not self._read(0):
                return None
            if time.monotonic() >= end or not self._read(min(0.05, end - time.monotonic())):
                m = rx.search(self.transcript, start)
                return m

    def pump(self, seconds):
        """Keeps reading the output for `seconds` (the program never blocks
        on a full terminal)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if not self._read(end - time.monotonic()):
                break

    def send(self, text):
        os.write(self.fd, text.encode() if isinstance(text, str) else text)

    def running(self):
        """True while the program runs (it is not reaped here before it has
        ended, so a signal sent after True reaches the live process)."""
        if self.status is not None:
            return False
        pid, status = os.waitpid(self.pid, os.WNOHANG)
        if pid == 0:
            return True
        self.status = status
        return False

    def kill(self, sig=signal.SIGTERM):
        os.kill(self.pid, sig)

    def wait(self, timeout=60):
        """Reads the rest of the output and returns the exit code, or
        -signal when a signal ended the program, or None after `timeout`
        (the program is then killed)."""
        end = time.monotonic() + timeout
        while self.running():
            if time.monotonic() >= end:
                self.kill(signal.SIGKILL)
                os.waitpid(self.pid, 0)
                self.status = None
                return None
            if not self._read(0.05):
                time.sleep(0.01)
        while self._read(0):
            pass
        try:
            os.close(self.fd)
        except OSError:
            pass
        if os.WIFSIGNALED(self.status):
            return -os.WTERMSIG(self.status)
        return os.WEXITSTATUS(self.status)

    def text(self):
        return self.transcript.decode("utf-8", "replace")
