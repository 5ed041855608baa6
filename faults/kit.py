"""Pieces shared by the fault, soak and storm runs.

A loopback stand-in collector whose behaviour can be switched while it runs,
a driver that talks to kelvardo through pipes the way an operator would, and
small helpers to read the simulators' log files and the process's resources.
Python standard library only; everything listens on 127.0.0.1.
"""

import json
import os
import queue
import re
import socket
import subprocess
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_catalogue():
    """(registry name, class name) per simulator from src/simulators.txt, in
    registry order; the class name is also the target id of its documents."""
    with open(os.path.join(ROOT, "src", "simulators.txt")) as f:
        return [tuple(line.split()) for line in f if line.strip() and not line.lstrip().startswith("#")]


SIMULATORS = [name for name, _ in read_catalogue()]
TARGET_IDS = {target_id: name for name, target_id in read_catalogue()}


def exchange_limit():
    """The longest exchange delivery allows, in seconds, read from its header."""
    with open(os.path.join(ROOT, "src/framework/delivery.h")) as f:
        m = re.search(r"kExchangeLimit\{(\d+)\}", f.read())
    return int(m.group(1)) if m else 10


def find_binary(name, build_dirs=("build/ci", "build/default")):
    """The first built program called `name` under the given build folders."""
    env = os.environ.get("KELVARDO_BIN" if name == "kelvardo" else "KELVARDO_COLLECTOR_BIN")
    if env:
        return os.path.abspath(env)
    sub = "src/kelvardo/kelvardo" if name == "kelvardo" else "src/collector/" + name
    for d in build_dirs:
        path = os.path.join(ROOT, d, sub)
        if os.access(path, os.X_OK):
            return path
    raise SystemExit(f"{name} is not built (looked in {', '.join(build_dirs)}); run ./dev test first")


