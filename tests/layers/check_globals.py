#!/usr/bin/env python3
"""Counts, per source folder, the files that name each mutable global, and holds the counts to a
committed table: a count above the table's fails, naming the global, the folder and both counts;
a count below it passes and is listed, for --write to put into the table.

The globals are the `extern <type> <name>;` declarations of the headers whose type is not const.
A file names a global where its code (include lines, comments, literals and enumerator lists
left out) uses the name as the variable: not as a member (`.name`, `->name`), not qualified by a
class or enumeration (`kind::name`; a namespace qualifier such as `user_::name` counts), not
called (`name(`). The global's own declaration and definition (`<its type> name`) count; a
declaration of another variable of that name (`type name`, `type& name`: a local, a parameter, a
member) hides the global in that file except where a namespace qualifies it. Folders are the
first directory below the source root; files at the root count under ".".

  check_globals.py --sources src --table tests/layers/globals.txt            check
  check_globals.py --sources src --table tests/layers/globals.txt --print    print the table
  check_globals.py --sources src --table tests/layers/globals.txt --write    rewrite the table
"""
import argparse
import pathlib
import re
import sys

EXTENSIONS = (".h", ".cpp", ".c")
# Words after which a name is used, not declared.
KEYWORDS = {"return", "case", "else", "do", "throw", "sizeof", "new", "delete", "co_return", "co_yield",
            "typeid", "decltype", "alignof", "noexcept"}
HEADER = ("# Files in each folder of {sources}/ that name each mutable extern global: global, folder, files.\n"
          "# The folder_globals test fails when a count grows; after counts fell, rewrite with\n"
          "#   python3 tests/layers/check_globals.py --sources {sources} --table {table} --write\n")


# Include lines, comments, raw strings, strings and character literals (a digit separator pair
# such as the 000 of 1'000'000 is taken as one too, which blanks only digits).
LITERALS = re.compile(r"^[ \t]*#[ \t]*include[^\n]*|//[^\n]*|/\*.*?\*/|(?<![\w])R\"([^()\\ ]{0,16})\(.*?\)\1\"|\"(?:\\.|[^\"\\\n])*\"|"
                      r"'(?:\\.|[^'\\\n])+'", re.S | re.M)


# The enumerator lists of enumerations.
ENUM_BODIES = re.compile(r"\benum\b[^{;]*\{[^}]*\}")


def blank(m):
    return re.sub(r"[^\n]", " ", m.group(0))


def code_only(text):
    """The text with include lines, comments, literals and enumerator lists replaced by blanks
    (newlines kept)."""
    return ENUM_BODIES.sub(blank, LITERALS.sub(blank, text))


def find_globals(sources):
    """Name -> type (its last word) of every mutable extern global, and the namespaces the
    sources declare."""
    found, namespaces = {}, set()
    declaration = re.compile(r"^[ \t]*extern[ \t]+(?!\"C\")([^;()=]*?)[ \t]*\b([A-Za-z_]\w*)[ \t]*(\[[^\]]*\])?[ \t]*;",
                             re.M)
    for path in sorted(sources.rglob("*")):
        if path.suffix not in EXTENSIONS or not path.is_file():
            continue
        code = code_only(path.read_text(errors="replace"))
        for n in re.findall(r"\bnamespace\s+([A-Za-z_][\w:]*)", code):
            namespaces.update(n.split("::"))
        if path.suffix != ".h":
            continue
        for m in declaration.finditer(code):
            if re.search(r"\bconst(expr)?\b", m.group(1)):
                continue
            found.setdefault(m.group(2), re.findall(r"[A-Za-z_]\w*", m.group(1))[-1])
    return found, namespaces


CALL_OR_QUALIFIER = re.compile(r"\s*(\(|::)")
MEMBER = re.compile(r"(\.|->)\s*$")
QUALIFIED = re.compile(r"([A-Za-z_]\w*)?\s*::\s*$")
# "type name", "type& name", "type* name" ("a * name" is a product).
DECLARED = re.compile(r"([A-Za-z_]\w*)[&*]*\s+$")


