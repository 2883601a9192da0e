"""End-to-end tests of shelfmirror-cli against the marketplace simulator and the maker service,
all real programs on loopback."""

import os
import pathlib
import pty
import re
import shlex
import subprocess
import unittest

from e2e_support import (BUILD_DIR, CLI, FIELDS, PACKAGE_FOLDER, PROGRAM_DEADLINE,
                         SOURCE_DIR, E2ECase, Package, Result, list_rows_of, read_list_file,
                         run_cli, send_interrupt_after, write_list_file, write_login_cookie)

ITEM_DONE = "个宝贝 下载完成！"  # the per-item end line of the activity log
POOL_FAILED = "预定信息 加载失败，请重新启动--"
TOO_MANY = "每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！"


def processes_mentioning(text):
    """Process ids whose command line mentions `text`."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if text.encode() in (entry / "cmdline").read_bytes():
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


def csv_title(item):
    """The title as a CSV reader gives it back: the record's doubled quotes are single."""
    return item["title"].replace('""', '"')


def first_regular_shop(sim, minimum=3):
    return next(s for s in sim.manifest["shops"]
                if not s["login_required"] and s["label"] != "shop9000" and len(s["rows"]) >= minimum)


class DemoScript(E2ECase):
    def test_demo_writes_a_package_that_a_csv_reader_reads_with_its_pictures(self):
        demo = self.dir / "demo"
        env = dict(os.environ, BUILD_DIR=str(BUILD_DIR), DEMO_DIR=str(demo), DEMO_ITEMS="120")
        done = subprocess.run([str(SOURCE_DIR / "scripts/demo"), "--no-build"], env=env,
                              capture_output=True, timeout=PROGRAM_DEADLINE,
                              stdin=subprocess.DEVNULL)
        out = done.stdout.decode("utf-8", "replace")
        err = done.stderr.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, out + err)

        package_line = re.search(r"^package: (.+)$", out, re.M)
        self.assertIsNotNone(package_line, out)
        package = Package(pathlib.Path(package_line.group(1)))
        # The default place and name, inside the demo's own desktop folder.
        home = demo / "home"
        self.assertEqual(package.path.parent, home / "Desktop" / PACKAGE_FOLDER)
        self.assertRegex(package.path.name, r"^csv\d+\.csv$")

        manifest = __import__("json").loads((home / "options/sim-manifest.json").read_text("utf-8"))
        shop = next(s for s in manifest["shops"] if s["label"] == "shop1001")
        items = {i["item_id"]: i for i in manifest["items"]}
        expected = [r["item_id"] for r in shop["rows"] if not items[r["item_id"]]["expect_failure"]]
        self.assertGreaterEqual(len(expected), 10)
        # Rows come in the order the workers finish: compare as sets, one row per item.
        self.assertEqual(sorted(package.item_ids()), sorted(expected))
        self.assertEqual(package.dialect, "5.X")
        for row in package.rows:
            self.assertEqual(len(row), FIELDS["5.X"])
            self.assertEqual(row[0], csv_title(items[row[package.header[1].index("num_id")]]))

        # Every picture the rows name exists in the picture folder.
        names = package.picture_names()
        self.assertTrue(names)
        for name in names:
            self.assertTrue((package.picture_folder / (name + ".tbi")).is_file(), name)

        # What the demo says about the package.
        self.assertIn(f"{len(expected)} item rows", out)
        self.assertIn("picture files", out)
        self.assertTrue((home / "shelfmirror-cli.log").is_file())
        # The servers ended with the script.
        self.assertEqual(processes_mentioning(str(demo)), [])


class Dialects(E2ECase):
    def test_both_dialects_for_this_run_only(self):
        home = self.dir / "home"
        sim = self.start_sim(home)
        shop = first_regular_shop(sim)
        options_file = home / "options/options.ini"

        for dialect, fmt in (("4.X", "4"), ("5.X", "5")):
            with self.subTest(dialect=dialect):
                out = self.dir / f"out{fmt}" / f"package{fmt}.csv"
                result = run_cli("--home", home, "run", "--mode", "shop", shop["address"],
                                 "--format", fmt, "--out", out)
                expected = [r["item_id"] for r in shop["rows"]
                            if not sim.item(r["item_id"])["expect_failure"]]
                self.assertEqual(result.status, 0 if len(expected) == len(shop["rows"]) else 1,
                                 result)
                self.assertEqual(result.value("package"), str(out))
                package = Package(out)
                self.assertEqual(package.dialect, dialect)
                self.assertTrue(all(len(r) == FIELDS[dialect] for r in package.rows))
                self.assertEqual(sorted(package.item_ids()), sorted(expected))
                if dialect == "4.X":
                    self.assertTrue(package.raw.split(b"\r\n")[0].endswith(b" "))
                    self.assertTrue(all(r[45].endswith("&") for r in package.rows))
                self.assertTrue(package.picture_folder.is_dir())
                # --format is not saved: the options file keeps its default 5.X.
                self.assertIn(b"type=5", options_file.read_bytes())
                self.assertIn(f"written: {len(expected)}  failed: {len(shop['rows']) - len(expected)}"
                              "  not reached: 0", result.stdout)


def ruled_price(price):
    """factor 1.5, add 2, x.90 rounding, computed independently with Python's decimals."""
    from decimal import ROUND_CEILING, Decimal
    cents = int(((Decimal(price) * Decimal("1.5") + 2) * 100).to_integral_value(ROUND_CEILING))
    ended = cents // 100 * 100 + 90
    if ended < cents:
        ended += 100
    return f"{ended // 100}.{ended % 100:02d}"


def ruled_skus(skus):
    """Every SKU entry's price (the piece before "price:stock::") through the same rule."""
    pieces = skus.split(";")
    return ";".join(ruled_price(p.split(":")[0]) + p[p.index(":"):] if "::" in p else p
                    for p in pieces)


