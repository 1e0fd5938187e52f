#!/usr/bin/python3
"""Deck mutation fuzzer for the radide program.

Takes seed decks (every *.inp under examples/ and tests/ of the source tree, plus any file or
directory given with --seeds; tests/fuzz/seeds holds small decks of the verification suite for
the soil models and coupled element families that no other deck uses), applies random mutations as a careless or hostile user would
write them, runs the program on each mutated deck in a scratch directory of its own with a
timeout and a memory cap, and sorts the runs:

  clean exit 0      the run ended with status 0 and its results are sound
  clean error stop  non-zero status with an error message on the screen or in the log
  advancing         timeout, but the status file shows increments still advancing in time, or
                    the message file shows iterations written in its last seconds (a
                    sound run made long by a mutated end time); counts as passed
  crash             ended by a signal, a sanitizer report, or a non-zero status without message
  hang              timeout without progress, or memory cap
  silent success    status 0 on a deck a mutation broke for certain (missing *END STEP,
                    duplicate labels, degenerate elements, elastic constants, model parameters,
                    void ratios, permeabilities or time increments out of range, a data line after a block
                    that has all its data lines), or a deck line that the program reports as
                    read by no keyword, or a NaN/inf in any result, or a collection file that
                    lists a missing or incomplete result file

A mutated deck counts as hanging only after the longer of --timeout and SEED_TIME_FACTOR times
its seed deck's own run time: each seed deck is run once, unmutated, the first time a mutation
of it is due, and its time is kept in <work>-seed-times.json for later runs of the same program,
so that a slow seed never reads as a hang. With --longest, no run lasts longer than that: a
deck cut there before its hang limit counts as advancing (a short run's budget for the decks
of slow seeds, whose hangs only a run without --longest tells).

Each failing deck is minimised (lines removed while the failure stays) and kept with its
command line under <work>/failures/. The summary ends with the line "N passed, M failed"; the
exit status is 1 when anything failed.

Every deck draws its mutations from its own random generator, seeded from the run's seed and
the deck's number, so a run is reproducible whatever the number of parallel jobs:

  fuzz_decks.py --binary build/bin/radide-san --count 200 --seed 17
"""

import argparse
import concurrent.futures
import hashlib
import itertools
import json
import math
import os
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]

# ---------------------------------------------------------------------------- seed decks


def find_seeds(extra):
    """Sorted seed decks: *.inp under examples/ and tests/, then the extra files and directories.

    A deck that includes other files (*INCLUDE) is left out: its scratch directory would lack them.
    """
    paths = []
    for root in [SOURCE_DIR / "examples", SOURCE_DIR / "tests"] + [Path(p) for p in extra]:
        if root.is_file():
            paths.append(root.resolve())
        elif root.is_dir():
            # <job>_internal.inp is the program's own copy of a deck without its comments.
            paths.extend(p.resolve() for p in root.rglob("*.inp")
                         if "failures" not in p.parts and not p.name.endswith("_internal.inp"))
    seeds, seen = [], set()
    for p in sorted(set(paths)):
        data = p.read_bytes()
        if re.search(rb"(?im)^\s*\*\s*include", data) or data in seen:
            continue
        seen.add(data)
        seeds.append((p, data))
    return seeds


# ---------------------------------------------------------------------------- deck structure


def is_keyword(line):
    s = line.lstrip()
    return s.startswith(b"*") and not s.startswith(b"**")


def keyword_of(line):
    """Upper-case keyword without blanks: b'*SOLID SECTION, ELSET=A' -> b'*SOLIDSECTION'."""
    return line.split(b",")[0].replace(b" ", b"").upper().strip()


def blocks(lines):
    """(first, end) line ranges of every keyword block: the keyword line and its data lines."""
    starts = [i for i, l in enumerate(lines) if is_keyword(l)]
    return [(s, starts[k + 1] if k + 1 < len(starts) else len(lines)) for k, s in enumerate(starts)]


def data_lines_of(lines, keyword, first_only=False):
    """Indices of the data lines (not comments) of every block whose keyword starts with `keyword`;
    with `first_only`, only the first data line of each block (the one a fixed-size block reads:
    a later line there is another block's line whose keyword a mutation removed)."""
    out = []
    for b, e in blocks(lines):
        if keyword_of(lines[b]).startswith(keyword):
            data = [i for i in range(b + 1, e) if lines[i].strip() and not lines[i].lstrip().startswith(b"**")]
            out.extend(data[:1] if first_only else data)
    return out


NUMBER = re.compile(rb"[-+]?(\d+\.?\d*|\.\d+)([eEdD][-+]?\d+)?")


def replace_field(line, k, value):
    fields = line.split(b",")
    fields[k] = b" " + value
    return b",".join(fields)


# ---------------------------------------------------------------------------- mutations
#
# A mutation changes `lines` in place and returns a note; with sure=True it marks the deck as
# broken for certain (exit 0 is then a silent success). `keep` collects lines the minimiser
# must not remove.


class Deck:
    def __init__(self, data):
        self.lines = data.split(b"\n")
        self.sure = []  # why the deck must be rejected
        self.keep = []  # mutated lines that carry the break

    def bytes(self):
        return b"\n".join(self.lines)


