"""Pictures ready to sell: one shop collected from the simulator's real pictures, once without
[PICTURES] (every picture exactly as served) and once with every picture setting on (squares,
bounded description pictures, JPEG without metadata, watermark, small pictures left out,
identical pictures stored once). Pictures are decoded with libvips' own command-line tools and
their metadata read with exiftool."""

import hashlib
import http.client
import pathlib
import re
import struct
import subprocess
import unittest
import urllib.parse
import zlib

from e2e_support import E2ECase, Package, read_list_file, run_cli

WATERMARK_KEYS = (b"watermark_position=bottom_right\r\nwatermark_size=0.2\r\n"
                  b"watermark_opacity=0.6\r\nwatermark_description=yes\r\n")


def sha(data):
    return hashlib.sha256(data).hexdigest()


def png(width, height, rgba):
    """A one-colour RGBA PNG: the watermark."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def decodes(path):
    """Whether libvips reads every pixel of the file (the format from its bytes)."""
    out = path.parent / (path.name + ".v")
    done = subprocess.run(["vips", "copy", str(path), str(out)], capture_output=True)
    out.unlink(missing_ok=True)
    return done.returncode == 0


def size_of(path):
    done = subprocess.run(["vipsheader", "-f", "width", str(path)], capture_output=True, text=True)
    height = subprocess.run(["vipsheader", "-f", "height", str(path)], capture_output=True, text=True)
    return int(done.stdout), int(height.stdout)


def metadata(path):
    return subprocess.run(["exiftool", "-G1", "-s", "-a", str(path)], capture_output=True,
                          text=True).stdout


def description_files(package):
    """Description pictures: every file in the picture folder's sub-folders."""
    return [p for p in package.picture_folder.rglob("*") if p.is_file() and p.parent != package.picture_folder]


def local_references(package):
    """The local paths the descriptions refer to."""
    found = set()
    for row in package.rows:
        for field in row:
            for path in re.findall(r"file://(/[^\"<>]+?\.(?:jpg|png|gif|bmp|tiff|tga|ico|pcx|cur|iff|ani|JPG))",
                                   field):
                found.add(path)
    return found


class Pictures(E2ECase):
    def served(self, sim, addresses):
        """Hash of the bytes the simulator answers at each address."""
        hashes = set()
        for address in addresses:
            parts = urllib.parse.urlsplit(address)
            conn = http.client.HTTPConnection("127.0.0.1", int(sim.ports["http"]), timeout=30)
            conn.request("GET", parts.path, headers={"Host": parts.netloc})
            reply = conn.getresponse()
            body = reply.read()
            conn.close()
            if reply.status == 200:
                hashes.add(sha(body))
        return hashes

    def collect(self, home, list_file, name, *flags):
        out = self.dir / name / "pkg.csv"
        result = run_cli("--home", home, "collect", list_file, "--out", out, *flags)
        # 1: some items of the shop are meant to fail; the written ones are what counts here.
        self.assertIn(result.status, (0, 1), result)
        return result, Package(out)

    def test_every_setting_on_gives_decodable_pictures_and_without_them_nothing_changes(self):
        home = self.dir / "home"
        sim = self.start_sim(home, extra=("--real-pictures",))
        shop = next(s for s in sim.manifest["shops"]
                    if not s["login_required"] and s["label"] != "shop9000" and len(s["rows"]) >= 6)
        list_file = self.dir / "shop.txt"
        listed = run_cli("--home", home, "list", "--mode", "shop", shop["address"], "--out", list_file)
        self.assertEqual(listed.status, 0, listed)
        items = [sim.item(row[1]) for row in read_list_file(list_file)]

        # Without [PICTURES]: every file holds the served bytes, metadata and all, and every
        # picture has its own file.
        _, plain = self.collect(home, list_file, "plain")
        gallery = self.served(sim, [a for i in items for a in i["main_pictures"]] +
                              [p["address"] for i in items for p in i["sales_value_pictures"]])
        tbi = sorted(plain.picture_folder.glob("*.tbi"))
        self.assertEqual(len(tbi), len(plain.picture_names()))
        self.assertTrue(tbi)
        for path in tbi:
            self.assertIn(sha(path.read_bytes()), gallery, path)
        self.assertTrue(any("[GPS]" in metadata(p) for p in tbi), "served JPEGs carry GPS data")
        self.assertTrue(description_files(plain))
        for path in local_references(plain):
            self.assertTrue(pathlib.Path(path).exists(), path)

        # Every setting on, the square from a flag of this run.
        mark = self.dir / "mark.png"
        mark.write_bytes(png(60, 30, (200, 0, 0, 255)))
        options = home / "options/options.ini"
        options.write_bytes(options.read_bytes() + b"\r\n[PICTURES]\r\nmax_side=700\r\nformat=jpeg\r\n"
                            b"jpeg_quality=85\r\nwatermark=" + str(mark).encode() + b"\r\n" +
                            WATERMARK_KEYS + b"min_side=30\r\ndedupe=yes\r\n")
        result, shaped = self.collect(home, list_file, "shaped", "--square", "800")
        # Which description pictures are small is the simulator's choice by address; when some
        # were, the summary line counts them.
        left_out = re.search(r"pictures left out: (\d+)", result.stdout)
        if left_out:
            self.assertGreater(int(left_out.group(1)), 0)

        # The same rows, the same form of the picture column.
        self.assertEqual(sorted(shaped.item_ids()), sorted(plain.item_ids()))
        names = shaped.picture_names()
        tbi = sorted(shaped.picture_folder.glob("*.tbi"))
        self.assertEqual({p.stem for p in tbi}, names)
        self.assertEqual(len({sha(p.read_bytes()) for p in tbi}), len(tbi), "identical pictures stored twice")
        self.assertLess(len(tbi), len(plain.picture_names()), "the served set repeats pictures")
        for path in tbi:
            self.assertTrue(decodes(path), path)
            self.assertEqual(path.read_bytes()[:2], b"\xff\xd8", path)
            self.assertEqual(size_of(path), (800, 800), path)
            tags = metadata(path)
            for gone in ("[GPS]", "[IFD0]", "ShelfSim", "shelf-sim picture"):
                self.assertNotIn(gone, tags, path)

        references = local_references(shaped)
        self.assertTrue(references)
        for path in map(pathlib.Path, references):
            self.assertTrue(path.exists(), path)
        for path in description_files(shaped):
            self.assertTrue(decodes(path), path)
            data = path.read_bytes()
            if data[:6] == b"GIF89a":
                continue  # animated: as served
            self.assertEqual(data[:2], b"\xff\xd8", path)
            self.assertLessEqual(max(size_of(path)), 700, path)


if __name__ == "__main__":
    unittest.main()
