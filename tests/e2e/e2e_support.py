"""Support for the end-to-end tests: the real programs, run as a user runs them.

The programs come from the environment that tests/e2e/CMakeLists.txt sets: SHELF_CLI,
SHELF_MARKET_SIM, SHELF_SOURCE_DIR and SHELF_BUILD_DIR. Every test works in a fresh temporary
folder and starts its own simulator on free loopback ports.
"""

import csv
import io
import json
import os
import pathlib
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

CLI = os.environ.get("SHELF_CLI", "")
MARKET_SIM = os.environ.get("SHELF_MARKET_SIM", "")
SOURCE_DIR = pathlib.Path(os.environ.get("SHELF_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
BUILD_DIR = pathlib.Path(os.environ.get("SHELF_BUILD_DIR", SOURCE_DIR / "build"))

# How long one program may take before a test gives up on it (a bound, not a measurement).
PROGRAM_DEADLINE = 240

PACKAGE_FOLDER = "青岚生成数据包"
FIELDS = {"4.X": 46, "5.X": 49}


class Sim:
    """market-sim with the maker service, writing network.ini into HOME/options."""

    def __init__(self, home: pathlib.Path, items: int = 40, extra=(), program=None):
        self.home = home
        self.options = home / "options"
        self.options.mkdir(parents=True, exist_ok=True)
        self.log = open(home / "market-sim.log", "wb")
        self.process = subprocess.Popen(
            [str(program or MARKET_SIM), "--write-network-ini", str(self.options), "--items", str(items),
             "--stop-on-stdin-eof", *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log)
        line = read_line(self.process.stdout, 60)
        if not line.startswith("http="):
            self.stop()
            raise RuntimeError("market-sim did not start: " + line +
                               (home / "market-sim.log").read_text(errors="replace"))
        self.ports = dict(part.split("=") for part in line.split())
        self.manifest = json.loads((self.options / "sim-manifest.json").read_text("utf-8"))

    def shop(self, label):
        return next(s for s in self.manifest["shops"] if s["label"] == label)

    def item(self, item_id):
        return next(i for i in self.manifest["items"] if i["item_id"] == item_id)

    def stop(self):
        try:
            self.process.stdin.close()  # the simulator stops when its input ends
        except BrokenPipeError:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.log.close()


def read_line(stream, timeout):
    """One line of a child's output, or "" when none comes within `timeout` seconds."""
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().decode("utf-8", "replace").strip() if ready else ""


class Result:
    def __init__(self, status, stdout, stderr):
        self.status, self.stdout, self.stderr = status, stdout, stderr

    def value(self, key):
        """The value of a "key: value" line of the summary."""
        for line in self.stdout.splitlines():
            if line.startswith(key + ": "):
                return line[len(key) + 2:]
        return None

    def __repr__(self):
        return f"status {self.status}\n--- stdout\n{self.stdout}\n--- stderr\n{self.stderr}"


def run_cli(*args, cwd=None, env=None, program=None):
    completed = subprocess.run([str(program or CLI), *map(str, args)], capture_output=True, cwd=cwd, env=env,
                               timeout=PROGRAM_DEADLINE, stdin=subprocess.DEVNULL)
    return Result(completed.returncode, completed.stdout.decode("utf-8", "replace"),
                  completed.stderr.decode("utf-8", "replace"))


class Package:
    """A data package read back with Python's csv module, as a spreadsheet user would."""

    def __init__(self, csv_path: pathlib.Path):
        self.path = pathlib.Path(csv_path)
        data = self.path.read_bytes()
        self.raw = data
        text = data.decode("gbk")  # strict: every byte must be GBK
        rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
        if rows and rows[0] and rows[0][0] == "version 1.00":
            self.dialect, header_lines = "5.X", 3
        else:
            self.dialect, header_lines = "4.X", 1
        self.header = rows[:header_lines]
        self.rows = rows[header_lines:]
        self.picture_folder = self.path.with_suffix("")

    @property
    def titles(self):
        return [row[0] for row in self.rows]

    def item_ids(self):
        """The 数字ID column: 45th of 4.X, num_id of 5.X."""
        column = 44 if self.dialect == "4.X" else self.header[1].index("num_id")
        return [row[column] for row in self.rows]

    def picture_names(self):
        """Every .tbi name that the rows' picture column refers to."""
        names = set()
        for row in self.rows:
            for field in row:
                for part in field.split(";"):
                    name = part.split(":")[0]
                    if len(name) == 32 and all(c in "0123456789abcdef" for c in name):
                        names.add(name)
        return names


def read_list_file(path):
    """The rows of an item list file: (name, id, price, address), bytes checked as GBK CR LF."""
    data = pathlib.Path(path).read_bytes()
    lines = data.split(b"\r\n")
    assert lines[-1] == b"", "the list file must end with CR LF"
    rows = []
    for line in lines[:-1]:
        assert b"\n" not in line and b"\r" not in line
        rows.append(tuple(line.decode("gbk").split("||")))
    return rows


def write_list_file(path, rows):
    text = "".join("||".join(row) + "\r\n" for row in rows)
    pathlib.Path(path).write_bytes(text.encode("gbk"))


def list_rows_of(shop_rows):
    """List file rows (name, id, price, address) of manifest listing rows."""
    return [(r["name"], r["item_id"], r["price"], r["address"]) for r in shop_rows]


def write_login_cookie(home: pathlib.Path, manifest):
    """Puts the simulator's login cookie into the cookie store's file of `home`."""
    cookie = manifest["login_cookie"]
    domain = manifest["hosts"]["shop_domain"]
    expires = int(time.time()) + 86400
    line = f".{domain}\tTRUE\t/\tFALSE\t{expires}\t{cookie['name']}\t{cookie['value']}\n"
    (home / "cookies.txt").write_text("# Netscape HTTP Cookie File\n" + line)


class E2ECase(unittest.TestCase):
    """A temporary folder per test, removed afterwards."""

    def setUp(self):
        for program in (CLI, MARKET_SIM):
            if not program or not os.access(program, os.X_OK):
                self.fail(f"program not built: {program!r}")
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="shelf-e2e-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def start_sim(self, home, **kwargs):
        sim = Sim(home, **kwargs)
        self.addCleanup(sim.stop)
        return sim


def send_interrupt_after(process, lines_wanted, marker, deadline, sig=signal.SIGINT):
    """Reads the child's standard error until `marker` has been seen `lines_wanted` times, then
    sends `sig` (SIGINT); returns everything read so far."""
    seen, text = 0, b""
    end = time.monotonic() + deadline
    while seen < lines_wanted and time.monotonic() < end:
        ready, _, _ = select.select([process.stderr], [], [], 1)
        if not ready:
            if process.poll() is not None:
                break
            continue
        chunk = os.read(process.stderr.fileno(), 65536)
        if not chunk:
            break
        text += chunk
        seen = text.decode("utf-8", "replace").count(marker)
    process.send_signal(sig)
    return text