def m_delete_line(d, r):
    if len(d.lines) < 2:
        return None
    i = r.randrange(len(d.lines))
    del d.lines[i]
    return "delete line %d" % (i + 1)


def m_duplicate_line(d, r):
    i = r.randrange(len(d.lines))
    d.lines.insert(i, d.lines[i])
    return "duplicate line %d" % (i + 1)


def m_swap_lines(d, r):
    if len(d.lines) < 2:
        return None
    i, j = r.randrange(len(d.lines)), r.randrange(len(d.lines))
    d.lines[i], d.lines[j] = d.lines[j], d.lines[i]
    return "swap lines %d and %d" % (i + 1, j + 1)


def m_delete_block(d, r):
    bl = blocks(d.lines)
    if not bl:
        return None
    b, e = r.choice(bl)
    note = "delete block %s" % keyword_of(d.lines[b]).decode("latin-1")
    del d.lines[b:e]
    return note


def m_duplicate_block(d, r):
    bl = blocks(d.lines)
    if not bl:
        return None
    b, e = r.choice(bl)
    d.lines[e:e] = d.lines[b:e]
    return "duplicate block %s" % keyword_of(d.lines[b]).decode("latin-1")


def m_swap_blocks(d, r):
    bl = blocks(d.lines)
    if len(bl) < 2:
        return None
    (b1, e1), (b2, e2) = sorted(r.sample(bl, 2))
    d.lines = d.lines[:b1] + d.lines[b2:e2] + d.lines[e1:b2] + d.lines[b1:e1] + d.lines[e2:]
    return "swap blocks"


def m_truncate(d, r):
    data = d.bytes()
    cut = r.randrange(len(data) + 1)
    d.lines = data[:cut].split(b"\n")
    return "truncate at byte %d" % cut


HOSTILE_NUMBERS = [b"1e308", b"-1e308", b"1e400", b"2147483647", b"2147483648", b"-2147483649",
                   b"99999999999999999999", b"-1", b"-0.5", b"0", b"-0", b"NaN", b"nan", b"inf", b"-Infinity",
                   b"", b" ", b"abc", b"1..2", b"0x10", b"1e", b"--1", b"1,2", b"4.9e-324", b"1d3", b"+",
                   b"1 2", b"*", b"=", b"'"]


def m_number(d, r):
    candidates = [i for i, l in enumerate(d.lines) if not is_keyword(l) and NUMBER.search(l)
                  and not l.lstrip().startswith(b"**")]
    if not candidates:
        return None
    i = r.choice(candidates)
    matches = list(NUMBER.finditer(d.lines[i]))
    m = r.choice(matches)
    value = r.choice(HOSTILE_NUMBERS)
    d.lines[i] = d.lines[i][:m.start()] + value + d.lines[i][m.end():]
    return "number on line %d -> %r" % (i + 1, value)


def m_cut_keyword(d, r):
    kws = [i for i, l in enumerate(d.lines) if is_keyword(l) and len(l) > 2]
    if not kws:
        return None
    i = r.choice(kws)
    d.lines[i] = d.lines[i][:r.randrange(1, len(d.lines[i]))]
    return "cut keyword line %d" % (i + 1)


def m_bytes(d, r):
    i = r.randrange(len(d.lines))
    junk = r.choice([b"\x00", b"\xc3\xa9", b"\xff\xfe", b"\xef\xbb\xbf", b"\x1b[2J", b"\t", b"\x7f", b"\xe2\x80\xaf",
                     b"\x00\x00\x00\x00"])
    p = r.randrange(len(d.lines[i]) + 1)
    d.lines[i] = d.lines[i][:p] + junk + d.lines[i][p:]
    return "bytes %r on line %d" % (junk, i + 1)


def m_long_line(d, r):
    i = r.randrange(len(d.lines))
    kind = r.randrange(3)
    if kind == 0:
        d.lines[i] = d.lines[i] + b" " * r.choice([300, 5000, 100000])
    elif kind == 1:
        d.lines[i] = d.lines[i] + b", 1.0" * r.choice([100, 10000])
    else:
        d.lines[i] = d.lines[i] + b"X" * r.choice([256, 4096, 200000])
    return "long line %d" % (i + 1)


def m_crlf(d, r):
    if r.random() < 0.5:
        d.lines = [l + b"\r" for l in d.lines]
        return "CR line ends"
    i = r.randrange(len(d.lines))
    d.lines[i] = d.lines[i] + b"\r"
    return "CR on line %d" % (i + 1)


def m_missing_end_step(d, r):
    ends = [i for i, l in enumerate(d.lines) if is_keyword(l) and keyword_of(l) == b"*ENDSTEP"]
    if not ends:
        return None
    i = r.choice(ends)
    del d.lines[i]
    # Broken for certain when the last *STEP or *END STEP line before it is a *STEP line and no
    # *END STEP follows before the next *STEP (an earlier duplication may have left a copy).
    marks = (b"*STEP", b"*ENDSTEP")
    before = [keyword_of(l) for l in d.lines[:i] if is_keyword(l) and keyword_of(l) in marks]
    after = [keyword_of(l) for l in d.lines[i:] if is_keyword(l) and keyword_of(l) in marks]
    if before and before[-1] == b"*STEP" and not (after and after[0] == b"*ENDSTEP"):
        d.sure.append("missing *END STEP")
    return "delete *END STEP on line %d" % (i + 1)


