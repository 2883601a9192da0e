"""Watched shops over days of the simulated world: what each run writes, reports and exits with,
runs killed at random moments, and the summary POSTed to a loopback server."""

import csv
import http.server
import io
import json
import os
import pathlib
import random
import re
import signal
import subprocess
import threading
import time
import unittest

from e2e_support import CLI, E2ECase, Package, run_cli

NEW_ITEMS_EXIT = 10


def cents(price):
    whole, _, fraction = price.partition(".")
    return int(whole) * 100 + int((fraction + "00")[:2])


def plus_one_yuan(price):
    value = cents(price) + 100
    return f"{value // 100}.{value % 100:02d}"


def report_rows(path):
    text = pathlib.Path(path).read_bytes().decode("gbk")
    return list(csv.reader(io.StringIO(text, newline="")))[1:]


class WatchCase(E2ECase):
    SHOPS = ("shop1001", "shop1002")

    def start_day(self, day, extra=()):
        if getattr(self, "sim", None):
            self.sim.stop()
        self.sim = self.start_sim(self.home, extra=("--fixtures", "-", "--day", str(day), *extra))
        return self.sim

    def listed_ids(self):
        return {row["item_id"] for label in self.SHOPS for row in self.sim.shop(label)["rows"]}

    def watch(self, *args):
        return run_cli("--home", self.home, "watch", *args)

    def add_shops(self):
        for label in self.SHOPS:
            added = self.watch("add", self.sim.shop(label)["address"], "--price-add", "1")
            self.assertEqual(added.status, 0, added)

    def run_folders(self):
        return sorted(p for p in self.out.iterdir() if p.is_dir()) if self.out.exists() else []

    def setUp(self):
        super().setUp()
        self.home = self.dir / "home"
        self.out = self.dir / "runs"
        self.sim = None


class WatchDays(WatchCase):
    def test_new_changed_and_gone_items_over_three_runs_and_a_run_without_change(self):
        self.start_day(1)
        self.add_shops()
        day1 = self.listed_ids()

        first = self.watch("run", "--out", self.out)
        self.assertEqual(first.status, NEW_ITEMS_EXIT, first)
        [folder] = self.run_folders()
        self.assertEqual(sorted(p.name for p in folder.glob("*.csv")), ["new.csv", "report.csv"])
        package = Package(folder / "new.csv")
        self.assertEqual(sorted(package.item_ids()), sorted(day1))
        self.assertEqual(first.value("new written"), f"{len(day1)}  changed written: 0  gone: 0  "
                                                      "missing: 0  not written: 0")

        sim = self.start_day(2)
        [change] = [c for c in sim.manifest["day_changes"] if c["day"] == 2]
        added = {a["item_id"] for a in change["added"]}
        repriced = {r["item_id"]: r for r in change["repriced"]}
        [removed] = [r["item_id"] for r in change["removed"]]
        self.assertEqual((len(added), len(repriced)), (3, 2))

        second = self.watch("run", "--out", self.out)
        self.assertEqual(second.status, NEW_ITEMS_EXIT, second)
        folder = self.run_folders()[-1]
        new = Package(folder / "new.csv")
        self.assertEqual(sorted(new.item_ids()), sorted(added))
        changed = Package(folder / "changed.csv")
        self.assertEqual(sorted(changed.item_ids()), sorted(repriced))
        price_column = changed.header[1].index("price")
        for row, item_id in zip(changed.rows, changed.item_ids()):
            self.assertEqual(row[price_column], plus_one_yuan(repriced[item_id]["new_price"]))
        rows = report_rows(folder / "report.csv")
        self.assertEqual(sorted((r[0], r[2]) for r in rows),
                         sorted([("新品", i) for i in added] +
                                [("改价改名", i) for i in repriced] + [("本次未见", removed)]))
        for r in rows:
            if r[0] == "改价改名":
                self.assertEqual((r[4], r[5]), (repriced[r[2]]["old_price"],
                                                repriced[r[2]]["new_price"]))
                self.assertEqual(r[6], plus_one_yuan(repriced[r[2]]["new_price"]))
        page = (folder / "report.html").read_text("utf-8")
        for item_id in [*added, *repriced, removed]:
            self.assertIn(item_id, page)

        third = self.watch("run", "--out", self.out)
        self.assertEqual(third.status, NEW_ITEMS_EXIT, third)
        folder = self.run_folders()[-1]
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["report.csv", "report.html"])
        self.assertEqual([(r[0], r[2]) for r in report_rows(folder / "report.csv")],
                         [("已下架", removed)])

        folders = self.run_folders()
        quiet = self.watch("run", "--out", self.out)
        self.assertEqual(quiet.status, 0, quiet)
        self.assertEqual(quiet.value("outcome"), "nothing_new")
        self.assertEqual(self.run_folders(), folders)

        listing = self.watch("list")
        self.assertEqual(listing.status, 0, listing)
        self.assertEqual(len(listing.stdout.splitlines()), 2)
        self.assertIn("--price-add 1", listing.stdout)

    def test_the_summary_is_posted_as_json(self):
        received = []

        class Hook(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                received.append((self.path, self.headers["Content-Type"], body))
                self.send_response(200)
                self.end_headers()

            def log_message(self, *args):
                pass

        server = http.server.HTTPServer(("127.0.0.1", 0), Hook)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.shutdown)
        self.start_day(1)
        self.add_shops()
        url = f"http://127.0.0.1:{server.server_port}/robot/send?key=abc"
        result = self.watch("run", "1", "--out", self.out, "--notify", url)
        self.assertEqual(result.status, NEW_ITEMS_EXIT, result)
        [(path, content_type, body)] = received
        self.assertEqual(path, "/robot/send?key=abc")
        self.assertTrue(content_type.startswith("application/json"))
        summary = json.loads(body)
        rows = self.sim.shop("shop1001")["rows"]
        self.assertEqual(summary["outcome"], "written")
        self.assertEqual(summary["exit_code"], NEW_ITEMS_EXIT)
        self.assertEqual(summary["new_written"], len(rows))
        self.assertEqual([s["address"] for s in summary["sources"]],
                         [self.sim.shop("shop1001")["address"]])
        self.assertEqual(summary["msgtype"], "text")
        self.assertIn("个新品", summary["text"]["content"])

        # A hook that does not answer is named without its key; the run's status stays its own.
        quiet = self.watch("run", "1", "--out", self.out, "--notify",
                           "http://127.0.0.1:1/robot/send?key=secret123")
        self.assertEqual(quiet.status, 0, quiet)
        self.assertIn("http://127.0.0.1:1/", quiet.stderr)
        self.assertNotIn("secret123", quiet.stderr + quiet.stdout)