def cut_gbk(title, limit=60):
    """The longest start of `title` of at most `limit` GBK bytes, whole characters only."""
    out, used = "", 0
    for ch in title:
        size = len(ch.encode("gbk"))
        if used + size > limit:
            break
        out, used = out + ch, used + size
    return out


class CopyRules(E2ECase):
    def test_prices_titles_and_skip_words_are_applied_and_skipped_items_counted(self):
        home = self.dir / "home"
        sim = self.start_sim(home)
        shop = first_regular_shop(sim, minimum=6)
        list_file = self.dir / "shop.txt"
        listed = run_cli("--home", home, "list", "--mode", "shop", shop["address"],
                         "--out", list_file)
        self.assertEqual(listed.status, 0, listed)
        items = [sim.item(row[1]) for row in read_list_file(list_file)]
        good = [i for i in items if not i["expect_failure"]]
        failing = [i for i in items if i["expect_failure"]]
        # A word of two characters that some titles hold, but not most.
        candidates = sorted({t[k:k + 2] for t in map(csv_title, good) for k in range(len(t) - 1)
                             if all(ord(c) > 0x2E80 for c in t[k:k + 2])})
        word = next(w for w in candidates
                    if 0 < sum(w in csv_title(i) for i in good) <= len(good) // 2)
        skipped = [i for i in good if word in csv_title(i)]
        written = [i for i in good if i not in skipped]

        # Prices from the options file, the title prefix and the skip word as flags.
        options = home / "options/options.ini"
        options.write_bytes(options.read_bytes() +
                            b"\r\n[RULES]\r\nprice_factor=1.5\r\nprice_add=2\r\nprice_round=x.90\r\n")
        prefix = "【精选】"
        out = self.dir / "ruled" / "pkg.csv"
        result = run_cli("--home", home, "collect", list_file, "--out", out,
                         "--title-prefix", prefix, "--skip-words", word)
        self.assertEqual(result.status, 1 if failing else 0, result)
        counts = re.search(r"^written: (\d+)  failed: (\d+)  not reached: 0  pictures failed: \d+"
                           r"  skipped by rules: (\d+)$", result.stdout, re.M)
        self.assertIsNotNone(counts, result)
        self.assertEqual(tuple(map(int, counts.groups())),
                         (len(written), len(failing), len(skipped)))
        for item in skipped:
            self.assertIn(f"(ID {item['item_id']}): skip_words={word}", result.stderr)

        package = Package(out)
        header = package.header[1]
        self.assertEqual(sorted(package.item_ids()), sorted(i["item_id"] for i in written))
        for row in package.rows:
            item = sim.item(row[header.index("num_id")])
            self.assertEqual(row[header.index("price")], ruled_price(item["price"]), item["item_id"])
            self.assertEqual(row[header.index("skuProps")], ruled_skus(item["sku_combination"]))
            self.assertEqual(row[0], cut_gbk(prefix + csv_title(item)))
            self.assertEqual(row[header.index("num")], item["quantity"])
        # Skipped items are left out on purpose: never in the list of items to finish.
        remaining = out.with_suffix(".remaining.txt")
        if failing:
            self.assertEqual(sorted(r[1] for r in read_list_file(remaining)),
                             sorted(i["item_id"] for i in failing))
        else:
            self.assertFalse(remaining.exists())

        # The preview says the same without fetching anything.
        preview = run_cli("--home", home, "rules", list_file, "--title-prefix", prefix,
                          "--skip-words", word)
        self.assertEqual(preview.status, 0, preview)
        self.assertIn(f"skipped by rules: skip_words={word}", preview.stdout)

        # Without [RULES] the run writes what it copied, and says nothing of rules.
        options.write_bytes(options.read_bytes().split(b"\r\n[RULES]")[0])
        plain = run_cli("--home", home, "collect", list_file, "--out", self.dir / "plain.csv")
        self.assertNotIn("skipped by rules", plain.stdout)
        plain_package = Package(self.dir / "plain.csv")
        header = plain_package.header[1]
        self.assertEqual(len(plain_package.rows), len(good))
        for row in plain_package.rows:
            item = sim.item(row[header.index("num_id")])
            self.assertEqual((row[0], row[header.index("price")], row[header.index("skuProps")]),
                             (csv_title(item), item["price"], item["sku_combination"]))


class RuleInputs(E2ECase):
    """Rule values and settings files that must never quietly change prices or titles."""

    def run_in(self, lang, *args):
        env = dict(os.environ, LANG=lang)
        for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            env.pop(name, None)
        return run_cli(*args, env=env)

    def setUp(self):
        super().setUp()
        self.home = self.dir / "home"
        (self.home / "options").mkdir(parents=True)
        self.options = self.home / "options/options.ini"
        self.list_file = self.dir / "list.txt"
        write_list_file(self.list_file, [
            ("&lt;新品&gt;床品四件套", "101", "19.90", "https://item.shop.example/item.htm?id=101"),
            ("<新品>枕头", "102", "9.90", "https://item.shop.example/item.htm?id=102"),
            ("纯棉毛巾", "103", "5.00", "https://item.shop.example/item.htm?id=103"),
        ])

    def test_a_comma_in_a_rule_value_is_refused_naming_the_flag_or_key(self):
        cases = [
            ("C", ("--price-factor", "1,5"), "--price-factor 1,5: a comma", "write 1.5"),
            ("zh_CN.UTF-8", ("--price-factor", "1,5"), "--price-factor 1,5：逗号", "请写成 1.5"),
            ("C", ("--price-add", "-2,5"), "--price-add -2,5: a comma", "write -2.5"),
            ("C", ("--price-factor", "99999999"), "--price-factor 99999999: the price factor "
             "is at most 100", "such as 1.5"),
            ("zh_CN.UTF-8", ("--price-add", "200000"), "--price-add 200000：价格加减须在", "例如 2"),
            # Any other malformed value names its flag too, with no doubled prefix.
            ("zh_CN.UTF-8", ("--price-factor", "1.5e2"), "--price-factor 1.5e2: 复制规则：",
             "例如 1.5"),
        ]
        for lang, flags, named, fix in cases:
            with self.subTest(lang=lang, flags=flags):
                for command in (("rules", self.list_file),
                                ("collect", self.list_file, "--out", self.dir / "p.csv")):
                    result = self.run_in(lang, "--home", self.home, *command, *flags)
                    self.assertEqual(result.status, 2, result)
                    self.assertIn(named, result.stderr)
                    self.assertIn(fix, result.stderr)
                self.assertFalse((self.dir / "p.csv").exists())

        self.options.write_bytes(b"[RULES]\r\nprice_factor=1,5\r\n")
        result = self.run_in("C", "--home", self.home, "rules", self.list_file)
        self.assertEqual(result.status, 2, result)
        self.assertIn(f"price_factor=1,5 in {self.options} [RULES]: a comma", result.stderr)
        self.assertIn("write 1.5", result.stderr)
        chinese = self.run_in("zh_CN.UTF-8", "--home", self.home, "rules", self.list_file)
        self.assertIn(f"price_factor=1,5（{self.options} 的 [RULES]）：逗号", chinese.stderr)

    def test_options_in_utf8_are_read_as_utf8_with_a_notice(self):
        # The documented example as a Linux editor saves it: UTF-8, LF.
        self.options.write_bytes("[RULES]\ntitle_prefix=【精选】\nskip_words=床品\n".encode())
        result = self.run_in("C", "--home", self.home, "rules", self.list_file)
        self.assertEqual(result.status, 0, result)
        self.assertIn(f"the settings file {self.options} is in UTF-8", result.stderr)
        self.assertIn("skipped by rules: skip_words=床品", result.stdout)
        self.assertIn("纯棉毛巾 -> 【精选】纯棉毛巾", result.stdout)
        self.assertIn("would be skipped: 1", result.stdout)
        # The same file in GBK says nothing of encodings and previews the same.
        self.options.write_bytes("[RULES]\r\ntitle_prefix=【精选】\r\nskip_words=床品\r\n"
                                 .encode("gbk"))
        gbk = self.run_in("C", "--home", self.home, "rules", self.list_file)
        self.assertNotIn("UTF-8", gbk.stderr)
        self.assertEqual(gbk.stdout, result.stdout)

    def test_the_preview_decodes_names_as_the_job_decodes_titles(self):
        result = self.run_in("C", "--home", self.home, "rules", self.list_file,
                             "--skip-words", "<新品>")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.stdout.count("skipped by rules: skip_words=<新品>"), 2, result)
        self.assertIn("would be skipped: 2", result.stdout)


