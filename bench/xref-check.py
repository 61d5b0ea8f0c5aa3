#!/usr/bin/env python3
"""Checks the last documents of a project listing printed with --xref.

    bench/xref-check.py OUT.pdf...

For each PDF, read back with pdftotext -bbox-layout and qpdf --json:
  - no word of a page of the contents, the unit graph or the cross-reference
    lies outside the page (a listing's own long lines may);
  - each link of the contents lands on the page whose running page the entry
    gives (the command starts at running page 1), the first of a document;
  - each link of the cross-reference ("in Main.pas line 14") lands on the
    listing of that unit, on the line whose number the link gives; so does each
    use ("38d", "60c?"), on the listing of the unit named before it ("Main.pas:");
  - each link from a listing line to the cross-reference lands on the entry
    that names that line;
  - each box of the unit graph lands on the first page of a document: the
    project's (page 1) or one whose header names the box's unit.
Prints one line per PDF with its counts and every failure; the exit status is 1
when any check failed.
"""

import json
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/1999/xhtml}"
HEADER = re.compile(r"\[UNIT PAGE (\d+) OF \d+\] \[(.*) - .*\] \[RUNNING PAGE #(\d+)\]")


def words_of(pdf):
    xml = subprocess.run(["pdftotext", "-bbox-layout", pdf, "-"], capture_output=True,
                         check=True).stdout
    root = ET.fromstring(xml)
    pages = []
    for page in root.iter(NS + "page"):
        width, height = float(page.get("width")), float(page.get("height"))
        words = [(float(w.get("xMin")), float(w.get("yMin")), float(w.get("xMax")),
                  float(w.get("yMax")), w.text or "") for w in page.iter(NS + "word")]
        pages.append((width, height, words))
    return pages


def links_of(pdf):
    data = json.loads(subprocess.run(["qpdf", "--json", "--json-key=pages", "--json-key=qpdf", pdf],
                                     capture_output=True, check=True).stdout)
    objects = data["qpdf"][1]
    number = {p["object"]: i for i, p in enumerate(data["pages"])}
    links = []
    for i, page in enumerate(data["pages"]):
        annots = objects["obj:" + page["object"]]["value"].get("/Annots")
        if annots is None:
            continue
        if isinstance(annots, str):
            annots = objects["obj:" + annots]["value"]
        for a in annots:
            if isinstance(a, str):
                a = objects["obj:" + a]["value"]
            dest = a.get("/Dest")
            if not dest:
                continue
            links.append((i, [float(v) for v in a["/Rect"]], number[dest[0]], float(dest[3])))
    return links


def text_in(words, left, top, right, bottom):
    """The words within a box, y from the top of the page as pdftotext gives it."""
    inside = [w for w in words
              if w[1] + 2 >= top and w[1] < bottom - 2 and w[0] + 1 >= left and w[2] <= right + 1]
    return " ".join(w[4] for w in sorted(inside))


def line_at(words, height, top):
    """The line of text whose top is at top (PDF y, from the bottom), as the
    listings space their lines (52 units of the 300 dpi page)."""
    return text_in(words, -1e9, height - top, 1e9, height - top + 12.48)


