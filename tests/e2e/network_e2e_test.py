"""End-to-end tests of the network settings: a whole run through real proxies on loopback
(tinyproxy for HTTP CONNECT, danted for SOCKS5) with their logs as the proof, a proxy that is
not there, retries of item pages that fail once, a host that keeps answering 503 with
Retry-After, and item names holding terminal controls."""

import os
import pathlib
import re
import shutil
import socket
import subprocess
import time
import unittest

from e2e_support import E2ECase, list_rows_of, run_cli, write_list_file

POOL_FAILED = "预定信息 加载失败，请重新启动--"
RETRY = re.compile(r"(\d+)/\d+ 第(\d+)次重试：")  # item number, retry number


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def add_network_keys(options, **keys):
    """Appends keys to the [NET] section the simulator wrote (its only section)."""
    path = options / "network.ini"
    text = path.read_bytes()
    if not text.endswith(b"\r\n"):
        text += b"\r\n"
    text += b"".join(f"{k}={v}\r\n".encode("gbk") for k, v in keys.items())
    path.write_bytes(text)


class Proxy:
    """tinyproxy or danted on a free loopback port with its configuration and log in `folder`."""

    PROGRAMS = {"http": "/usr/bin/tinyproxy", "socks5": "/usr/sbin/danted"}

    def __init__(self, kind, folder: pathlib.Path):
        self.kind, self.port = kind, free_port()
        self.log = folder / f"{kind}-proxy.log"
        program = self.PROGRAMS[kind]
        if not os.access(program, os.X_OK):
            raise unittest.SkipTest(f"{program} is not installed (scripts/install-deps installs it)")
        config = folder / f"{kind}-proxy.conf"
        if kind == "http":
            config.write_text(f"Port {self.port}\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\n"
                              f"LogFile \"{self.log}\"\nMaxClients 64\nAllow 127.0.0.1\n")
            command = [program, "-d", "-c", str(config)]
        else:
            users = "user.privileged: root\nuser.unprivileged: nobody\n" if os.geteuid() == 0 else ""
            config.write_text(f"logoutput: {self.log}\ninternal: 127.0.0.1 port = {self.port}\n"
                              "external: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n" + users +
                              "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: connect }\n"
                              "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 log: connect }\n")
            command = [program, "-f", str(config), "-N", "1", "-p", str(folder / "danted.pid")]
        self.console = open(folder / f"{kind}-proxy.out", "wb")
        self.process = subprocess.Popen(command, stdout=self.console, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                break
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise unittest.SkipTest(f"{program} did not start: " +
                                (folder / f"{kind}-proxy.out").read_text(errors="replace"))

    @property
    def address(self):
        return ("http" if self.kind == "http" else "socks5h") + f"://127.0.0.1:{self.port}"

    def text(self):
        return self.log.read_text(errors="replace") if self.log.exists() else ""

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, 15)
            self.process.wait(timeout=10)
        self.console.close()


def env_for(lang):
    """The environment with the CLI's language chosen by LANG alone."""
    env = dict(os.environ, LANG=lang)
    for key in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
        env.pop(key, None)
    return env


def first_shop(sim, minimum=3):
    return next(s for s in sim.manifest["shops"]
                if not s["login_required"] and s["label"] != "shop9000" and len(s["rows"]) >= minimum)