def names(code, name, type_word, namespaces):
    """Whether the code uses `name` as a variable (see the module text). A file that declares a
    variable of that name with another type than the global's (a local, a parameter, a member)
    names the global only where it qualifies it by its namespace."""
    used = shadowed = False
    for m in re.finditer(r"\b" + re.escape(name) + r"\b", code):
        before, after = code[max(0, m.start() - 200):m.start()], code[m.end():m.end() + 8]
        if CALL_OR_QUALIFIER.match(after) or MEMBER.search(before):
            continue
        q = QUALIFIED.search(before)
        if q:
            if q.group(1) is None or q.group(1) in namespaces:
                return True
            continue  # a class's or an enumeration's
        d = DECLARED.search(before)
        if d and d.group(1) == type_word:
            return True  # the global's declaration or definition
        if d and d.group(1) not in KEYWORDS:
            shadowed = True
        else:
            used = True
    return used and not shadowed


def count(sources):
    found, namespaces = find_globals(sources)
    counts = {}
    for path in sorted(sources.rglob("*")):
        if path.suffix not in EXTENSIONS or not path.is_file():
            continue
        rel = path.relative_to(sources)
        folder = rel.parts[0] if len(rel.parts) > 1 else "."
        code = code_only(path.read_text(errors="replace"))
        for name, type_word in found.items():
            if names(code, name, type_word, namespaces):
                counts[(name, folder)] = counts.get((name, folder), 0) + 1
    return found, counts


def read_table(path):
    table = {}
    for line in path.read_text().splitlines():
        fields = line.split()
        if not fields or fields[0].startswith("#"):
            continue
        if len(fields) != 3 or not fields[2].isdigit():
            sys.exit(f"{path}: a line is 'global folder files': {line}")
        table[(fields[0], fields[1])] = int(fields[2])
    return table


def table_text(found, counts, sources, table):
    lines = [HEADER.format(sources=sources.as_posix(), table=table.as_posix())]
    for name in sorted(found):
        for (g, folder), n in sorted(counts.items()):
            if g == name:
                lines.append(f"{g} {folder} {n}\n")
    return "".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sources", required=True, type=pathlib.Path)
    parser.add_argument("--table", required=True, type=pathlib.Path)
    parser.add_argument("--print", action="store_true", help="print the table of the current counts")
    parser.add_argument("--write", action="store_true", help="write the current counts into the table")
    args = parser.parse_args()
    found, counts = count(args.sources)
    if not found:
        sys.exit(f"no mutable extern global declared under {args.sources}")
    text = table_text(found, counts, args.sources, args.table)
    if args.print:
        sys.stdout.write(text)
        return 0
    if args.write:
        args.table.write_text(text)
        print(f"{args.table}: {len(found)} globals, {len(counts)} folder counts")
        return 0
    table = read_table(args.table)
    grown = [(g, f, table.get((g, f), 0), n) for (g, f), n in sorted(counts.items()) if n > table.get((g, f), 0)]
    fell = [(g, f, n, counts.get((g, f), 0)) for (g, f), n in sorted(table.items()) if counts.get((g, f), 0) < n]
    def files(n):
        return f"{n} file names it" if n == 1 else f"{n} files name it"

    for g, f, old, new in fell:
        print(f"{g} in {f}/: {files(new)}, the table has {old} (fell)")
    for g, f, old, new in grown:
        print(f"{g} in {f}/: {files(new)}, the table allows {old}")
    if grown:
        print(f"{len(grown)} count(s) grew: pass the record to the code that uses it instead of naming the global")
        return 1
    print(f"{len(found)} mutable globals, no count above the table"
          + (f"; {len(fell)} count(s) fell: rewrite the table with --write" if fell else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
