"""The Windows program (shelfmirror-cli.exe under Wine) against the Linux simulator on loopback.

Run by scripts/windows-test, which sets SHELF_WINDOWS_CLI besides the variables of
e2e_support (the Linux shelfmirror-cli and market-sim, whose package is the reference).
"""

import os
import pathlib
import re
import signal
import subprocess
import unittest

from e2e_support import (PROGRAM_DEADLINE, E2ECase, Package, Result, list_rows_of, run_cli,
                         send_interrupt_after, write_list_file)

WINDOWS_CLI = os.environ.get("SHELF_WINDOWS_CLI", "")
ITEM_DONE = "个宝贝 下载完成！"
PICTURE_NAME = re.compile(r"[0-9a-f]{32}")
# The ids a run gives the item's own input properties: random, as two Linux runs show.
INPUT_PROPERTY_ID = re.compile(r"\b999\d{5}\b")


def windows_path(path):
    """How a Windows program under Wine names a Linux path (drive Z: is the root)."""
    return "Z:" + str(path).replace("/", "\\")


def wine_command(*args):
    return ["wine", WINDOWS_CLI, *map(str, args)]


def run_windows(*args):
    completed = subprocess.run(wine_command(*args), capture_output=True,
                               timeout=PROGRAM_DEADLINE, stdin=subprocess.DEVNULL)
    return Result(completed.returncode, completed.stdout.decode("utf-8", "replace"),
                  completed.stderr.decode("utf-8", "replace"))


def comparable_rows(package, folder):
    """The rows with what differs by nature taken out: the random picture names and input
    property ids, and the
    package's own folder (a Linux path with "/", a Windows one with "\\", whose file address
    has one "/" more: file:///Z:...)."""
    folder_texts = sorted({str(folder), windows_path(folder), "/" + windows_path(folder)},
                          key=len, reverse=True)
    rows = []
    for row in package.rows:
        fields = []
        for field in row:
            for text in folder_texts:
                field = field.replace(text, "<FOLDER>")
            field = INPUT_PROPERTY_ID.sub("<PID>", PICTURE_NAME.sub("<PICTURE>", field))
            fields.append(field.replace("\\", "/"))
        rows.append(fields)
    return sorted(rows)


def files_under(folder):
    return sorted(p.name for p in pathlib.Path(folder).rglob("*") if p.is_file())


def leftovers(folder):
    """Journals, locks and temporary files left beside a package."""
    return sorted(p.name for p in pathlib.Path(folder).iterdir()
                  if p.name.endswith((".journal", ".lock")) or p.name.startswith("."))


class WindowsCase(E2ECase):
    def setUp(self):
        super().setUp()
        if not WINDOWS_CLI or not os.path.isfile(WINDOWS_CLI):
            self.fail(f"Windows program not built: {WINDOWS_CLI!r}")

    def regular_shops(self, sim, minimum=3):
        return [s for s in sim.manifest["shops"]
                if not s["login_required"] and s["label"] != "shop9000" and len(s["rows"]) >= minimum]


class WindowsRun(WindowsCase):
    def test_a_shop_collected_on_windows_equals_the_linux_package_and_appends(self):
        home = self.dir / "home"
        sim = self.start_sim(home)
        first, second = self.regular_shops(sim)[:2]

        linux_out = self.dir / "linux" / "pkg.csv"
        linux = run_cli("--home", home, "run", "--mode", "shop", first["address"], "--out", linux_out)
        self.assertIn(linux.status, (0, 1), linux)

        # A Chinese folder name, with a space: it must arrive on the disk as it was typed.
        folder = self.dir / "青岚 数据包"
        out = folder / "pkg.csv"
        windows = run_windows("--home", windows_path(home), "run", "--mode", "shop",
                              first["address"], "--out", windows_path(out))
        self.assertEqual(windows.status, linux.status, windows)
        self.assertEqual(windows.value("package"), windows_path(out), windows)
        self.assertTrue(out.is_file(), sorted(p.name for p in self.dir.iterdir()))
        self.assertEqual(linux.value("written"), windows.value("written"))
        self.assertEqual(comparable_rows(Package(out), folder),
                         comparable_rows(Package(linux_out), linux_out.parent))
        self.assertEqual(len(files_under(folder / "pkg")), len(files_under(linux_out.parent / "pkg")))
        # The journal (still open when the package was written) and the lock are gone.
        self.assertEqual(leftovers(folder), [])

        appended = run_windows("--home", windows_path(home), "run", "--mode", "shop",
                               second["address"], "--append", windows_path(out))
        self.assertIn(appended.status, (0, 1), appended)
        ids = Package(out).item_ids()
        self.assertEqual(len(ids), len(set(ids)))
        expected = {r["item_id"] for shop in (first, second) for r in shop["rows"]
                    if not sim.item(r["item_id"])["expect_failure"]}
        self.assertEqual(set(ids), expected)
        self.assertEqual(leftovers(folder), [])