class Proxies(E2ECase):
    def run_through(self, kind):
        home, desktop = self.dir / "home", self.dir / "desktop"
        proxy = Proxy(kind, self.dir)
        self.addCleanup(proxy.stop)
        sim = self.start_sim(home, items=40)
        add_network_keys(home / "options", proxy=proxy.address)
        shop = first_shop(sim)
        result = run_cli("--home", home, "--desktop", desktop, "run", "--mode", "shop",
                         shop["address"])
        self.assertIn(result.status, (0, 1), result)
        self.assertGreater(int(result.value("written").split()[0]), 0, result)  # written: N
        log = proxy.text()
        # Start-up (the maker service), the listing and the items (HTTP and HTTPS) went through.
        for port in (sim.ports["maker"], sim.ports["http"], sim.ports["https"]):
            if kind == "http":
                self.assertIn(f"CONNECT 127.0.0.1:{port}", log, f"port {port}\n{log}")
            else:
                self.assertIn(f"127.0.0.1.{port}", log, f"port {port}\n{log}")

    def test_a_whole_run_goes_through_tinyproxy(self):
        self.run_through("http")

    def test_a_whole_run_goes_through_a_socks5_proxy(self):
        self.run_through("socks5")

    def test_a_proxy_that_is_not_there_is_named_before_the_start_up_failure(self):
        home, desktop = self.dir / "home", self.dir / "desktop"
        sim = self.start_sim(home, items=10)
        port = free_port()
        add_network_keys(home / "options", proxy=f"http://shop:hunter2@127.0.0.1:{port}")
        result = run_cli("--home", home, "--desktop", desktop, "run", "--mode", "shop",
                         first_shop(sim)["address"])
        self.assertEqual(result.status, 3, result)
        cause = result.stderr.find(f"代理服务器 http://shop:***@127.0.0.1:{port} 无法连接")
        self.assertGreaterEqual(cause, 0, result)
        self.assertIn("访问 http://maker.shelfmirror.example", result.stderr, result)
        self.assertLess(cause, result.stderr.find(POOL_FAILED), result)
        self.assertNotIn("hunter2", result.stdout + result.stderr)


    def test_a_dead_proxy_is_the_reason_the_listing_and_the_items_give(self):
        home, desktop = self.dir / "home", self.dir / "desktop"
        sim = self.start_sim(home, items=10)
        port = free_port()
        # The maker service goes direct, so that start-up works and the rest meets the proxy.
        add_network_keys(home / "options", proxy=f"http://127.0.0.1:{port}",
                         no_proxy="maker.shelfmirror.example")
        cause = f"代理服务器 http://127.0.0.1:{port} 无法连接"
        shop = first_shop(sim)

        listing = run_cli("--home", home, "--desktop", desktop, "run", "--mode", "shop", shop["address"],
                          env=env_for("C"))
        self.assertEqual(listing.status, 1, listing)
        self.assertIn(f"无法读取店铺页面（{cause}），未识别到宝贝！", listing.stderr, listing)
        self.assertNotIn("店铺地址输入不正确", listing.stderr, listing)
        self.assertIn(f"no items were listed from {shop['address']}: {cause}", listing.stderr, listing)

        list_file = self.dir / "list.txt"
        write_list_file(list_file, list_rows_of(shop["rows"][:3]))
        collected = run_cli("--home", home, "--desktop", desktop, "collect", list_file, env=env_for("C"))
        self.assertEqual(collected.status, 1, collected)
        self.assertEqual(collected.stderr.count(f"): {cause}"), 3, collected)  # failed: NAME (ID N): …
        self.assertIn(f"nothing was collected: {cause} (3 of 3 items)", collected.stderr, collected)
        for success in ("获取成功 第：", "成功获取 第：", "下载完毕 第："):
            self.assertNotIn(success, collected.stderr, collected)


class UnreadableProxy(E2ECase):
    def test_a_proxy_line_that_does_not_parse_stops_the_start_before_any_request(self):
        home, desktop = self.dir / "home", self.dir / "desktop"
        requests = self.dir / "requests.log"
        sim = self.start_sim(home, items=10, extra=["--request-log", str(requests)])
        # The maker's host goes to the simulator too, so that every request would be logged.
        ini = home / "options/network.ini"
        pristine = ini.read_bytes()
        ini.write_bytes(pristine.replace(b"127.0.0.1:" + sim.ports["maker"].encode(),
                                         b"127.0.0.1:" + sim.ports["http"].encode()))
        original = ini.read_bytes()
        shop = first_shop(sim)["address"]
        out = self.dir / "list.txt"

        def listing(lang="C"):
            return run_cli("--home", home, "--desktop", desktop, "list", "--mode", "shop", shop,
                           "--out", out, env=env_for(lang))

        for line in ("127.0.0.1:notaport", "ftp://127.0.0.1:21", "http://shop:hunter2@127.0.0.1:8080/path",
                     "http://127.0.0.1:8080 socks5h://127.0.0.1:1080"):
            with self.subTest(line=line):
                ini.write_bytes(original)
                add_network_keys(home / "options", proxy=line)
                result = listing()
                self.assertEqual(result.status, 3, result)
                self.assertIn("network.ini: the proxy line", result.stderr, result)
                self.assertIn("http://host:port or socks5h://host:port", result.stderr, result)
                self.assertNotIn("hunter2", result.stdout + result.stderr)
                self.assertNotIn(POOL_FAILED, result.stderr, result)
                self.assertFalse(requests.exists() and requests.read_text().strip(),
                                 requests.exists() and requests.read_text())
                self.assertFalse(out.exists())

        # The same settings saved in UTF-16: none of its keys can be read, the proxy among them.
        ini.write_bytes(original)
        add_network_keys(home / "options", proxy="http://127.0.0.1:9")
        ini.write_bytes(b"\xff\xfe" + ini.read_bytes().decode("gbk").encode("utf-16-le"))
        wide = listing()
        self.assertEqual(wide.status, 3, wide)
        self.assertIn("neither GBK nor UTF-8", wide.stderr, wide)
        self.assertFalse(requests.exists() and requests.read_text().strip(),
                         requests.exists() and requests.read_text())

        ini.write_bytes(original)
        add_network_keys(home / "options", proxy="127.0.0.1:notaport")
        chinese = listing("zh_CN.UTF-8")
        self.assertEqual(chinese.status, 3, chinese)
        self.assertIn("proxy 这一行", chinese.stderr, chinese)
        self.assertIn("请写成 http://主机:端口 或 socks5h://主机:端口", chinese.stderr, chinese)

        # Without the line (and with the maker service back) the same home lists the shop, and
        # the simulator sees it.
        ini.write_bytes(pristine)
        fixed = listing()
        self.assertEqual(fixed.status, 0, fixed)
        self.assertTrue(requests.read_text().strip())