class SingleItem(E2ECase):
    def test_single_item_list_file_then_default_place_on_the_desktop(self):
        home, desktop = self.dir / "home", self.dir / "desktop"
        sim = self.start_sim(home)
        item = next(i for i in sim.manifest["items"] if not i["expect_failure"] and not i["mall"])
        list_file = self.dir / "lists" / "one.txt"

        listed = run_cli("--home", home, "list", "--mode", "single", item["address"],
                         "--out", list_file)
        self.assertEqual(listed.status, 0, listed)
        rows = read_list_file(list_file)
        self.assertEqual(len(rows), 1)
        name, item_id, price, address = rows[0]
        self.assertEqual((item_id, price, address), (item["item_id"], "", item["address"]))
        self.assertTrue(name)
        self.assertIn("listed: 1", listed.stdout)

        collected = run_cli("--home", home, "--desktop", desktop, "collect", list_file)
        self.assertEqual(collected.status, 0, collected)
        csv_files = list((desktop / PACKAGE_FOLDER).glob("csv*.csv"))
        self.assertEqual(len(csv_files), 1, collected)
        self.assertRegex(csv_files[0].name, r"^csv\d+\.csv$")
        self.assertEqual(collected.value("package"), str(csv_files[0]))
        package = Package(csv_files[0])
        self.assertEqual(package.titles, [csv_title(item)])
        self.assertEqual(package.item_ids(), [item["item_id"]])
        self.assertIn("written: 1  failed: 0  not reached: 0", collected.stdout)
        # Without a terminal the progress lines come on standard error, in UTF-8.
        self.assertIn(ITEM_DONE, collected.stderr)


class FailedPictures(E2ECase):
    def test_pictures_that_are_error_pages_are_counted_and_fail_the_run(self):
        home, desktop = self.dir / "home", self.dir / "desktop"
        # Every picture is answered with a 404 page.
        sim = self.start_sim(home, extra=("--picture-error-rate", "1"))
        items = [i for i in sim.manifest["items"] if not i["expect_failure"] and not i["mall"]][:2]
        pictures = sum(len(i["main_pictures"]) + len(i["sales_value_pictures"]) for i in items)
        self.assertGreater(pictures, 0)
        list_file = self.dir / "two.txt"
        write_list_file(list_file, [("x", i["item_id"], "", i["address"]) for i in items])

        collected = run_cli("--home", home, "--desktop", desktop, "collect", list_file)
        # Every item is written, none with a picture, and the run says pictures failed.
        self.assertEqual(collected.status, 1, collected)
        self.assertIn(f"written: 2  failed: 0  not reached: 0  pictures failed: {pictures}\n",
                      collected.stdout)
        package = Package(pathlib.Path(collected.value("package")))
        self.assertEqual(sorted(package.item_ids()), sorted(i["item_id"] for i in items))
        self.assertEqual(package.picture_names(), set())
        self.assertEqual(list(package.picture_folder.glob("*.tbi")), [])


class NothingCollected(E2ECase):
    def test_a_run_that_collects_nothing_says_so_and_leaves_no_package(self):
        home = self.dir / "home"
        sim = self.start_sim(home)
        failing = [i for i in sim.manifest["items"] if i["expect_failure"]][:1]
        self.assertEqual(len(failing), 1)
        list_file = self.dir / "failing.txt"
        write_list_file(list_file, [("item", i["item_id"], "", i["address"]) for i in failing])
        out = self.dir / "pkg" / "nothing.csv"

        collected = run_cli("--home", home, "collect", list_file, "--out", out)
        self.assertEqual(collected.status, 1, collected)
        self.assertIn("nothing was collected: ", collected.stderr)
        self.assertIn("written: 0  failed: 1  not reached: 0", collected.stdout)
        self.assertNotIn("package: ", collected.stdout)
        self.assertFalse(out.exists(), collected)