def m_empty_set(d, r):
    sets = [(b, e) for b, e in blocks(d.lines) if keyword_of(d.lines[b]) in (b"*NSET", b"*ELSET")]
    if not sets:
        return None
    b, e = r.choice(sets)
    del d.lines[b + 1:e]
    return "empty set %s" % d.lines[b].decode("latin-1")


def label_lines(d, keyword):
    return [i for i in data_lines_of(d.lines, keyword) if NUMBER.match(d.lines[i].strip())]


def m_duplicate_label(d, r):
    kind = r.choice([b"*NODE", b"*ELEMENT"])
    lines = label_lines(d, kind)
    if len(lines) < 2:
        return None
    i, j = r.sample(lines, 2)
    label = d.lines[i].split(b",")[0]
    new = label + b"," + b",".join(d.lines[j].split(b",")[1:])
    if new.split(b",")[1:] == d.lines[i].split(b",")[1:]:
        return None
    d.lines.insert(j + 1, new)
    d.sure.append("duplicate %s label" % kind.decode())
    d.keep.append(new)
    return "duplicate %s label %s" % (kind.decode(), label.strip().decode("latin-1"))


def m_degenerate_element(d, r):
    lines = label_lines(d, b"*ELEMENT")
    if not lines:
        return None
    i = r.choice(lines)
    fields = d.lines[i].split(b",")
    if len(fields) < 4 or fields[-1].strip() == b"":
        return None
    if r.random() < 0.5:
        # One node twice: a collapsed edge or face, which some elements survive (a hexahedron
        # with a collapsed edge is a usable wedge), so the deck is not broken for certain.
        a, b = r.sample(range(1, len(fields)), 2)
        if fields[a].strip() == fields[b].strip():
            return None
        fields[b] = fields[a]
        d.lines[i] = b",".join(fields)
        return "element line %d repeats a node" % (i + 1)
    # Every node the same: no volume at all. The program evaluates elements in its steps, so
    # a deck without steps (a mesh only) is not broken for certain.
    fields[2:] = [fields[1]] * (len(fields) - 2)
    d.lines[i] = b",".join(fields)
    if any(l.lstrip().upper().startswith(b"*STEP") for l in d.lines):
        d.sure.append("element without volume")
    d.keep.append(d.lines[i])
    return "element line %d has one node only" % (i + 1)


def m_elastic(d, r):
    """E <= 0, nu >= 0.5 or nu <= -1 on a linear-elastic material line, or a negative density."""
    choice = r.randrange(3)
    if choice < 2:
        lines = data_lines_of(d.lines, b"*MECHANICAL=LINEAR_ELASTICITY", first_only=True)
        if not lines:
            return None
        i = r.choice(lines)
        if choice == 0:
            value = r.choice([b"0.0", b"-1.0E4", b"-0.0"])
            d.lines[i] = replace_field(d.lines[i], 0, value)
        else:
            value = r.choice([b"0.5", b"0.7", b"-1.0", b"-3.0"])
            if len(d.lines[i].split(b",")) < 2:
                return None
            d.lines[i] = replace_field(d.lines[i], 1, value)
    else:
        lines = data_lines_of(d.lines, b"*DENSITY", first_only=True)
        if not lines:
            return None
        i = r.choice(lines)
        value = r.choice([b"-2.0", b"-1e-3"])
        d.lines[i] = replace_field(d.lines[i], 0, value)
    d.sure.append("elastic constant out of range")
    d.keep.append(d.lines[i])
    return "material line %d -> %r" % (i + 1, value)


def m_time_line(d, r):
    """dt_min or dt_max <= 0 on the time line of *STATIC, *TRANSIENT or *DYNAMIC."""
    lines = []
    for b, e in blocks(d.lines):
        if keyword_of(d.lines[b]) in (b"*STATIC", b"*TRANSIENT", b"*DYNAMIC") and b + 1 < e:
            if len(d.lines[b + 1].split(b",")) == 4:
                lines.append(b + 1)
    if not lines:
        return None
    i = r.choice(lines)
    k = r.choice([2, 3])
    value = r.choice([b"0.0", b"-0.1", b"0"])
    d.lines[i] = replace_field(d.lines[i], k, value)
    d.sure.append("time increment bound <= 0")
    d.keep.append(d.lines[i])
    return "time line %d field %d -> %r" % (i + 1, k + 1, value)


def m_generate(d, r):
    """A node or element set generated over a hostile range."""
    kind = r.choice([b"NSET", b"ELSET"])
    ranges = [b"-2147483647, 2147483647, 2147483647", b"1, 2147483647, 1", b"-2147483648, 2147483647, 1",
              b"2147483647, -2147483648, -1", b"1, 10, 0", b"10, 1, 1", b"1, 1, 1", b"1, 3", b"1, 2, 3, 4",
              b"a, b, c", b"2147483646, 2147483647, 5"]
    where = [i for i, l in enumerate(d.lines) if is_keyword(l) and keyword_of(l) in (b"*STEP", b"*SOLIDSECTION")]
    i = where[0] if where else len(d.lines)
    d.lines[i:i] = [b"*" + kind + b", " + kind + b"=FUZZ, GENERATE", r.choice(ranges)]
    return "generated set %s" % d.lines[i + 1].decode()