class WatchLongListing(WatchCase):
    def test_a_listing_of_more_than_35_pages_is_walked_in_the_range_kept_with_it(self):
        self.start_day(1)
        big = self.sim.shop("shop9000")
        self.assertGreater(big["pages"], 35)
        self.assertEqual(self.watch("add", big["address"]).status, 0)
        refused = self.watch("run", "1", "--out", self.out)
        self.assertEqual(refused.status, 1, refused)
        self.assertIn("could not be listed", refused.stderr)
        self.assertEqual(self.watch("remove", "1").status, 0)

        self.assertEqual(self.watch("add", big["address"], "--pages", "2-30").status, 0)
        self.assertIn("--pages 2-30", self.watch("list").stdout)
        result = self.watch("run", "--out", self.out)
        self.assertEqual(result.status, NEW_ITEMS_EXIT, result)
        rows = big["rows"][big["per_page"]:30 * big["per_page"]]
        package = Package(self.run_folders()[-1] / "new.csv")
        self.assertEqual(sorted(package.item_ids()), sorted({r["item_id"] for r in rows}))


class WatchKills(WatchCase):
    def test_runs_killed_at_random_moments_collect_every_item_once(self):
        rng = random.Random(31)
        kills = resumed = 0
        for day in (1, 2):
            # Slow answers stretch a run over a few seconds, so the kills land in every phase.
            self.start_day(day, extra=("--latency-ms", "60"))
            if day == 1:
                self.add_shops()
            for attempt in range(40):
                process = subprocess.Popen(
                    [CLI, "--home", str(self.home), "watch", "run", "--out", str(self.out)],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    process.wait(timeout=rng.uniform(0.05, 5.0) if attempt < 8 else 240)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.communicate()
                    kills += 1
                    continue
                out, err = process.communicate()
                self.assertIn(process.returncode, (0, NEW_ITEMS_EXIT), out + err)
                resumed += b"resuming the watch run" in err
                break
            else:
                self.fail("no run finished")
        self.assertGreater(kills, 3)
        self.assertGreater(resumed, 0)

        # Every package of every run: each item written once as new, the day's price changes
        # once as changed, and nothing listed is left out.
        new_ids, changed_ids = [], []
        for folder in self.run_folders():
            for csv_file in folder.glob("new*.csv"):
                new_ids += Package(csv_file).item_ids()
            for csv_file in folder.glob("changed*.csv"):
                changed_ids += Package(csv_file).item_ids()
        [change] = [c for c in self.sim.manifest["day_changes"] if c["day"] == 2]
        listed_ever = self.listed_ids() | {r["item_id"] for r in change["removed"]}
        self.assertEqual(sorted(new_ids), sorted(listed_ever))
        self.assertEqual(sorted(changed_ids), sorted(r["item_id"] for r in change["repriced"]))
        quiet = self.watch("run", "--out", self.out)
        self.assertIn(quiet.status, (0, NEW_ITEMS_EXIT), quiet)
        self.assertEqual(quiet.value("new written").split()[0], "0")


if __name__ == "__main__":
    unittest.main()