class Category(E2ECase):
    def test_category_lists_exactly_its_items(self):
        home = self.dir / "home"
        sim = self.start_sim(home)
        shop = first_regular_shop(sim, minimum=4)
        category = next(c for c in shop["categories"] if c["item_ids"])
        address = f"https://{shop['host']}/category-{category['scid']}.htm"
        list_file = self.dir / "category.txt"

        listed = run_cli("--home", home, "list", "--mode", "list", address, "--out", list_file)
        self.assertEqual(listed.status, 0, listed)
        self.assertEqual([r[1] for r in read_list_file(list_file)], category["item_ids"])

        out = self.dir / "pkg" / "category"  # no extension: ".csv" is added
        collected = run_cli("--home", home, "collect", list_file, "--out", out)
        whole = sorted(i for i in category["item_ids"] if not sim.item(i)["expect_failure"])
        failing = len(category["item_ids"]) - len(whole)
        # Status 1 exactly when the simulator fails one of its items.
        self.assertEqual(collected.status, 1 if failing else 0, collected)
        self.assertIn(f"written: {len(whole)}  failed: {failing}  not reached: 0  "
                      "pictures failed: 0", collected.stdout)
        package = Package(self.dir / "pkg" / "category.csv")
        self.assertEqual(sorted(package.item_ids()), whole)


class ManyPages(E2ECase):
    def test_a_listing_of_more_than_35_pages_walks_the_pages_chosen(self):
        home = self.dir / "home"
        sim = self.start_sim(home)
        shop = next(s for s in sim.manifest["shops"] if s["pages"] > 35)
        list_file = self.dir / "pages.txt"

        unchosen = run_cli("--home", home, "list", "--mode", "shop", shop["address"],
                           "--out", list_file)
        self.assertEqual(unchosen.status, 2, unchosen)
        self.assertIn("--pages FIRST-LAST", unchosen.stderr)
        refused = run_cli("--home", home, "list", "--mode", "shop", shop["address"],
                          "--pages", "4-40", "--out", list_file)
        self.assertEqual(refused.status, 2, refused)
        self.assertIn("超始页大于结束页或间隔大于35页！请修改！", refused.stderr)
        self.assertFalse(list_file.exists())

        chosen = run_cli("--home", home, "list", "--mode", "shop", shop["address"],
                         "--pages", "5-40", "--out", list_file)
        self.assertEqual(chosen.status, 0, chosen)
        per_page = shop["per_page"]
        self.assertEqual(read_list_file(list_file),
                         list_rows_of(shop["rows"][4 * per_page:40 * per_page]))


class LoginOnlyShop(E2ECase):
    def test_listing_needs_the_login_cookie_from_the_homes_cookie_store(self):
        home = self.dir / "home"
        sim = self.start_sim(home)
        shop = next(s for s in sim.manifest["shops"] if s["login_required"])
        self.assertTrue(shop["rows"])
        list_file = self.dir / "login.txt"

        without = run_cli("--home", home, "list", "--mode", "shop", shop["address"],
                          "--out", list_file)
        self.assertEqual(without.status, 1, without)
        self.assertFalse(list_file.exists())
        self.assertIn(str(home / "cookies.txt"), without.stderr)

        write_login_cookie(home, sim.manifest)
        with_cookie = run_cli("--home", home, "list", "--mode", "shop", shop["address"],
                              "--out", list_file)
        self.assertEqual(with_cookie.status, 0, with_cookie)
        self.assertEqual(read_list_file(list_file), list_rows_of(shop["rows"]))


def collect_until_interrupted(home, list_file, out, items_done, extra=()):
    """Collects `list_file` into `out` and sends SIGINT once `items_done` items are done."""
    process = subprocess.Popen([CLI, "--home", str(home), "collect", str(list_file),
                                "--out", str(out), *extra],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL)
    try:
        before = send_interrupt_after(process, items_done, ITEM_DONE, PROGRAM_DEADLINE)
        stdout, rest = process.communicate(timeout=PROGRAM_DEADLINE)
    finally:
        if process.poll() is None:
            process.kill()
    return Result(process.returncode, stdout.decode("utf-8", "replace"),
                  (before + rest).decode("utf-8", "replace"))


class StopBySignal(E2ECase):
    def test_sigint_writes_the_finished_items(self):
        home = self.dir / "home"
        # Slow answers, so that the job is still running when the signal comes.
        sim = self.start_sim(home, items=60, extra=("--latency-ms", "150"))
        rows = [r for s in sim.manifest["shops"] if s["label"] != "shop9000" for r in s["rows"]
                if not sim.item(r["item_id"])["expect_failure"]]
        self.assertGreaterEqual(len(rows), 40)
        list_file = self.dir / "many.txt"
        write_list_file(list_file, list_rows_of(rows))
        out = self.dir / "stopped" / "pkg.csv"

        stopped = collect_until_interrupted(home, list_file, out, 2)
        stdout, stderr = stopped.stdout, stopped.stderr

        self.assertEqual(stopped.status, 1, stdout + stderr)
        self.assertIn("stopping: writing the items finished so far", stderr)
        summary = re.search(r"written: (\d+)  failed: (\d+)  not reached: (\d+)", stdout)
        self.assertIsNotNone(summary, stdout + stderr)
        succeeded, failed, not_reached = map(int, summary.groups())
        self.assertGreaterEqual(succeeded, 2)
        self.assertEqual(failed, 0)
        self.assertGreater(not_reached, 0)
        self.assertEqual(succeeded + not_reached, len(rows))
        package = Package(out)
        self.assertEqual(len(package.rows), succeeded)
        self.assertEqual(len(set(package.item_ids())), succeeded)
        self.assertLessEqual(set(package.item_ids()), {r["item_id"] for r in rows})


    def test_sigint_during_a_replacement_leaves_the_old_package_as_it_was(self):
        home = self.dir / "home"
        sim = self.start_sim(home, items=60, extra=("--latency-ms", "150"))
        rows = [r for s in sim.manifest["shops"] if s["label"] != "shop9000" for r in s["rows"]
                if not sim.item(r["item_id"])["expect_failure"]]
        old_list, new_list = self.dir / "old.txt", self.dir / "new.txt"
        write_list_file(old_list, list_rows_of(rows[:2]))
        write_list_file(new_list, list_rows_of(rows[2:40]))
        out = self.dir / "replaced" / "pkg.csv"
        self.assertEqual(run_cli("--home", home, "collect", old_list, "--out", out).status, 0)
        before = Package(out).raw

        stopped = collect_until_interrupted(home, new_list, out, 2, ("--overwrite",))
        self.assertEqual(stopped.status, 1, stopped)
        self.assertNotIn("replaced the package", stopped.stderr)
        self.assertEqual(Package(out).raw, before)
        # What was finished is kept under the new package's own name, which the run names.
        staged = pathlib.Path(stopped.value("package"))
        self.assertNotEqual(staged, out)
        self.assertIn(str(staged), stopped.stderr)
        self.assertGreaterEqual(len(Package(staged).rows), 2)


