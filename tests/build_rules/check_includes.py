#!/usr/bin/env python3
"""The include rules of the sources, checked by reading them.

  check_includes.py SOURCE_DIR

1. No include path names two folders: every #include "X/..." in src/ and sim/
   is a file under src/ (X one of src's folders) or, as "sim/...", under sim/;
   never both, never neither.
2. Each folder of src/ includes only itself and the folders above it in the
   README's Layout table ("Each folder of `src` uses only folders above it"),
   sim/ only from src/session, which starts the simulated bench.

Prints each break with the file, the line and the rule, and ends with 1 when
there is one.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
GENERATED = {"util/version.h"}  # made by the build (util/version.h.in)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}


def layout_order(readme):
    """The src folders of the README's Layout table, top to bottom."""
    text = readme.read_text(encoding="utf-8")
    section = text.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
    return [m.group(1) for m in re.finditer(r"^\| `src/([a-z_]+)`", section, re.M)]


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    src = root / "src"
    order = layout_order(root / "README.md")
    rank = {name: i for i, name in enumerate(order)}
    problems = []

    for folder in (src, root / "sim"):
        for path in sources(folder):
            rel = path.relative_to(root)
            text = path.read_text(encoding="utf-8", errors="replace")
            for m in INCLUDE.finditer(text):
                name = m.group(1)
                if "/" not in name:
                    continue  # beside the including file
                line = text.count("\n", 0, m.start()) + 1
                where = f"{rel}:{line}: #include \"{name}\""
                first = name.split("/", 1)[0]
                under_src = (src / name).is_file() or name in GENERATED
                under_root = first == "sim" and (root / name).is_file()
                if under_src and (root / "sim" / name).is_file():
                    problems.append(f"{where} names both src/{name} and sim/{name}")
                elif not under_src and not under_root:
                    problems.append(f"{where} is neither a file under src/ nor a sim/ path")
                if rel.parts[0] != "src" or len(rel.parts) < 3:
                    continue
                own = rel.parts[1]
                if own not in rank:
                    problems.append(f"{rel}: src/{own} is not in the README's Layout table")
                    continue
                if first == "sim":
                    if own != "session":
                        problems.append(f"{where}: only src/session reaches the simulated bench")
                elif first in rank and rank[first] > rank[own]:
                    problems.append(f"{where}: src/{own} may use only the folders above it in the Layout table, "
                                    f"and src/{first} is below it")
    for problem in sorted(set(problems)):
        print(problem)
    if problems:
        print(f"{len(set(problems))} include rule(s) broken")
        return 1
    print(f"include rules hold for {len(order)} folders: {' < '.join(order)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