class WindowsInterrupted(WindowsCase):
    def slow_list(self, home):
        sim = self.start_sim(home, items=60, extra=("--latency-ms", "150"))
        rows = [r for s in sim.manifest["shops"] if s["label"] != "shop9000" for r in s["rows"]
                if not sim.item(r["item_id"])["expect_failure"]][:30]
        list_file = self.dir / "many.txt"
        write_list_file(list_file, list_rows_of(rows))
        return rows, list_file

    def start(self, home, list_file, out, *extra):
        return subprocess.Popen(wine_command("--home", windows_path(home), "collect",
                                             windows_path(list_file), "--out", windows_path(out),
                                             *extra),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL)

    def test_a_killed_run_is_recovered_by_the_next(self):
        home = self.dir / "home"
        rows, list_file = self.slow_list(home)
        out = self.dir / "中断" / "pkg.csv"

        process = self.start(home, list_file, out)
        try:
            text = send_interrupt_after(process, 2, ITEM_DONE, PROGRAM_DEADLINE, signal.SIGKILL)
            process.communicate(timeout=PROGRAM_DEADLINE)
        finally:
            if process.poll() is None:
                process.kill()
        self.assertGreaterEqual(text.decode("utf-8", "replace").count(ITEM_DONE), 2)
        self.assertFalse(out.exists())
        self.assertEqual(len(list(out.parent.glob("*.journal"))), 1, leftovers(out.parent))

        recovered = run_windows("--home", windows_path(home), "collect", windows_path(list_file),
                                "--out", windows_path(out), "--recover")
        self.assertEqual(recovered.status, 0, recovered)
        count = int(re.search(r"recovered: (\d+)", recovered.stdout).group(1))
        self.assertGreaterEqual(count, 2, recovered)
        ids = Package(out).item_ids()
        self.assertEqual(sorted(ids), sorted(r["item_id"] for r in rows))
        self.assertEqual(leftovers(out.parent), [])

    def test_ctrl_c_writes_the_finished_items(self):
        home = self.dir / "home"
        rows, list_file = self.slow_list(home)
        out = self.dir / "stopped" / "pkg.csv"

        process = self.start(home, list_file, out)
        try:
            # Wine turns SIGINT into the console's Ctrl+C event.
            before = send_interrupt_after(process, 2, ITEM_DONE, PROGRAM_DEADLINE)
            stdout, rest = process.communicate(timeout=PROGRAM_DEADLINE)
        finally:
            if process.poll() is None:
                process.kill()
        stderr = (before + rest).decode("utf-8", "replace")
        stdout = stdout.decode("utf-8", "replace")
        self.assertEqual(process.returncode, 1, stdout + stderr)
        self.assertIn("stopping: writing the items finished so far", stderr)
        summary = re.search(r"written: (\d+)  failed: (\d+)  not reached: (\d+)", stdout)
        self.assertIsNotNone(summary, stdout + stderr)
        written, failed, not_reached = map(int, summary.groups())
        self.assertGreaterEqual(written, 2)
        self.assertEqual(failed, 0)
        self.assertGreater(not_reached, 0)
        self.assertEqual(sorted(set(Package(out).item_ids())), sorted(Package(out).item_ids()))
        self.assertEqual(len(Package(out).rows), written)
        self.assertEqual(leftovers(out.parent), [])


if __name__ == "__main__":
    unittest.main()