class FinishingAJob(E2ECase):
    def test_a_stopped_job_is_finished_by_the_printed_command_and_nothing_is_added_twice(self):
        home = self.dir / "home"
        sim = self.start_sim(home, items=60, extra=("--latency-ms", "150"))
        # 31 items, one of which the simulator never answers with a title.
        rows = [r for label in ("shop1001", "shop1002", "shop1003", "shop1004")
                for r in sim.shop(label)["rows"]]
        failing = [r for r in rows if sim.item(r["item_id"])["expect_failure"]]
        rows = [r for r in rows if not sim.item(r["item_id"])["expect_failure"]][:30] + failing[:1]
        self.assertEqual(len(rows), 31)
        collectable = {r["item_id"] for r in rows} - {failing[0]["item_id"]}
        list_file = self.dir / "shop.txt"
        write_list_file(list_file, list_rows_of(rows))
        out = self.dir / "out" / "pkg.csv"

        stopped = collect_until_interrupted(home, list_file, out, 10)
        self.assertEqual(stopped.status, 1, stopped)
        written, failed, not_reached = map(int, re.search(
            r"written: (\d+)  failed: (\d+)  not reached: (\d+)", stopped.stdout).groups())
        self.assertGreater(not_reached, 0, stopped)
        self.assertEqual(written + failed + not_reached, 31)
        remaining = self.dir / "out" / "pkg.remaining.txt"
        self.assertEqual(stopped.value("remaining"), str(remaining))
        self.assertEqual(len(read_list_file(remaining)), failed + not_reached)
        command = shlex.split(stopped.value("to finish"))
        self.assertEqual(command[0], "shelfmirror-cli")
        self.assertEqual(command[-4:], ["collect", str(remaining), "--append", str(out)])

        finished = run_cli(*command[1:])
        self.assertEqual(finished.status, 1, finished)  # the failing item stays failed
        self.assertIn("written: " + str(30 - written) + "  failed: 1  not reached: 0",
                      finished.stdout)
        self.assertIn(f"failed: ", finished.stderr)
        self.assertIn(failing[0]["item_id"], finished.stderr)
        self.assertEqual(read_list_file(remaining), list_rows_of(failing[:1]))
        package = Package(out)
        self.assertEqual(package.dialect, "5.X")
        self.assertEqual(sorted(package.item_ids()), sorted(collectable))
        for name in package.picture_names():
            self.assertTrue((package.picture_folder / f"{name}.tbi").is_file(), name)

        again = run_cli(*command[1:])
        self.assertIn("written: 0", again.stdout, again)
        self.assertEqual(Package(out).raw, package.raw)


def picture_files_missing(package):
    """Picture names the rows refer to that have no file in the picture folder."""
    return sorted(n for n in package.picture_names()
                  if not (package.picture_folder / f"{n}.tbi").is_file())


class UnfinishedPictures(E2ECase):
    def test_items_written_without_pictures_are_finished_in_place_by_the_printed_command(self):
        home = self.dir / "home"
        # The picture host answers every picture with an error page.
        broken = self.start_sim(home, extra=("--picture-error-rate", "1"))
        items = [i for i in broken.manifest["items"] if not i["expect_failure"] and not i["mall"]
                 and i["main_pictures"]][:3]
        pictures = sum(len(i["main_pictures"]) + len(i["sales_value_pictures"]) for i in items)
        list_file = self.dir / "three.txt"
        write_list_file(list_file, [("x", i["item_id"], "", i["address"]) for i in items])
        out = self.dir / "out" / "pkg.csv"

        first = run_cli("--home", home, "collect", list_file, "--out", out)
        self.assertEqual(first.status, 1, first)
        self.assertIn(f"written: 3  failed: 0  not reached: 0  pictures failed: {pictures}\n",
                      first.stdout)
        # Written, but not whole: each item is left to finish.
        remaining = out.with_suffix(".remaining.txt")
        self.assertEqual(first.value("remaining"), str(remaining), first)
        self.assertEqual(sorted(r[1] for r in read_list_file(remaining)),
                         sorted(i["item_id"] for i in items))
        self.assertEqual(Package(out).picture_names(), set())

        # The picture host is back; the printed command finishes the package.
        broken.stop()
        self.start_sim(home)
        finished = run_cli(*shlex.split(first.value("to finish"))[1:])
        self.assertEqual(finished.status, 0, finished)
        self.assertIn("written: 3  failed: 0  not reached: 0  pictures failed: 0\n",
                      finished.stdout)
        package = Package(out)
        # Each row was made again in its place: one row per item, every picture on the disk.
        self.assertEqual(sorted(package.item_ids()), sorted(i["item_id"] for i in items))
        self.assertEqual(len(package.picture_names()), pictures)
        self.assertEqual(picture_files_missing(package), [])

        # Whole now: its list of items to finish is gone, and appending the three again adds
        # nothing.
        self.assertFalse(remaining.exists())
        again = run_cli("--home", home, "collect", list_file, "--append", out)
        self.assertEqual(again.status, 0, again)
        self.assertIn("written: 0", again.stdout)
        self.assertEqual(Package(out).raw, package.raw)