# Keywords whose blocks take a fixed number of data lines: a data line more after such a block
# is read by no keyword. Only the keywords that stand outside a step are listed (inside a step
# every line must be a keyword or a keyword's line anyway).
FIXED_DATA_LINES = {b"*SOLIDSECTION": 0, b"*ENDSTEP": 0, b"*DENSITY": 1, b"*BULKMODULUS": 1,
                    b"*DYNAMICVISCOSITY": 1}
STRAY_LINES = [b" 1.8", b" 9, 2., 2., 2.", b" 1, 1, 1", b" 0.", b" 1, 0., 0."]


def m_stray_line(d, r):
    """A data line between two blocks: a copy of one of the deck's own numeric lines or a small
    record. Broken for certain after a block that takes a fixed number of data lines and has
    them all: no keyword reads the line then."""
    spots = [i for i, l in enumerate(d.lines) if is_keyword(l)] + [len(d.lines)]
    i = r.choice(spots)
    numeric = [l for l in d.lines if not is_keyword(l) and NUMBER.match(l.strip()) and len(l) < 200]
    line = r.choice(numeric) if numeric and r.random() < 0.5 else r.choice(STRAY_LINES)
    before = [b for b in blocks(d.lines) if b[1] <= i]
    d.lines.insert(i, line)
    if before and not any(is_keyword(l) and keyword_of(l) == b"*ENDINPUT" for l in d.lines[:i]):
        b, e = before[-1]
        data = [k for k in range(b + 1, e) if d.lines[k].strip() and not d.lines[k].lstrip().startswith(b"**")]
        fixed = FIXED_DATA_LINES.get(keyword_of(d.lines[b]))
        if fixed is not None and len(data) == fixed:
            d.sure.append("a data line after the %s block" % keyword_of(d.lines[b]).decode("latin-1"))
            d.keep.append(line)
    return "stray data line %r at line %d" % (line, i + 1)


def model_ranges():
    """{model keyword: [(parameter number, valid range text)]} from the parameter tables of
    docs/materials.md, whose "Valid range" column the program writes from the ranges it checks."""
    ranges, model = {}, None
    for line in (SOURCE_DIR / "docs" / "materials.md").read_text(encoding="utf-8").splitlines():
        if line.startswith("## "):
            model = line[3:].strip()
        elif model and re.match(r"\| \d+ \|", line):
            cells = [c.strip() for c in line.strip("|").split("|")]
            if len(cells) == 6:
                ranges.setdefault(model, []).append((int(cells[0]), cells[4]))
    return ranges


MODEL_RANGES = None


def outside_values(text):
    """Values the range `text` refuses ("> 0", ">= 0", "0 to < 0.5", "> -π/2 to < π/2", "0 or 1");
    none for a range that is any value, not used, or bounded by another parameter."""
    def number(t):
        t = t.strip().replace("π/2", "1.5707963267948966")
        try:
            return float(t)
        except ValueError:
            return None
    m = re.fullmatch(r"(>=|>) (.+)", text)
    if m and " to " not in text:
        a = number(m.group(2))
        return [] if a is None else ([a - 1.0 - abs(a)] if m.group(1) == ">=" else [a, a - 1.0 - abs(a)])
    m = re.fullmatch(r"(> )?(.+?) to (< )?(.+)", text)
    if m:
        a, b = number(m.group(2)), number(m.group(4))
        if a is None or b is None:
            return []
        return [a if m.group(1) else a - 1.0 - abs(a), b if m.group(3) else b + 1.0 + abs(b)]
    choices = [number(c) for c in re.split(r", | or ", text)]
    if len(choices) > 1 and None not in choices:
        return [max(choices) + 1.0, min(choices) + 0.5]
    return []


def m_parameter_out_of_range(d, r):
    """A constant of a *MECHANICAL model outside the valid range the material reference states
    for it (a parameter switched on by another one, the phantom Poisson's ratio of HYPO-ISA, is
    left out)."""
    global MODEL_RANGES
    if MODEL_RANGES is None:
        MODEL_RANGES = model_ranges()
    candidates = []
    for b, e in blocks(d.lines):
        k = keyword_of(d.lines[b])
        if not k.startswith(b"*MECHANICAL="):
            continue
        model = k.split(b"=", 1)[1].decode("latin-1")
        # (line, field) of every value of the block, in deck order
        fields = [(i, f) for i in range(b + 1, e)
                  if d.lines[i].strip() and not d.lines[i].lstrip().startswith(b"**")
                  for f, v in enumerate(d.lines[i].split(b",")) if v.strip()]
        for number, text in MODEL_RANGES.get(model, []):
            if number <= len(fields) and not (model == "HYPO-ISA" and number == 18):
                for v in outside_values(text):
                    candidates.append((fields[number - 1], model, number, text, v))
    if not candidates:
        return None
    (i, f), model, number, text, v = r.choice(candidates)
    d.lines[i] = replace_field(d.lines[i], f, repr(v).encode())
    d.sure.append("%s parameter %d outside %s" % (model, number, text))
    d.keep.append(d.lines[i])
    return "%s parameter %d on line %d -> %r" % (model, number, i + 1, v)