def check(pdf):
    pages = words_of(pdf)
    links = links_of(pdf)
    failures = []
    headers = []
    for n, (width, height, words) in enumerate(pages):
        top = " ".join(w[4] for w in sorted(words, key=lambda w: w[0]) if w[3] < 20)
        m = HEADER.search(top)
        headers.append((int(m.group(1)), m.group(2), int(m.group(3))) if m else None)
    kind = [h[1] if h else "" for h in headers]
    for n, (width, height, words) in enumerate(pages):
        if kind[n] not in ("CONTENTS", "UNIT GRAPH", "CROSS-REFERENCE"):
            continue
        for w in words:
            if w[0] < 0 or w[1] < 0 or w[2] > width or w[3] > height:
                failures.append(f"page {n + 1}: {w[4]!r} outside the page")

    # The unit each use link of the cross-reference belongs to: the last label
    # ("Main.pas:") before it in reading order, over the pages of the document.
    label_of = {}
    label = ""
    for n, (width, height, words) in enumerate(pages):
        if kind[n] != "CROSS-REFERENCE":
            continue
        # Rows by the middle of a word or a link, a row's items left to right.
        events = [((w[1] + w[3]) / 2, w[0], 0, w[4]) for w in words if w[4].endswith(":")]
        events += [(height - (rect[1] + rect[3]) / 2, rect[0], 1, i)
                   for i, (page, rect, _, _) in enumerate(links) if page == n]
        events.sort()
        rows, row_top = [], None
        for e in events:
            if row_top is None or e[0] - row_top > 4:
                rows.append([])
                row_top = e[0]
            rows[-1].append(e)
        for _, _, is_link, value in [e for row in rows for e in sorted(row, key=lambda e: e[1])]:
            if is_link:
                label_of[value] = label
            else:
                label = value[:-1]

    counts = {"contents": 0, "xref": 0, "uses": 0, "declarations": 0, "boxes": 0}
    for index, (page, rect, target, top) in enumerate(links):
        width, height, words = pages[page]
        text = text_in(words, rect[0], height - rect[3], rect[2], height - rect[1])
        target_words = pages[target][2]
        target_height = pages[target][1]
        if kind[page] == "CONTENTS":
            if not text.isdigit():
                continue  # the entry's title, which leads where its page number does
            counts["contents"] += 1
            first = target == 0 or (headers[target] is not None and headers[target][0] == 1)
            if target + 1 != int(text) or not first:
                failures.append(f"contents entry {text} leads to page {target + 1}")
        elif kind[page] == "CROSS-REFERENCE":
            use = re.fullmatch(r"(\d+)[dac]?\??", text)
            if use:
                counts["uses"] += 1
                unit = label_of.get(index, "").upper()
                shown = kind[target].rsplit("/", 1)[-1].rsplit("\\", 1)[-1]
                line = line_at(target_words, target_height, top)
                # A label too long for its row ends in "...": then only the line counts.
                named = not kind[target] or unit.endswith("...") or \
                    unit.rsplit("/", 1)[-1].rsplit("\\", 1)[-1] == shown
                if not named or line.split(" ")[0] != use.group(1):
                    failures.append(f"use {unit} {text!r} leads to page {target + 1} "
                                    f"{kind[target]!r}: {line!r}")
                continue
            m = re.fullmatch(r"in (.+) line (\d+)", text)
            if not m:
                continue
            counts["xref"] += 1
            unit = m.group(1).upper()
            shown = kind[target].rsplit("/", 1)[-1]
            line = line_at(target_words, target_height, top)
            # A header too wide for its page (a long path) cannot be read back:
            # then only the line is checked.
            named = not kind[target] or \
                unit.rsplit("/", 1)[-1].rsplit("\\", 1)[-1] == shown.rsplit("\\", 1)[-1]
            if not named or line.split(" ")[0] != m.group(2):
                failures.append(f"{text!r} leads to page {target + 1} {kind[target]!r}: {line!r}")
        elif kind[page] == "UNIT GRAPH":
            counts["boxes"] += 1
            named = headers[target] is not None and headers[target][0] == 1 and \
                text.upper() in headers[target][1].rsplit("/", 1)[-1]
            if target != 0 and not named:
                failures.append(f"box {text!r} leads to page {target + 1} {kind[target]!r}")
        elif kind[target] == "CROSS-REFERENCE":
            counts["declarations"] += 1
            source = line_at(words, height, rect[3])
            number = source.split(" ")[0]
            # A long name puts its declaration on the row below it.
            entry = line_at(target_words, target_height, top) + " | " + \
                line_at(target_words, target_height, top - 12.48)
            if f" line {number} " not in entry + " ":
                failures.append(f"line {source!r} leads to entry {entry!r}")
    return counts, failures


def main():
    failed = 0
    for pdf in sys.argv[1:]:
        try:
            counts, failures = check(pdf)
        except (subprocess.CalledProcessError, ET.ParseError, KeyError, ValueError) as e:
            print(f"{pdf}: cannot be read: {e}")
            failed += 1
            continue
        figures = " ".join(f"{k} {v}" for k, v in counts.items())
        print(f"{pdf}: {figures}, {len(failures)} failures")
        for f in failures[:20]:
            print(f"  {f}")
        failed += bool(failures)
    print(f"xref-check: {len(sys.argv) - 1} PDFs, {failed} with failures")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