class FinishingRules(E2ECase):
    def test_the_printed_command_keeps_the_rules_and_other_rules_are_refused(self):
        home = self.dir / "home"
        sim = self.start_sim(home, items=60, extra=("--latency-ms", "150"))
        rows = [r for label in ("shop1001", "shop1002", "shop1003") for r in sim.shop(label)["rows"]
                if not sim.item(r["item_id"])["expect_failure"]]
        rows, extra = rows[:20], rows[20:22]
        list_file = self.dir / "shop.txt"
        write_list_file(list_file, list_rows_of(rows))
        out = self.dir / "out" / "pkg.csv"
        prefix = "【测试】"

        process = subprocess.Popen([CLI, "--home", str(home), "collect", str(list_file),
                                    "--out", str(out), "--price-factor", "2",
                                    "--title-prefix", prefix],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL)
        try:
            send_interrupt_after(process, 3, ITEM_DONE, PROGRAM_DEADLINE)
            stdout, _ = process.communicate(timeout=PROGRAM_DEADLINE)
        finally:
            if process.poll() is None:
                process.kill()
        stopped = Result(process.returncode, stdout.decode("utf-8"), "")
        self.assertEqual(stopped.status, 1, stopped)
        command = shlex.split(stopped.value("to finish"))
        finished = run_cli(*command[1:])
        self.assertEqual(finished.status, 0, finished)

        # Every row, before and after the stop, made with the same rules.
        package = Package(out)
        header = package.header[1]
        self.assertEqual(sorted(package.item_ids()), sorted(r["item_id"] for r in rows))
        from decimal import Decimal
        for row in package.rows:
            item = sim.item(row[header.index("num_id")])
            self.assertEqual(row[0], cut_gbk(prefix + csv_title(item)))
            self.assertEqual(Decimal(row[header.index("price")]), Decimal(item["price"]) * 2)

        # Other rules are refused, naming what differs, and change nothing.
        extra_list = self.dir / "extra.txt"
        write_list_file(extra_list, list_rows_of(extra[:1]))
        before = out.read_bytes()
        plain = run_cli("--home", home, "collect", extra_list, "--append", out,
                        "--price-factor", "2")
        self.assertEqual(plain.status, 2, plain)
        self.assertIn(f'title_prefix: "{prefix}" in the package, "" in this run', plain.stderr)
        self.assertNotIn("price_factor", plain.stderr)
        self.assertEqual(out.read_bytes(), before)
        chinese = run_cli("--home", home, "collect", extra_list, "--append", out,
                          env={k: v for k, v in os.environ.items()
                               if k not in ("LC_ALL", "LC_MESSAGES", "LANGUAGE")} |
                          {"LANG": "zh_CN.UTF-8"})
        self.assertEqual(chinese.status, 2, chinese)
        self.assertIn("这个数据包是用别的复制规则生成的", chinese.stderr)
        self.assertEqual(out.read_bytes(), before)
        # The same rules from the options file are the same rules.
        options = home / "options/options.ini"
        options.write_bytes(options.read_bytes() + "\r\n[RULES]\r\nprice_factor=2.0\r\n"
                            "title_prefix={}\r\n".format(prefix).encode("gbk"))
        from_file = run_cli("--home", home, "collect", extra_list, "--append", out)
        self.assertEqual(from_file.status, 0, from_file)
        self.assertEqual(len(Package(out).rows), len(rows) + 1)
        # Told so, a run adds rows made with other rules.
        write_list_file(extra_list, list_rows_of(extra[1:]))
        mixed = run_cli("--home", home, "collect", extra_list, "--append", out,
                        "--title-prefix", "", "--mixed-rules")
        self.assertEqual(mixed.status, 0, mixed)
        self.assertEqual(Package(out).titles[-1], csv_title(sim.item(extra[1]["item_id"])))


class Languages(E2ECase):
    def test_help_of_one_command_in_the_users_language(self):
        def help_in(lang, *args):
            env = dict(os.environ, LANG=lang)
            env.pop("LC_ALL", None)
            env.pop("LC_MESSAGES", None)
            env.pop("LANGUAGE", None)
            return run_cli(*args, env=env)

        chinese = help_in("zh_CN.UTF-8", "collect", "--help")
        self.assertEqual(chinese.status, 0, chinese)
        self.assertTrue(chinese.stdout.startswith("用法：\n"), chinese.stdout)
        self.assertIn("采集列表文件中的每个宝贝，生成数据包", chinese.stdout)
        self.assertIn("--append 路径", chinese.stdout)
        self.assertNotIn("shelfmirror-cli list ", chinese.stdout)  # collect's help only

        english = help_in("C", "collect", "--help")
        self.assertTrue(english.stdout.startswith("usage:\n"), english.stdout)
        self.assertIn("collects every item of a list file", english.stdout)
        self.assertNotIn("turns an item, category or shop address", english.stdout)
        self.assertIn("turns an item, category or shop address",
                      help_in("C", "help", "list").stdout)

        refused = help_in("zh_CN.UTF-8", "collect")
        self.assertEqual(refused.status, 2, refused)
        self.assertIn("collect：缺少列表文件", refused.stderr)