def closed_port():
    """A loopback port on which nothing listens (just bound and released)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Collector:
    """A loopback HTTP collector with switchable behaviour.

    Modes: "ok" answers 200 with an empty body at once; "slow" answers the
    same after `delay` seconds; "hang" reads the request and never answers;
    "midclose" starts an answer and closes the connection half-way through
    its headers (once they are complete the delivery has succeeded); "down"
    closes the listener and every connection, so connections are refused,
    until another mode brings it back on the same port.
    """

    ANSWER = b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
    PARTIAL = b'HTTP/1.1 200 OK\r\nContent-Length: 64\r\nContent-Ty'

    def __init__(self, port=0, mode="ok", delay=3.5):
        self.delay = delay
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.mode = mode
        self.epoch = 0  # bumped on every mode change; waiting answers watch it
        self.accepted = []  # (time, simulator, valid document) per complete answer
        self.requests = 0
        self.conns = set()
        self.listener = None
        self.port = port
        self.closing = False
        if mode != "down":
            self._listen()

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def _listen(self):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", self.port))
        s.listen(64)
        s.settimeout(0.1)
        self.port = s.getsockname()[1]
        self.listener = s
        threading.Thread(target=self._accept, args=(s,), daemon=True).start()

    def _accept(self, listener):
        while True:
            with self.lock:
                if self.listener is not listener:
                    break
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            conn.settimeout(None)
            with self.lock:
                # A connection the kernel completed just before "down" closed
                # the listener must not be served.
                current = self.listener is listener
                if current:
                    self.conns.add(conn)
            if not current:
                conn.close()
                break
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()
        listener.close()

    def set_mode(self, mode):
        with self.lock:
            was = self.mode
            self.mode = mode
            self.epoch += 1
            self.changed.notify_all()
            conns = list(self.conns) if mode == "down" or was == "hang" else []
            if mode == "down":
                self.listener = None
        for c in conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        if was == "down" and mode != "down":
            self._listen()

    def close(self):
        self.set_mode("down")

    def _read_request(self, conn, buf):
        while b"\r\n\r\n" not in buf:
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            buf += chunk
        head, _, rest = buf.partition(b"\r\n\r\n")
        m = re.search(rb"(?im)^content-length:\s*(\d+)", head)
        length = int(m.group(1)) if m else 0
        while len(rest) < length:
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            rest += chunk
        return (head, rest[:length]), rest[length:]

    def _serve(self, conn):
        buf = b""
        try:
            while True:
                req, buf = self._read_request(conn, buf)
                if req is None:
                    break
                with self.lock:
                    self.requests += 1
                    mode, epoch = self.mode, self.epoch
                if mode == "down":
                    break
                if mode == "hang":
                    with self.lock:
                        self.changed.wait_for(lambda: self.epoch != epoch)
                    break
                if mode == "midclose":
                    conn.sendall(self.PARTIAL)
                    break
                if mode == "slow":
                    with self.lock:
                        if self.changed.wait_for(lambda: self.epoch != epoch, timeout=self.delay):
                            mode = self.mode
                    if mode == "down":
                        break
                conn.sendall(self.ANSWER)
                self._record(req[1])
        except OSError:
            pass
        finally:
            with self.lock:
                self.conns.discard(conn)
            conn.close()

    def _record(self, body):
        name, valid = None, False
        try:
            doc = json.loads(body)
            name = TARGET_IDS.get(doc["context"]["target_id"])
            valid = name is not None and isinstance(doc.get("data"), dict)
        except (ValueError, KeyError, TypeError):
            pass
        with self.lock:
            self.accepted.append((time.monotonic(), name, valid))

    def counts(self, since=0.0, until=None):
        """Accepted documents per simulator in [since, until)."""
        out = {n: 0 for n in SIMULATORS}
        with self.lock:
            for t, name, _ in self.accepted:
                if name in out and t >= since and (until is None or t < until):
                    out[name] += 1
        return out

    def invalid(self):
        with self.lock:
            return sum(1 for _, _, ok in self.accepted if not ok)


class Kelvardo:
    """kelvardo run with its input and output on pipes, in `cwd`."""

    def __init__(self, binary, cwd, env=None, wrapper=()):
        self.proc = subprocess.Popen(
            [*wrapper, binary, "--nocolor"], cwd=cwd, env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
        self.lines = queue.Queue()
        self.stderr = []
        threading.Thread(target=self._pump, args=(self.proc.stdout, self.lines.put), daemon=True).start()
        threading.Thread(target=self._pump, args=(self.proc.stderr, self.stderr.append),
                         daemon=True).start()

    @staticmethod
    def _pump(stream, sink):
        for raw in iter(stream.readline, b""):
            sink(raw.decode(errors="replace").rstrip("\n"))
        sink(None)

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def read(self, count, timeout):
        """The next `count` output lines; fewer when output stops or time runs out."""
        out = []
        end = time.monotonic() + timeout
        while len(out) < count:
            try:
                line = self.lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            out.append(line)
        return out

    def command(self, line, answers=1, timeout=30.0):
        """Sends one command line; returns its answer lines and how long they took."""
        t0 = time.monotonic()
        self.send(line)
        got = self.read(answers, timeout)
        return got, time.monotonic() - t0

    def states(self, timeout=30.0):
        """The listing as a map from simulator to "running" or "stopped"."""
        lines, _ = self.command("list-simulators", 1 + len(SIMULATORS), timeout)
        states = {}
        for line in lines[1:]:
            m = re.fullmatch(r"- (\S+) \((running|stopped)\)", line)
            if m:
                states[m.group(1)] = m.group(2)
        return states

    def finish(self, timeout=30.0):
        """Ends the input and waits for the process; returns its status."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()

    def rss_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            m = re.search(r"VmRSS:\s+(\d+)", f.read())
        return int(m.group(1)) if m else 0

    def fds(self):
        return len(os.listdir(f"/proc/{self.proc.pid}/fd"))


LOG_LINE = re.compile(
    r'time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) level=ERROR '
    r'msg="(Error sending data to VARN:|Error creating HTTP request:|Error marshalling JSON:)" error=.*')


def log_lines(folder, name):
    """The lines of one simulator's log; raises when one is malformed."""
    path = os.path.join(folder, name + ".log")
    if not os.path.isfile(path):  # missing, or a device standing in for a full disk
        return []
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    for line in lines:
        if not LOG_LINE.fullmatch(line):
            raise AssertionError(f"{name}.log: malformed line {line!r}")
    return lines


class Checks:
    """Collects pass/fail lines for a run's report."""

    def __init__(self, title):
        self.title = title
        self.failures = []
        self.notes = []

    def check(self, ok, what):
        (self.notes if ok else self.failures).append(("ok   " if ok else "FAIL ") + what)
        return ok

    def note(self, what):
        self.notes.append("     " + what)

    def report(self):
        print(f"== {self.title}: {'FAIL' if self.failures else 'ok'}")
        for line in self.failures + self.notes:
            print("   " + line)
        return not self.failures