def m_out_of_range(d, r):
    """A value outside its physical range: an initial void ratio <= 0 or a negative permeability."""
    if r.random() < 0.5:
        lines = [i for b, e in blocks(d.lines)
                 if d.lines[b].replace(b" ", b"").upper().startswith(b"*INITIALCONDITIONS,TYPE=VOIDRATIO")
                 for i in range(b + 1, e) if d.lines[i].strip() and not d.lines[i].lstrip().startswith(b"**")]
        field, values, what = 1, [b"0.0", b"-0.5", b"-1e-3"], "void ratio"
    else:
        lines = data_lines_of(d.lines, b"*PERMEABILITY", first_only=True)
        field, values, what = 0, [b"-1e-6", b"-1.0"], "permeability"
    lines = [i for i in lines if len(d.lines[i].split(b",")) > field]
    if not lines:
        return None
    i = r.choice(lines)
    value = r.choice(values)
    d.lines[i] = replace_field(d.lines[i], field, value)
    d.sure.append("%s out of range" % what)
    d.keep.append(d.lines[i])
    return "%s on line %d -> %r" % (what, i + 1, value)


SURE_MUTATIONS = None  # set below, once the functions exist

MUTATIONS = [
    (m_delete_line, 3), (m_duplicate_line, 2), (m_swap_lines, 2), (m_delete_block, 2), (m_duplicate_block, 2),
    (m_swap_blocks, 2), (m_truncate, 2), (m_number, 6), (m_cut_keyword, 2), (m_bytes, 2), (m_long_line, 1),
    (m_crlf, 1), (m_missing_end_step, 1), (m_empty_set, 1), (m_duplicate_label, 1), (m_degenerate_element, 1),
    (m_elastic, 1), (m_time_line, 1), (m_generate, 1), (m_stray_line, 2), (m_out_of_range, 1),
    (m_parameter_out_of_range, 1),
]


SURE_MUTATIONS = {m_missing_end_step, m_duplicate_label, m_degenerate_element, m_elastic, m_time_line, m_stray_line,
                  m_out_of_range, m_parameter_out_of_range}


def hostile_arguments(r, index):
    """Command-line values a careless user might give: ncpus and out=."""
    ncpus = "ncpus=1"
    out = "out=job"
    if r.random() < 0.1:
        ncpus = "ncpus=" + r.choice(["0", "-1", "abc", "", "99999999999", "1e3", "1,2", "nan", "2", "1.5",
                                      "100000", "2147483647", " 1"])
    if r.random() < 0.1:
        out = "out=" + r.choice(["", "../up%d" % index, "sub/dir/job", "job/", ".", "..", "-", "job with blanks",
                                 "x" * 300, "./job", "job.inp", "inp=job", "abs"])
    return [ncpus, out]


def make_case(seeds, seed, index):
    r = random.Random("%s-%d" % (seed, index))
    path, data = seeds[r.randrange(len(seeds))]
    d = Deck(data)
    notes, tags = [], []
    chosen = []
    for _ in range(r.choice([1, 1, 1, 2, 2, 3])):
        chosen.append(r.choices([m for m, _ in MUTATIONS], weights=[w for _, w in MUTATIONS])[0])
    # The mutations that break a deck for certain come last, so that no later one (a truncation,
    # say) takes the break out again.
    chosen.sort(key=lambda fn: fn in SURE_MUTATIONS)
    for first in chosen:
        fn = first
        for _attempt in range(10):
            if not d.lines:
                d.lines = [b""]
            note = fn(d, r)
            if note:
                notes.append(note)
                tags.append(fn.__name__[2:])
                break
            fn = r.choices([m for m, _ in MUTATIONS], weights=[w for _, w in MUTATIONS])[0]
            if first in SURE_MUTATIONS and fn not in SURE_MUTATIONS:
                break
    args = hostile_arguments(r, index)
    if args != ["ncpus=1", "out=job"]:
        tags.append("arguments")
    return {"index": index, "tags": tags, "seed_deck": str(path), "seed_data": data, "deck": d.bytes(), "notes": notes,
            "sure": d.sure, "keep": d.keep, "args": args}


# ---------------------------------------------------------------------------- running one deck

SANITIZER = re.compile(rb"ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer|UndefinedBehaviorSanitizer|"
                       rb"AddressSanitizer:DEADLYSIGNAL|terminate called|Segmentation fault")
MEMORY_CAP = re.compile(rb"hard rss limit exhausted|allocation-size-too-big|out of memory|rss_limit|"
                        rb"std::bad_alloc|requested allocation size")
FILE_CAP = 512 * 1024 * 1024
NONFINITE = re.compile(rb"(?i)(?<![A-Za-z_])[-+]?(nan|inf|infinity)(?![A-Za-z_])")
# The program's report of a deck line that no keyword read (the first line of its log block).
UNREAD_LINE = re.compile(rb"-> WARNING:\n   (No keyword reads[^\n]*)")