class Refusals(E2ECase):
    """Each refusal: one clear line, its exit status, nothing written."""

    def test_bad_input_and_output_are_refused_before_anything_is_written(self):
        home, desktop = self.dir / "home", self.dir / "desktop"
        sim = self.start_sim(home)
        good = self.dir / "good.txt"
        shop = first_regular_shop(sim)
        write_list_file(good, list_rows_of(shop["rows"][:2]))
        too_many = self.dir / "too-many.txt"
        write_list_file(too_many, [(f"n{k}", str(1000 + k), "1.00",
                                    f"http://item.shop.example/item.htm?id={1000 + k}")
                                   for k in range(1001)])
        blocker = self.dir / "blocker"
        blocker.write_text("a file where a folder should be")

        cases = [
            ("no command", [], 2, "no command"),
            ("unknown option", ["collect", good, "--colour"], 2, "unknown option"),
            ("bad format", ["collect", good, "--format", "6"], 2, "--format"),
            ("bad pages", ["run", "--mode", "shop", shop["address"], "--pages", "x"], 2, "--pages"),
            ("missing list file", ["collect", self.dir / "absent.txt"], 2, "cannot read the list file"),
            ("over 1000 rows", ["collect", too_many], 2, TOO_MANY),
            ("unwritable folder", ["collect", good, "--out", blocker / "sub" / "p.csv"], 2,
             "cannot write the package"),
            ("name only an extension", ["collect", good, "--out", self.dir / ".csv"], 2,
             "请检查文件名是否正确！"),
            ("unwritable list folder", ["list", "--mode", "shop", shop["address"], "--out",
                                        blocker / "l.txt"], 2, "cannot write the list file"),
        ]
        for name, args, status, message in cases:
            with self.subTest(name):
                result = run_cli("--home", home, "--desktop", desktop, *args)
                self.assertEqual(result.status, status, result)
                self.assertIn(message, result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result)
                self.assertEqual(result.stdout, "")
                self.assertFalse(desktop.exists())
        # A mistyped --home is refused, not made into a new empty home.
        missing = run_cli("--home", self.dir / "hoem", "collect", good)
        self.assertEqual(missing.status, 2, missing)
        self.assertIn("does not exist (--create-home makes it", missing.stderr)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         ["blocker", "good.txt", "home", "too-many.txt"])

    def test_no_credential_pool_is_a_start_up_failure(self):
        home, desktop = self.dir / "home", self.dir / "desktop"
        sim = self.start_sim(home, extra=("--no-maker",))
        good = self.dir / "good.txt"
        write_list_file(good, list_rows_of(first_regular_shop(sim)["rows"][:2]))
        # The maker's host goes nowhere: no answer, no pool.
        ini = home / "options/network.ini"
        ini.write_bytes(re.sub(rb"maker_service_base=[^\r\n]*", b"maker_service_base=http://127.0.0.1:9",
                               ini.read_bytes()))

        result = run_cli("--home", home, "--desktop", desktop, "collect", good)
        self.assertEqual(result.status, 3, result)
        self.assertIn(POOL_FAILED, result.stderr)
        self.assertFalse(desktop.exists())

    def test_unusable_options_in_the_home_stop_the_start_and_move_nowhere(self):
        home, desktop, config = self.dir / "home", self.dir / "desktop", self.dir / "config"
        (home / "options" / "options.ini").mkdir(parents=True)  # a folder by the file's name
        good = self.dir / "good.txt"
        write_list_file(good, [("n1", "1001", "1.00", "http://item.shop.example/item.htm?id=1001")])
        env = dict(os.environ, XDG_CONFIG_HOME=str(config), XDG_DATA_HOME=str(self.dir / "data"))

        result = run_cli("--home", home, "--desktop", desktop, "collect", good, env=env)
        self.assertEqual(result.status, 3, result)
        self.assertIn("cannot use the options file " + str(home / "options" / "options.ini"),
                      result.stderr)
        self.assertEqual(len(result.stderr.strip().splitlines()), 1, result)
        self.assertFalse(config.exists())
        self.assertFalse(desktop.exists())


def install_into(prefix):
    """cmake --install of the build tree into `prefix`, stripped as the packages are."""
    installed = subprocess.run([os.environ.get("SHELF_CMAKE", "cmake"), "--install",
                                str(BUILD_DIR), "--prefix", str(prefix), "--strip"],
                               capture_output=True, timeout=PROGRAM_DEADLINE)
    if installed.returncode != 0:
        raise AssertionError(installed.stderr.decode(errors="replace"))


# Run in a mount namespace where the build and source trees are empty folders: the installed
# programs must do the whole job with what the prefix holds.
HIDDEN_TREES_JOB = r"""
set -u
for tree in "$@"; do mount -t tmpfs -o size=64k,mode=0755 shelf-hidden "$tree" || exit 90; done
for tree in "$@"; do [ -z "$(ls -A "$tree")" ] || exit 91; done
"$PREFIX/bin/market-sim" --write-network-ini "$SIM_HOME/options" --items 40 --exit-with-parent \
  >"$WORK/ports" 2>"$WORK/market-sim.log" &
sim=$!
for _ in $(seq 1 300); do
  [ -s "$WORK/ports" ] && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
address=$("$PREFIX/bin/market-sim" --items 40 --list-shops | awk -v shop="$SHOP" '$1 == shop { print $2 }')
"$PREFIX/bin/shelfmirror-cli" run --mode shop "$address" >"$WORK/cli.out" 2>"$WORK/cli.err"
status=$?
kill "$sim"
wait "$sim"
exit "$status"
"""


