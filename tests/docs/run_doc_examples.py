#!/usr/bin/env python3
"""Runs the examples of one document and compares what they print.

An example is a fenced ```console block of a Markdown file, or an .EX/.EE
block of a man page: lines starting with "$ " are commands (a line ending in
a backslash goes on in the next), the lines after a command are what it
prints, standard output and standard error together.  A block whose fence
line is preceded by the line "<!-- not run: REASON -->" (in a man page, the
comment '.\\" not run: REASON' before .EX) is listed with its reason and not
run; every other example is run.

In the expected text, a line "..." stands for any number of lines, and "..."
inside a line for any text.  The commands of one block run one after the
other with bash in one fresh folder that holds the project's examples/, with
the build's programs first on PATH, HOME and the data folder inside it, and
LANG=C.  That folder's path is written /home/me in the output.

    run_doc_examples.py --bin BUILD/bin --source SOURCE_DIR DOCUMENT
exits 0 when every example printed what the document says, 1 otherwise.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HOME_SHOWN = "/home/me"
TIMEOUT_S = 120


class Example:
    def __init__(self, line, text, skip_reason=None):
        self.line = line  # where the block starts in the document
        self.text = text  # the block's lines
        self.skip_reason = skip_reason

    def steps(self):
        """[(command, expected lines)] in order."""
        steps = []
        pending = None
        for line in self.text:
            if pending is not None and pending.endswith("\\"):
                pending = pending + "\n" + line
                steps[-1] = (pending, [])
                continue
            if line.startswith("$ "):
                pending = line[2:]
                steps.append((pending, []))
            elif steps:
                steps[-1][1].append(line)
                pending = None
        return steps


def markdown_examples(lines):
    examples = []
    i = 0
    while i < len(lines):
        if lines[i].rstrip() == "```console":
            reason = None
            if i > 0:
                m = re.match(r"\s*<!-- not run: (.*) -->\s*$", lines[i - 1])
                if m:
                    reason = m.group(1)
            start = i + 1
            j = start
            while j < len(lines) and lines[j].rstrip() != "```":
                j += 1
            examples.append(Example(start, [l.rstrip("\n") for l in lines[start:j]], reason))
            i = j
        i += 1
    return examples


def unroff(line):
    """The text a man page line shows (the escapes examples use)."""
    line = line.replace("\\-", "-").replace("\\(dq", '"').replace("\\e", "\\")
    line = line.replace("\\(aq", "'").replace("\\&", "").replace("\\ ", " ")
    return re.sub(r"\\f[BIRP]", "", line)


def man_examples(lines):
    examples = []
    i = 0
    while i < len(lines):
        if lines[i].rstrip() == ".EX":
            reason = None
            if i > 0:
                m = re.match(r'\.\\" not run: (.*)$', lines[i - 1].rstrip())
                if m:
                    reason = m.group(1)
            start = i + 1
            j = start
            while j < len(lines) and lines[j].rstrip() != ".EE":
                j += 1
            examples.append(Example(start, [unroff(l.rstrip("\n")) for l in lines[start:j]], reason))
            i = j
        i += 1
    return examples


def line_matches(expected, actual):
    if "..." not in expected:
        return expected == actual
    pattern = ".*".join(re.escape(part) for part in expected.split("..."))
    return re.fullmatch(pattern, actual) is not None


def lines_match(expected, actual):
    """Expected lines against actual ones; a line "..." takes any number."""
    memo = {}

    def match(i, j):
        if (i, j) in memo:
            return memo[(i, j)]
        if i == len(expected):
            result = j == len(actual)
        elif expected[i] == "...":
            result = any(match(i + 1, k) for k in range(j, len(actual) + 1))
        else:
            result = j < len(actual) and line_matches(expected[i], actual[j]) and match(i + 1, j + 1)
        memo[(i, j)] = result
        return result

    return match(0, 0)


def run_example(example, bin_dir, source_dir):
    folder = tempfile.mkdtemp(prefix="phylab-doc-")
    try:
        os.symlink(os.path.join(source_dir, "examples"), os.path.join(folder, "examples"))
        env = dict(os.environ)
        env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
        env["HOME"] = folder
        env["XDG_DATA_HOME"] = os.path.join(folder, ".local", "share")
        env["XDG_CONFIG_HOME"] = os.path.join(folder, ".config")
        env["LANG"] = "C"
        env["LC_ALL"] = "C"
        env.pop("PHYLAB_PORT", None)
        env.pop("PHYLAB_SMARTBITS_LIB", None)
        failures = []
        for command, expected in example.steps():
            try:
                run = subprocess.run(["bash", "-c", command], cwd=folder, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=TIMEOUT_S)
                output = run.stdout.decode("utf-8", "replace")
            except subprocess.TimeoutExpired:
                failures.append("$ %s\n  did not end within %d s" % (command, TIMEOUT_S))
                continue
            output = output.replace(os.path.realpath(folder), HOME_SHOWN).replace(folder, HOME_SHOWN)
            actual = [l.rstrip() for l in output.split("\n")]
            while actual and actual[-1] == "":
                actual.pop()
            wanted = [l.rstrip() for l in expected]
            while wanted and wanted[-1] == "":
                wanted.pop()
            if not lines_match(wanted, actual):
                failures.append("$ %s\n--- the document says:\n%s\n--- it printed:\n%s" %
                                (command, "\n".join(wanted), "\n".join(actual)))
        return failures
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("document")
    args = parser.parse_args()
    with open(args.document, encoding="utf-8") as f:
        lines = f.read().split("\n")
    examples = man_examples(lines) if re.search(r"\.\d$", args.document) else markdown_examples(lines)
    name = os.path.relpath(args.document, args.source)
    failed = 0
    ran = 0
    for example in examples:
        where = "%s:%d" % (name, example.line)
        if example.skip_reason is not None:
            print("%s: not run: %s" % (where, example.skip_reason))
            continue
        if not example.steps():
            print("%s: an example without a command" % where)
            failed += 1
            continue
        ran += 1
        failures = run_example(example, os.path.abspath(args.bin), os.path.abspath(args.source))
        for failure in failures:
            print("%s: %s\n" % (where, failure))
        failed += 1 if failures else 0
        if not failures:
            print("%s: ok" % where)
    print("%s: %d examples run, %d failed" % (name, ran, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