def sanitizer_binary(binary):
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def run_deck(binary, asan, case, directory, timeout, memory_mb):
    """Runs one deck in `directory` (made anew); returns (category, reason)."""
    shutil.rmtree(directory, ignore_errors=True)
    run_dir = directory / "run"
    run_dir.mkdir(parents=True)
    (run_dir / "job.inp").write_bytes(case["deck"])
    args = []
    for a in ["inp=job"] + case["args"]:
        args.append(a.replace("out=abs", "out=" + str(directory / "absent" / "job")))
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "detect_leaks=0:hard_rss_limit_mb=%d:allocator_may_return_null=0" % memory_mb
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    env["OMP_NUM_THREADS"] = "1"
    env["OPENBLAS_NUM_THREADS"] = "1"
    env["OMP_WAIT_POLICY"] = "PASSIVE"  # as the program sets it: no second start

    def limit():  # runs in the child between fork and exec: no imports, no locks
        if not asan:  # the sanitizer reserves far more address space than it uses
            # Address space, not memory: thread stacks and malloc arenas reserve more than they use.
            cap = 4 * memory_mb * 1024 * 1024
            resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
        # No run writes half a gigabyte: a runaway writer ends with SIGXFSZ.
        resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_CAP, FILE_CAP))

    start = time.monotonic()
    proc = subprocess.Popen([str(binary)] + args, cwd=run_dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env=env, preexec_fn=limit, start_new_session=True)
    try:
        screen, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        advancing = still_advancing(run_dir)
        if advancing:
            return "slow", advancing
        return "hang", "no end after %g s" % timeout
    elapsed = time.monotonic() - start
    (directory / "screen.txt").write_bytes(screen)
    status = proc.returncode
    if MEMORY_CAP.search(screen):
        return "hang", "memory cap of %d MB" % memory_mb
    if status < 0:
        return "crash", "signal %d" % -status
    m = SANITIZER.search(screen)
    if m:
        return "crash", m.group(0).decode("latin-1")
    logs = b"".join(p.read_bytes() for p in directory.rglob("*.log") if p.is_file())
    if status != 0:
        if b"ERROR" in logs or b"ERROR" in screen or b"Data file not found" in screen:
            return "error", "status %d" % status
        return "crash", "status %d without message" % status
    unread = UNREAD_LINE.search(logs)
    if unread:
        return "silent", "exit 0 although a line went unread: " + unread.group(1).decode("latin-1")
    problem = check_results(directory)
    if problem:
        return "silent", problem
    if case["sure"]:
        return "silent", "exit 0 although " + "; ".join(case["sure"])
    return "ok", "%.1f s" % elapsed


# An increment row of the status file; a row of an increment taken back ends with "<- cutback !".
STA_LINE = re.compile(rb"^\s*(\d+)\s+(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s*(?:<- cutback !)?\s*$", re.M)


def still_advancing(run_dir):
    """A note when the status file shows increments that still advance in time (a long but sound
    run, such as a mutated end time of 1000 with increments of 1), else None."""
    rows = []
    for sta in run_dir.rglob("*.sta"):
        for m in STA_LINE.finditer(sta.read_bytes()):
            try:
                rows.append((float(m.group(4)), float(m.group(5))))
            except ValueError:
                pass
    if len(rows) >= 2:
        (t1, _), (t2, dt) = rows[-2], rows[-1]
        if t2 > t1 and dt > 0.0 and math.isfinite(t2):
            return "still advancing at the timeout (total time %g)" % t2
    # Equilibrium iterations still being reported (a run cutting back towards its smallest time
    # increment ends by itself, with a stop at the latest there).
    iterations = [m for m in run_dir.rglob("*.msg") if m.stat().st_size > 0]
    if rows and iterations and time.time() - max(m.stat().st_mtime for m in iterations) < 5.0:
        return "still iterating at the timeout (increment of %g)" % rows[-1][1]
    return None


def check_results(directory):
    """A reason when a result of a successful run is unsound, else None."""
    for sta in directory.rglob("*.sta"):
        # A model's or element's error file records the failed attempt that the run then cut
        # back (its message often names the NaN it met): not a result.
        if sta.name.startswith("ERROR_"):
            continue
        text = sta.read_bytes()
        if NONFINITE.search(text):
            return "NaN/inf in " + sta.name
    for pvd in directory.rglob("*.pvd"):
        text = pvd.read_bytes()
        if not text.rstrip().endswith(b"</VTKFile>"):
            return "incomplete collection file " + pvd.name
        for m in re.finditer(rb'<DataSet timestep="([^"]*)"[^>]*file="([^"]*)"', text):
            if NONFINITE.search(m.group(1)):
                return "NaN/inf time in " + pvd.name
            listed = pvd.parent / m.group(2).decode("latin-1")
            if not listed.is_file():
                return "%s lists the missing file %s" % (pvd.name, m.group(2).decode("latin-1"))
    for vtu in directory.rglob("*.vtu"):
        problem = check_vtu(vtu.read_bytes())
        if problem:
            return "%s: %s" % (vtu.name, problem)
    return None