class Installed(E2ECase):
    def test_installed_programs_keep_their_options_in_the_users_configuration_folder(self):
        prefix = self.dir / "prefix"
        install_into(prefix)
        for path in ("bin/shelfmirror-cli", "bin/market-sim", "bin/maker-service",
                     "share/shelfmirror/installed-layout",
                     "share/shelfmirror/market-sim-fixtures/book.json",
                     "share/man/man1/shelfmirror-cli.1.gz",
                     "share/doc/shelfmirror-cli/copyright",
                     "share/icons/hicolor/scalable/apps/shelfmirror.svg",
                     "share/icons/hicolor/48x48/apps/shelfmirror.png"):
            self.assertTrue((prefix / path).is_file(), path)
        if (prefix / "bin/shelfmirror").exists():
            desktop_entry = (prefix / "share/applications/shelfmirror.desktop").read_text("utf-8")
            self.assertIn("Exec=shelfmirror\n", desktop_entry)
            self.assertIn("Icon=shelfmirror\n", desktop_entry)
        # Nothing of the trees it was built from is compiled into an installed program.
        for program in (prefix / "bin").iterdir():
            for tree in (SOURCE_DIR, BUILD_DIR):
                self.assertNotIn(str(tree.resolve()).encode(), program.read_bytes(),
                                 f"{program.name} names {tree}")

        # The installed simulator and program, with the user's folders in the test folder.
        config = self.dir / "config"
        env = dict(os.environ, XDG_CONFIG_HOME=str(config), XDG_DATA_HOME=str(self.dir / "data"),
                   XDG_DESKTOP_DIR=str(self.dir / "desktop"))
        options = config / "shelfmirror" / "options"
        sim = self.start_sim(config / "shelfmirror", program=prefix / "bin/market-sim")
        item = next(i for i in sim.manifest["items"] if not i["expect_failure"])
        result = run_cli("run", "--mode", "single", item["address"], env=env,
                         program=prefix / "bin/shelfmirror-cli")
        self.assertEqual(result.status, 0, result)
        self.assertTrue((options / "options.ini").is_file())
        self.assertFalse((prefix / "bin" / "options").exists())
        package = Package(pathlib.Path(result.value("package")))
        self.assertEqual(package.path.parent, self.dir / "desktop" / PACKAGE_FOLDER)
        self.assertEqual(package.titles, [csv_title(item)])

    def test_the_main_job_runs_from_the_install_with_the_build_and_source_trees_hidden(self):
        trees = sorted({str(SOURCE_DIR.resolve()), str(BUILD_DIR.resolve())})
        # A tree inside another one is hidden with it.
        trees = [t for t in trees if not any(t.startswith(o + "/") for o in trees if o != t)]
        for tree in trees:
            if str(self.dir.resolve()).startswith(tree + "/"):
                self.skipTest(f"the temporary folder {self.dir} lies inside {tree}")
        # As root a mount namespace; otherwise a user namespace that maps this user to root in it.
        unshare = ["unshare", "--mount"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
        probe = subprocess.run(unshare + ["mount", "-t", "tmpfs", "shelf-probe", str(self.dir)],
                               capture_output=True, timeout=60)
        if probe.returncode != 0:
            self.skipTest("cannot hide the trees in a mount namespace here (unshare: " +
                          probe.stderr.decode(errors="replace").strip() + ")")

        prefix = self.dir / "prefix"
        install_into(prefix)
        config, work = self.dir / "config", self.dir / "work"
        sim_home = config / "shelfmirror"
        (sim_home / "options").mkdir(parents=True)
        work.mkdir()
        shop_label = "shop1001"
        env = dict(os.environ, XDG_CONFIG_HOME=str(config), XDG_DESKTOP_DIR=str(self.dir / "desktop"),
                   PREFIX=str(prefix), SIM_HOME=str(sim_home), WORK=str(work), SHOP=shop_label)
        done = subprocess.run(unshare + ["sh", "-c", HIDDEN_TREES_JOB, "sh", *trees], env=env,
                              cwd=work, capture_output=True, timeout=PROGRAM_DEADLINE,
                              stdin=subprocess.DEVNULL)
        said = "\n".join(f"--- {name}\n" + (work / name).read_text(errors="replace")
                         for name in ("ports", "market-sim.log", "cli.out", "cli.err")
                         if (work / name).exists())
        self.assertNotIn(done.returncode, (90, 91), done.stderr.decode(errors="replace"))
        self.assertNotIn("maker=-1", (work / "ports").read_text(), said)

        manifest = __import__("json").loads((sim_home / "options/sim-manifest.json")
                                            .read_text("utf-8"))
        shop = next(s for s in manifest["shops"] if s["label"] == shop_label)
        items = {i["item_id"]: i for i in manifest["items"]}
        expected = [r["item_id"] for r in shop["rows"] if not items[r["item_id"]]["expect_failure"]]
        self.assertEqual(done.returncode, 0 if len(expected) == len(shop["rows"]) else 1, said)
        package = Package(pathlib.Path(Result(0, (work / "cli.out").read_text(), "")
                                       .value("package")))
        self.assertEqual(package.path.parent, self.dir / "desktop" / PACKAGE_FOLDER)
        self.assertEqual(sorted(package.item_ids()), sorted(expected))
        self.assertGreaterEqual(len(expected), 3)
        # The hand-written items came from the installed copy: the world holds them.
        self.assertTrue(any(i.get("fixture") for i in manifest["items"]), said)


class Terminal(E2ECase):
    def test_on_a_terminal_a_bar_is_drawn_and_the_lines_go_to_the_log(self):
        home = self.dir / "home"
        sim = self.start_sim(home)
        shop = first_regular_shop(sim)
        list_file = self.dir / "t.txt"
        write_list_file(list_file, list_rows_of(shop["rows"][:3]))

        leader, follower = pty.openpty()
        process = subprocess.Popen([CLI, "--home", str(home), "collect", str(list_file),
                                    "--out", str(self.dir / "t.csv")],
                                   stdout=subprocess.PIPE, stderr=follower,
                                   stdin=subprocess.DEVNULL)
        os.close(follower)
        screen = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:  # the terminal closed with the program
                break
            if not chunk:
                break
            screen += chunk
        stdout, _ = process.communicate(timeout=PROGRAM_DEADLINE)
        os.close(leader)
        screen_text = screen.decode("utf-8", "replace")

        self.assertLessEqual(process.returncode, 1, screen_text)
        self.assertIn("items/s", screen_text)
        self.assertNotIn(ITEM_DONE, screen_text)
        log = (home / "shelfmirror-cli.log").read_text("utf-8")
        self.assertEqual(sum(line.endswith(ITEM_DONE) for line in log.splitlines()), 3)
        self.assertIn("package: ", stdout.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
