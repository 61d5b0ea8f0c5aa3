#!/usr/bin/env python3
"""Compares the cross-reference's declarations with the Free Pascal parser's.

    bench/passrc-compare.py PASSRC_DECLS RESULTS.TSV PDF_DIR

RESULTS.TSV and PDF_DIR are what bench/real-projects-xref.sh leaves (one line
per project: status, milliseconds, PDF, project). For each project that ended
well, the entries of its cross-reference are read from its PDF (name, declaring
file, line), and each declaring file is given to PASSRC_DECLS (bench/
passrc_decls.pas, built with fpc), which prints what fcl-passrc declares at unit
level. A declaration is the same in both when its line and its name (in any
letter case) are. Prints the totals, the files fcl-passrc could not read, and
examples of what only one of them finds; always exits 0: these are findings.
"""

import collections
import os
import re
import subprocess
import sys

KINDS = "constant|type|variable|routine|class|record|field|method|property"
ENTRY = re.compile(rf"^(\S+)\s+(?:{KINDS})\s+in (.+?) line (\d+)(?:\s|$)")
HEAD = re.compile(rf"^(\S+)\s+(?:{KINDS})\s*$")
WHERE = re.compile(r"^\s+in (.+?) line (\d+)(?:\s|$)")


def entries_of(pdf):
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True).stdout
    lines = text.decode("utf-8", "replace").splitlines()
    out, in_xref = [], False
    for i, line in enumerate(lines):
        if "[CROSS-REFERENCE - " in line:
            in_xref = True
        elif "] [RUNNING PAGE #" in line:
            in_xref = False
        if not in_xref:
            continue
        m = ENTRY.match(line)
        if m:
            out.append((m.group(1), m.group(2), int(m.group(3))))
            continue
        m = HEAD.match(line)
        if m and i + 1 < len(lines):
            w = WHERE.match(lines[i + 1])
            if w:
                out.append((m.group(1), w.group(1), int(w.group(2))))
    return out


def locate(folder, title):
    """The file a unit's title names from the project's folder, in any letter case."""
    path = os.path.join(folder, title.replace("\\", "/"))
    if os.path.isfile(path):
        return path
    parts = os.path.normpath(path).split("/")
    here = "/"
    for part in parts[1:]:
        try:
            names = {n.lower(): n for n in os.listdir(here)}
        except OSError:
            return None
        if part.lower() not in names:
            return None
        here = os.path.join(here, names[part.lower()])
    return here if os.path.isfile(here) else None


def main():
    decls, results, pdfs = sys.argv[1:4]
    done = {}
    agree = only_xref = only_passrc = unreadable = unlocated = 0
    examples = collections.defaultdict(list)
    failures = []
    for row in open(results, encoding="utf-8"):
        status, _, pdf, project = row.rstrip("\n").split("\t")
        if status != "0":
            continue
        folder = os.path.dirname(project)
        by_file = collections.defaultdict(set)
        for name, title, line in entries_of(os.path.join(pdfs, pdf)):
            path = project if title == os.path.basename(project) else locate(folder, title)
            if path is None:
                unlocated += 1
                continue
            by_file[os.path.realpath(path)].add((line, name.lower()))
        for path, mine in by_file.items():
            if path in done:
                continue
            r = subprocess.run([decls, path, "-Fi" + os.path.dirname(path), "-Fi" + folder],
                               capture_output=True)
            if r.returncode != 0:
                unreadable += 1
                failures.append(r.stderr.decode("utf-8", "replace").strip()[:160])
                done[path] = True
                continue
            theirs = set()
            for out in r.stdout.decode("utf-8", "replace").splitlines():
                line, _, name = out.partition("\t")
                theirs.add((int(line), name.lower()))
            done[path] = True
            agree += len(mine & theirs)
            only_xref += len(mine - theirs)
            only_passrc += len(theirs - mine)
            for d in sorted(mine - theirs)[:2]:
                examples["only the cross-reference"].append(f"{path}:{d[0]} {d[1]}")
            for d in sorted(theirs - mine)[:2]:
                examples["only fcl-passrc"].append(f"{path}:{d[0]} {d[1]}")
    total = agree + only_xref
    print(f"passrc-compare: {len(done)} files, {unreadable} that fcl-passrc cannot read, "
          f"{unlocated} entries whose file was not found")
    print(f"  declarations in both: {agree}; only in the cross-reference: {only_xref}; "
          f"only in fcl-passrc: {only_passrc}"
          + (f" ({100 * agree / total:.1f} % of the cross-reference's agree)" if total else ""))
    for what, items in examples.items():
        print(f"  {what}, for example:")
        for item in items[:25]:
            print(f"    {item}")
    if failures:
        print("  fcl-passrc could not read, for example:")
        for f in failures[:10]:
            print(f"    {f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