def check_vtu(data):
    if not data.rstrip().endswith(b"</VTKFile>"):
        return "incomplete file"
    head, sep, tail = data.partition(b'<AppendedData encoding="raw">')
    if NONFINITE.search(head):
        return "NaN/inf in a text array"
    if not sep:
        return None
    start = tail.find(b"_")
    if start < 0:
        return "appended block without its marker"
    block = tail[start + 1:]
    header64 = b'header_type="UInt64"' in head
    for m in re.finditer(rb"<DataArray([^>]*)>", head):
        attrs = m.group(1)
        t = re.search(rb'type="(\w+)"', attrs)
        o = re.search(rb'offset="(\d+)"', attrs)
        if not t or not o or b'format="appended"' not in attrs:
            continue
        offset = int(o.group(1))
        hsize = 8 if header64 else 4
        if offset + hsize > len(block):
            return "offset past the appended block"
        (nbytes,) = struct.unpack_from("<Q" if header64 else "<I", block, offset)
        values = block[offset + hsize:offset + hsize + nbytes]
        if len(values) != nbytes:
            return "truncated appended array"
        kind = t.group(1)
        if kind in (b"Float64", b"Float32"):
            fmt = "<%d%s" % (nbytes // (8 if kind == b"Float64" else 4), "d" if kind == b"Float64" else "f")
            if not all(math.isfinite(v) for v in struct.unpack(fmt, values[:struct.calcsize(fmt)])):
                return "NaN/inf in a binary array"
    return None


# ---------------------------------------------------------------------------- seed run times

# A mutated deck may run this many times as long as its seed deck before it counts as a hang.
SEED_TIME_FACTOR = 4.0


class SeedTimes:
    """Run time of every seed deck, unmutated, measured once per seed and program and kept in a
    file for later runs (keyed by the deck's content and the program's size and time)."""

    def __init__(self, binary, asan, work, memory_mb, limit):
        self.binary, self.asan, self.work, self.memory_mb, self.limit = binary, asan, work, memory_mb, limit
        self.file = work.parent / (work.name + "-seed-times.json")
        st = binary.stat()
        self.program = "%s:%d:%d" % (binary, st.st_size, int(st.st_mtime))
        self.lock = threading.Lock()
        self.locks = {}
        try:
            saved = json.loads(self.file.read_text())
            self.times = saved["times"] if saved.get("program") == self.program else {}
        except (OSError, ValueError, KeyError, TypeError):
            self.times = {}

    def seconds(self, data):
        key = hashlib.sha256(data).hexdigest()
        with self.lock:
            if key in self.times:
                return self.times[key]
            lock = self.locks.setdefault(key, threading.Lock())
        with lock:  # one measurement per seed; the other decks of that seed wait for it
            with self.lock:
                if key in self.times:
                    return self.times[key]
            case = {"deck": data, "args": ["ncpus=1", "out=job"], "sure": []}
            started = time.monotonic()
            run_deck(self.binary, self.asan, case, self.work / "seed-times" / key[:16], self.limit, self.memory_mb)
            elapsed = time.monotonic() - started
            shutil.rmtree(self.work / "seed-times" / key[:16], ignore_errors=True)
            with self.lock:
                self.times[key] = elapsed
                try:
                    self.file.write_text(json.dumps({"program": self.program, "times": self.times}, indent=0))
                except OSError:
                    pass
            return elapsed

    def timeout(self, data, base):
        return max(base, SEED_TIME_FACTOR * self.seconds(data))


# ---------------------------------------------------------------------------- minimising


def minimise(binary, asan, case, category, directory, timeout, memory_mb, budget):
    """Removes chunks of lines while the run stays in `category` and the lines that carry the
    break stay; at most `budget` runs."""
    lines = case["deck"].split(b"\n")
    keep = case["keep"]
    runs = 0

    def still_fails(candidate):
        nonlocal runs
        runs += 1
        data = b"\n".join(candidate)
        if any(k not in data for k in keep):
            return False
        trial = dict(case, deck=data)
        got, _ = run_deck(binary, asan, trial, directory, min(timeout, 30 if category != "hang" else timeout),
                          memory_mb)
        return got == category

    chunk = max(1, len(lines) // 2)
    while chunk >= 1 and runs < budget:
        i = 0
        removed = False
        while i < len(lines) and runs < budget:
            candidate = lines[:i] + lines[i + chunk:]
            if candidate and still_fails(candidate):
                lines = candidate
                removed = True
            else:
                i += chunk
        if not removed:
            chunk //= 2
    return b"\n".join(lines)


# ---------------------------------------------------------------------------- the run

CATEGORY_TITLES = [("ok", "clean exit 0"), ("error", "clean error stop"),
                   ("slow", "advancing at timeout"), ("crash", "crash"), ("hang", "hang"),
                   ("silent", "silent success")]
PASSING = ("ok", "error", "slow")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--binary", required=True, help="the radide program (the sanitizer build)")
    p.add_argument("--count", type=int, default=200, help="number of mutated decks")
    p.add_argument("--minutes", type=float, default=None,
                   help="run decks until this many minutes have passed (--count is then only an upper bound)")
    p.add_argument("--seed", default=None, help="seed of the run (default: a new one, printed)")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="decks run at the same time")
    p.add_argument("--timeout", type=float, default=60.0, help="seconds before a run counts as a hang")
    p.add_argument("--longest", type=float, default=None,
                   help="seconds after which any run ends; cut before its hang limit, it counts as advancing")
    p.add_argument("--memory", type=int, default=2048, help="memory cap of one run in MB")
    p.add_argument("--work", default="fuzz-work", help="scratch directory (made anew)")
    p.add_argument("--seeds", nargs="*", default=[], help="more seed decks or directories of decks")
    p.add_argument("--minimise-runs", type=int, default=150, help="runs spent minimising one failure (0: none)")
    p.add_argument("--keep", action="store_true", help="keep the scratch directories of passing decks")
    o = p.parse_args()

    binary = Path(o.binary).resolve()
    if not binary.is_file():
        sys.exit("no program at %s" % binary)
    seed = o.seed if o.seed is not None else str(random.SystemRandom().randrange(10**9))
    seeds = find_seeds(o.seeds)
    if not seeds:
        sys.exit("no seed decks found")
    work = Path(o.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    (work / "failures").mkdir(parents=True)
    asan = sanitizer_binary(binary)
    jobs = max(1, min(o.jobs, os.cpu_count() or 1))
    count = o.count if o.minutes is None or "--count" in sys.argv else 10**9
    print("fuzz_decks: %s, seed %s, %d seed decks, %d jobs, timeout %g s, %s" %
          ("%d decks" % count if o.minutes is None else "%g minutes" % o.minutes, seed, len(seeds), jobs, o.timeout,
           binary), flush=True)
    for path, _ in seeds:
        print("  seed deck " + os.path.relpath(path, SOURCE_DIR))

    # A seed deck that runs longer than this is measured no further (its decks get 10 times --timeout).
    seed_limit = 10 * o.timeout / SEED_TIME_FACTOR
    if o.longest is not None:
        seed_limit = min(seed_limit, o.longest)
    seed_times = SeedTimes(binary, asan, work, o.memory, seed_limit)

    def one(index):
        case = make_case(seeds, seed, index)
        directory = work / ("%05d" % index)
        case["timeout"] = seed_times.timeout(case["seed_data"], o.timeout)
        if o.longest is not None and o.longest < case["timeout"]:
            case["timeout"] = o.longest
            category, reason = run_deck(binary, asan, case, directory, case["timeout"], o.memory)
            if category == "hang" and reason.startswith("no end after"):
                category, reason = "slow", "cut at --longest %g s before its hang limit" % o.longest
        else:
            category, reason = run_deck(binary, asan, case, directory, case["timeout"], o.memory)
        if category in PASSING and not o.keep:
            shutil.rmtree(directory, ignore_errors=True)
        return case, category, reason

    counts = {c: 0 for c, _ in CATEGORY_TITLES}
    by_mutation = {}
    failures = []
    started = time.monotonic()
    deadline = None if o.minutes is None else started + 60.0 * o.minutes

    def indices():
        i = 0
        while i < count and (deadline is None or time.monotonic() < deadline):
            yield i
            i += 1

    def results(pool):
        # Keeps a few decks per job in flight, so that a time limit stops the run promptly.
        it = indices()
        pending = {pool.submit(one, i) for i in itertools.islice(it, 2 * jobs)}
        while pending:
            done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for f in done:
                yield f.result()
                nxt = next(it, None)
                if nxt is not None:
                    pending.add(pool.submit(one, nxt))

    ran = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for case, category, reason in results(pool):
            ran += 1
            counts[category] += 1
            for name in sorted(set(case["tags"])) or ["(none)"]:
                by_mutation.setdefault(name, {c: 0 for c, _ in CATEGORY_TITLES})[category] += 1
            if category not in PASSING:
                failures.append((case, category, reason))
                print("FAIL %05d %s: %s [%s; %s]" % (case["index"], category, reason, "; ".join(case["notes"]),
                                                     " ".join(case["args"])), flush=True)

    for case, category, reason in failures:
        target = work / "failures" / ("%05d-%s" % (case["index"], category))
        target.mkdir(parents=True, exist_ok=True)
        (target / "job.inp").write_bytes(case["deck"])
        if o.minimise_runs > 0:
            small = minimise(binary, asan, case, category, work / "minimise", case["timeout"], o.memory,
                             o.minimise_runs)
            (target / "minimised.inp").write_bytes(small)
        (target / "README").write_text("seed deck: %s\nmutations: %s\narguments: inp=job %s\nresult: %s: %s\n" %
                                       (case["seed_deck"], "; ".join(case["notes"]), " ".join(case["args"]),
                                        category, reason))
    shutil.rmtree(work / "minimise", ignore_errors=True)

    print()
    failures.sort(key=lambda f: f[0]["index"])
    print("Summary of %d mutated decks (seed %s, %.0f s):" % (ran, seed, time.monotonic() - started))
    for c, title in CATEGORY_TITLES:
        print("  %-21s %6d" % (title, counts[c]))
    print("By mutation (" + " / ".join(t for _, t in CATEGORY_TITLES) + "):")
    for name in sorted(by_mutation):
        row = by_mutation[name]
        print("  %-18s %s" % (name, " / ".join(str(row[c]) for c, _ in CATEGORY_TITLES)))
    if failures:
        print("Failures kept (deck, minimised deck, arguments) under " + str(work / "failures"))
    passed = sum(counts[c] for c in PASSING)
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
