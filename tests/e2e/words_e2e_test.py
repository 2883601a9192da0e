"""End-to-end: the copy rules on every text of the package, with the shipped list of
advertising words, over the simulator, through the command line."""

import json
import re
import unittest

from e2e_support import (E2ECase, Package, SOURCE_DIR, run_cli, write_list_file)

AD_WORDS = [line.strip() for line in
            (SOURCE_DIR / "cli/share/ad_words.txt").read_text("utf-8").splitlines()
            if line.strip() and not line.startswith("#")]

# An item as a source shop writes it: advertising words in every text, contacts, a link to the
# shop and the shop's own name in the description. Shop 0 is "青岚小店1".
SOURCE_ITEM = {
    "id": 699000000101,
    "mall": False,
    "title": "最好的顶级真丝连衣裙 国家级工艺",
    "cid": 50010850,
    "location": "浙江杭州",
    "price": "199.00",
    "subtitle": "全网最低价 独家面料",
    "sales_values": [[1627207, 28341, "极品黑", ""], [20509, 28316, "L", ""]],
    "skus": [{"values": [0, 1], "price": "199.00", "stock": 5}],
    "properties": [["品牌", "至尊云裳"], ["材质", "真丝"]],
    "description": "<p>青岚小店1出品，最好的面料，第一品牌</p>"
                   "<p>微信：abc123 QQ 12345678 电话 138-0013-8000</p>"
                   "<p><a href=\"https://shop1001.shop.example/\">进店看看</a> "
                   "<a href=\"https://item.shop.example/item.htm?id=610000001009\">搭配购买</a></p>"
                   "<img src=\"//img.shop.example/desc/699000000101/d0.jpg\">",
    "mobile_pages": ["<txt>顶级品质 极品</txt>"],
    "main_pictures": ["/bao/uploaded/main/699000000101/0.jpg"],
    "shape": {"id_marker": 0, "category_marker": 1},
    "shop": 0,
}


class AdWords(E2ECase):
    def collect(self, home, list_file, name, rules):
        options = home / "options/options.ini"
        # The first run of a home makes its options file; the rules go after its settings.
        base = options.read_bytes().split(b"\r\n[RULES]")[0] if options.exists() else b""
        options.parent.mkdir(parents=True, exist_ok=True)
        options.write_bytes(base + (b"\r\n[RULES]\r\n" + rules.encode("gbk") if rules else b""))
        out = self.dir / (name + ".csv")
        result = run_cli("--home", home, "collect", list_file, "--out", out)
        self.assertEqual(result.status, 0, result)
        return result, Package(out)

    def test_the_shipped_list_leaves_no_word_in_any_field_and_the_summary_counts_the_hits(self):
        fixtures = self.dir / "fixtures"
        fixtures.mkdir()
        (fixtures / "source_item.json").write_text(json.dumps(SOURCE_ITEM, ensure_ascii=False),
                                                   "utf-8")
        home = self.dir / "home"
        sim = self.start_sim(home, extra=("--fixtures", fixtures))
        items = [sim.item(str(SOURCE_ITEM["id"]))]
        # Five more whose texts hold none of the words: only the source item is ever skipped.
        items += [i for i in sim.manifest["items"] if not i["expect_failure"] and not any(
            w.lower() in json.dumps(i, ensure_ascii=False).lower() for w in AD_WORDS)][:5]
        list_file = self.dir / "items.txt"
        write_list_file(list_file, [(i["title"].replace('""', '"'), i["item_id"], "", i["address"])
                                    for i in items])
        # The list leaves the item's own page as the only place its words could come from.
        source_texts = json.dumps(sim.item(str(SOURCE_ITEM["id"])), ensure_ascii=False)
        self.assertIn("国家级", source_texts)

        result, package = self.collect(
            home, list_file, "cleaned",
            "ad_words=remove\r\ndesc_links=remove\r\ndesc_contacts=remove\r\n"
            "desc_shop_name=remove\r\n")
        self.assertEqual(len(package.rows), len(items))
        for row in package.rows:
            for field in row:
                left = [w for w in AD_WORDS if w.lower() in field.lower()]
                self.assertEqual(left, [], field)
        row = next(r for r in package.rows if str(SOURCE_ITEM["id"]) in r)
        description = row[package.header[1].index("description")]
        for gone in ("abc123", "12345678", "138-0013-8000", "shop1001", "青岚小店1"):
            self.assertNotIn(gone, description)
        # The link texts, the picture and the texts around the words stay (the options file's
        # default link handling takes every anchor off afterwards; which links the rule keeps is
        # the unit tests' matter).
        self.assertIn("进店看看", description)
        self.assertIn("<img src=", description)
        self.assertIn("的面料", description)
        self.assertIn("真丝连衣裙", row[0])
        counted = re.search(r"  rule changes: (\d+)$", result.stdout, re.M)
        self.assertIsNotNone(counted, result)
        # Title 3, selling point 2, description 2 words, 3 contacts, 1 link and 1 name, mobile
        # description 2 (and the alias and the property value when the item page gives them).
        self.assertGreaterEqual(int(counted.group(1)), 14, result)

        # Skipping: the item with the words is left out, named with the word and the field.
        result, package = self.collect(home, list_file, "skipped", "ad_words=skip\r\n")
        self.assertEqual(len(package.rows), len(items) - 1)
        self.assertRegex(result.stderr, r"\(ID 699000000101\): ad_words=\S+（title）")

        # Switches at their defaults are no rules: the package is the one without [RULES].
        _, plain = self.collect(home, list_file, "plain", "")
        _, defaults = self.collect(home, list_file, "defaults",
                                   "ad_words=off\r\ndesc_links=keep\r\ndesc_contacts=keep\r\n")
        # The rows name their own picture folder, random picture names and the numbers made for
        # input properties: compare them with those put aside.
        def same_form(rows, folder):
            return sorted(re.sub(r"\b[0-9a-f]{16,32}\b|\b999\d{5}\b", "NAME",
                                 json.dumps(r, ensure_ascii=False).replace(folder, "/PKG/"))
                          for r in rows)
        self.assertEqual(same_form(plain.rows, "/plain/"), same_form(defaults.rows, "/defaults/"))
        self.assertIn("国家级", json.dumps(plain.rows, ensure_ascii=False))

        # The preview over the plain package says per field what the list would change.
        preview = run_cli("--home", home, "rules", self.dir / "plain.csv", "--ad-words", "remove",
                          "--desc-contacts", "remove")
        self.assertEqual(preview.status, 0, preview)
        self.assertIn(f"the rules on {len(items)} collected item(s)", preview.stdout)
        self.assertRegex(preview.stdout, r"(?m)^title: 1 item\(s\) changed\n  1\. 最好的顶级")
        self.assertRegex(preview.stdout, r"(?m)^desc: 1 item\(s\) changed$")
        self.assertIn("-> ", preview.stdout)


if __name__ == "__main__":
    unittest.main()
