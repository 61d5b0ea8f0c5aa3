#!/usr/bin/env python3
"""Writes a binary form file (.dfm) from a description in the text form.

    scripts/make-dfm.py DESCRIPTION.txt OUTPUT.dfm

The description uses the syntax of the text form that the form converter writes:
object/inherited/inline headers with an optional [position], "Name = value"
property lines, "end". Values: integers, quoted texts with #n codes joined by "+"
(also over several lines), identifiers, True/False/nil, sets [a, b], binary data
{hex digits} over any number of lines, and lists ( ... ) of such values. The
output is a resource header named after the root class in capitals, then the
component stream; integers take the smallest type that holds them, texts of
8-bit codes are short or long strings, others wide strings.
"""
import re
import struct
import sys

HEADER = re.compile(r"^\s*(object|inherited|inline)\s+(?:(\w+)\s*:\s*)?(\w+)(?:\s*\[(-?\d+)\])?\s*$")
PROPERTY = re.compile(r"^\s*([\w.]+)\s*=\s?(.*)$")


def short(text):
    data = text.encode("latin-1")
    if len(data) > 255:
        raise ValueError("name too long: %r" % text)
    return bytes([len(data)]) + data


def integer(value):
    for code, fmt, low, high in ((2, "<b", -128, 127), (3, "<h", -32768, 32767),
                                 (4, "<i", -2**31, 2**31 - 1), (19, "<q", -2**63, 2**63 - 1)):
        if low <= value <= high:
            return bytes([code]) + struct.pack(fmt, value)
    raise ValueError("integer out of range: %d" % value)


def text_codes(source):
    """The codes of a text value like 'It'#39's' + 'more'."""
    codes, i = [], 0
    while i < len(source):
        c = source[i]
        if c == "'":
            end = source.index("'", i + 1)
            codes.extend(ord(ch) for ch in source[i + 1:end])
            i = end + 1
        elif c == "#":
            m = re.match(r"#(\d+)", source[i:])
            codes.append(int(m.group(1)))
            i += len(m.group(0))
        elif c in " +":
            i += 1
        else:
            raise ValueError("bad text value: %r" % source)
    return codes


def text(codes):
    if all(c < 256 for c in codes):
        data = bytes(codes)
        if len(data) <= 255:
            return b"\x06" + bytes([len(data)]) + data
        return b"\x0c" + struct.pack("<I", len(data)) + data
    return b"\x12" + struct.pack("<I", len(codes)) + b"".join(struct.pack("<H", c) for c in codes)


class Parser:
    def __init__(self, lines):
        self.lines = [l.rstrip("\r\n") for l in lines if l.strip()]
        self.at = 0

    def next_line(self):
        line = self.lines[self.at]
        self.at += 1
        return line

    def value(self, rest):
        rest = rest.strip()
        if rest == "":  # a long text: pieces on the lines below
            pieces = []
            while True:
                piece = self.next_line().strip()
                pieces.append(piece)
                if not piece.endswith("+"):
                    break
            return text(text_codes(" ".join(pieces)))
        if rest.startswith("{"):
            digits = rest[1:]
            while "}" not in digits:
                digits += self.next_line().strip()
            data = bytes.fromhex(digits[:digits.index("}")])
            return b"\x0a" + struct.pack("<I", len(data)) + data
        if rest.startswith("("):
            out = b"\x01"
            item = rest[1:].strip()
            while True:
                closing = item.endswith(")")
                if closing:
                    item = item[:-1]
                if item:
                    out += self.value(item)
                if closing:
                    return out + b"\x00"
                item = self.next_line().strip()
        if rest.startswith("[") and rest.endswith("]"):
            names = [n.strip() for n in rest[1:-1].split(",") if n.strip()]
            return b"\x0b" + b"".join(short(n) for n in names) + b"\x00"
        if rest.startswith("'") or rest.startswith("#"):
            return text(text_codes(rest))
        if re.fullmatch(r"-?\d+", rest):
            return integer(int(rest))
        if rest == "True":
            return b"\x09"
        if rest == "False":
            return b"\x08"
        if rest == "nil":
            return b"\x0d"
        if re.fullmatch(r"[\w.]+", rest):
            return b"\x07" + short(rest)
        raise ValueError("cannot write value %r" % rest)

    def object(self):
        m = HEADER.match(self.next_line())
        if not m:
            raise ValueError("object header expected at line %d" % self.at)
        keyword, name, cls, position = m.groups()
        flags = {"object": 0, "inherited": 1, "inline": 4}[keyword]
        if position is not None:
            flags |= 2
        out = bytes([0xF0 | flags]) if flags else b""
        if position is not None:
            out += integer(int(position))
        out += short(cls) + short(name or "")
        children = b""
        while True:
            line = self.lines[self.at]
            if line.strip() == "end":
                self.at += 1
                break
            if HEADER.match(line):
                children += self.object()[0]
                continue
            m = PROPERTY.match(self.next_line())
            if not m:
                raise ValueError("property expected at line %d" % self.at)
            if children:
                raise ValueError("property after a child object at line %d" % self.at)
            out += short(m.group(1)) + self.value(m.group(2))
        return out + b"\x00" + children + b"\x00", cls


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="latin-1") as f:
        parser = Parser(f.readlines())
    body, root_class = parser.object()
    stream = b"TPF0" + body
    header = b"\xff\x0a\x00" + root_class.upper().encode("latin-1") + b"\x00" + b"\x30\x10"
    with open(sys.argv[2], "wb") as f:
        f.write(header + struct.pack("<I", len(stream)) + stream)


if __name__ == "__main__":
    main()
