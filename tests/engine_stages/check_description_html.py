#!/usr/bin/env python3
"""Reads descriptions before and after the copy rules with Python's own HTML parser.

Usage: check_description_html.py FOLDER
FOLDER holds N.before.html and N.after.html (UTF-8, quotes as HTML has them) and words.txt
(a word a line: none may be left in the text of an after file). Prints "N ok" per pair, or
"N FAIL: why", and exits 1 when any pair failed.
"""
import html.parser
import pathlib
import sys

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}
PICTURE_ATTRIBUTES = {"src", "background", "data-src"}


class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []  # ("start"|"end", name, attributes)
        self.pictures = []
        self.text = []
        self.stack = []
        self.balanced = True

    def handle_starttag(self, tag, attrs):
        self.tags.append(("start", tag, tuple(attrs)))
        self.pictures += [(tag, k, v) for k, v in attrs if k in PICTURE_ATTRIBUTES]
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.tags.append(("start", tag, tuple(attrs)))
        self.pictures += [(tag, k, v) for k, v in attrs if k in PICTURE_ATTRIBUTES]

    def handle_endtag(self, tag):
        self.tags.append(("end", tag, ()))
        if tag in VOID:
            return
        if not self.stack or self.stack[-1] != tag:
            self.balanced = False
        else:
            self.stack.pop()

    def handle_data(self, data):
        self.text.append(data)


def read(path):
    reader = Reader()
    reader.feed(path.read_text(encoding="utf-8"))
    reader.close()
    reader.balanced = reader.balanced and not reader.stack
    return reader


def without_links(tags):
    return [t for t in tags if t[1] not in ("a", "area")]


def main():
    folder = pathlib.Path(sys.argv[1])
    words = [w for w in (folder / "words.txt").read_text(encoding="utf-8").splitlines() if w]
    failed = False
    for before_file in sorted(folder.glob("*.before.html")):
        n = before_file.name.split(".")[0]
        before = read(before_file)
        after = read(folder / (n + ".after.html"))
        why = []
        if before.balanced and not after.balanced:
            why.append("tags no longer balanced")
        if before.pictures != after.pictures:
            why.append("pictures changed: %r -> %r" % (before.pictures, after.pictures))
        if without_links(before.tags) != without_links(after.tags):
            why.append("markup other than links changed")
        text = "".join(after.text)
        left = [w for w in words if w.lower() in text.lower()]
        if left:
            why.append("words left: %s" % " ".join(left))
        if why:
            failed = True
            print("%s FAIL: %s" % (n, "; ".join(why)))
        else:
            print("%s ok" % n)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