class Retries(E2ECase):
    def collect(self, retries):
        home, desktop = self.dir / f"home{retries}", self.dir / f"desktop{retries}"
        sim = self.start_sim(home, items=30, extra=["--fail-first-item-page"])
        add_network_keys(home / "options", retries=retries, retry_backoff_ms=20)
        shop = first_shop(sim)
        items = {i["item_id"]: i for i in sim.manifest["items"]}
        expected = [r for r in shop["rows"] if not items[r["item_id"]]["expect_failure"]]
        list_file = self.dir / f"list{retries}.txt"
        write_list_file(list_file, list_rows_of(expected))
        return expected, run_cli("--home", home, "--desktop", desktop, "collect", list_file)

    def test_with_retries_every_item_is_collected_after_one_retry_each(self):
        expected, result = self.collect(2)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.value("written").split()[0], str(len(expected)), result)
        retried = RETRY.findall(result.stderr)
        self.assertTrue(retried, result)
        # One retry for each item whose page failed once, never a second.
        self.assertTrue(all(n == "1" for _, n in retried), result)
        numbers = [item for item, _ in retried]
        self.assertEqual(len(numbers), len(set(numbers)), result)

    def test_without_retries_the_items_fail_as_before(self):
        expected, result = self.collect(0)
        self.assertEqual(result.status, 1, result)
        self.assertNotRegex(result.stderr, RETRY)
        self.assertLess(int(result.value("written").split()[0]), len(expected), result)


class RetryBudget(E2ECase):
    # The mobile detail interface, asked two or three times for every item.
    FAILING_PATH = "/cache"

    def test_a_host_that_keeps_asking_to_retry_later_is_given_up_once(self):
        home, desktop = self.dir / "home", self.dir / "desktop"
        requests = self.dir / "requests.log"
        sim = self.start_sim(home, items=30, extra=["--error-path", self.FAILING_PATH,
                                                    "--retry-after", "1",
                                                    "--request-log", str(requests)])
        add_network_keys(home / "options", retries=10, retry_backoff_ms=20,
                         give_up_after_failures=4)
        shop = first_shop(sim)
        list_file = self.dir / "list.txt"
        write_list_file(list_file, list_rows_of(shop["rows"]))
        result = run_cli("--home", home, "--desktop", desktop, "collect", list_file)
        self.assertIn(result.status, (0, 1), result)
        given_up = re.findall(r"主机 (\S+) 连续 4 次请求失败", result.stderr)
        self.assertEqual(given_up, [sim.manifest["hosts"]["mobile_api_host"]], result)
        hits = [line for line in requests.read_text().splitlines()
                if line.split()[3].startswith(self.FAILING_PATH)]
        # Without the budget each of these requests was sent 11 times, a second apart (297
        # requests); now the host gets its 4 failures plus what the other four workers had
        # already sent.
        self.assertGreaterEqual(len(hits), 4)
        self.assertLessEqual(len(hits), 4 + 4, result)


class TerminalControls(E2ECase):
    def test_names_holding_escapes_reach_neither_the_output_nor_the_log(self):
        home, desktop = self.dir / "home", self.dir / "desktop"
        sim = self.start_sim(home, items=3)
        rows = list_rows_of(first_shop(sim)["rows"])[:2]
        rows[0] = ("\x1b]0;pwned\x07\x1b[41m红色\x1b[0m名字\x1bc",) + tuple(rows[0][1:])
        list_file = self.dir / "list.txt"
        write_list_file(list_file, rows)
        log = self.dir / "run.log"
        result = run_cli("--home", home, "--desktop", desktop, "--log", log, "collect", list_file)
        printed = result.stdout + result.stderr + log.read_text("utf-8", "replace")
        self.assertIn("红色名字", printed, result)
        for control in ("\x1b", "\x07", "pwned"):
            self.assertNotIn(control, printed, result)


if __name__ == "__main__":
    unittest.main()
