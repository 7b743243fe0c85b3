"""The design notes' check on small trees of its own: a sound tree passes,
and each fault planted in it is named, with its file and line where it
has one. The planted texts spell ".md" as "@md" so that the check of the
real tree does not read them as citations of its own notes."""

import contextlib
import importlib.util
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

CHECK = os.environ.get("VELMO_DESIGN_CHECK",
                       str(Path(__file__).resolve().parents[2] / "scripts/check-design-notes.py"))


def load_check():
    spec = importlib.util.spec_from_file_location("check_design_notes", CHECK)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


check = load_check()

INDEX = """\
    # Design decisions

    ## [Build](design/build@md)

    - Layout and build
    - Library layers

    ## [Files](design/files@md)

    - Files and paths (platform/win32, LFIL)
    - Backup streams (FLSY)
    """
BUILD = """\
    # Design decisions: Build

    ## Layout and build

    - Areas and the libraries in each: foundation (LFIL, COMN), tape
      (SEQM). The rest of the entry names (LOST) in passing.

    ### Benchmarks

    ## Library layers
    """
FILES = """\
    # Design decisions: Files

    ## Files and paths (platform/win32, LFIL)

    - A name is looked up once ("Library layers" above names a heading too).

    ## Backup streams (FLSY)
    """
MODULES = """\
    # Areas and modules

    | library | what it does | design notes |
    |---|---|---|
    | **win32** | the kernel calls | files@md, "Files and paths" |
    | **LFIL** | files and paths | files@md, "Files and paths" |
    | **COMN** | exceptions | build@md, "Layout and build" |
    | **SEQM** | sequential media | build@md, "Library layers" |
    """


def md(text: str) -> str:
    return textwrap.dedent(text).replace("@md", ".md")


class Tree:
    """A sound tree: two area files and their index, the modules' table,
    three modules and a stand-in, and code that cites the notes."""

    def __init__(self, root: Path):
        self.root = root
        self.write("docs/design.md", INDEX)
        self.write("docs/design/build.md", BUILD)
        self.write("docs/design/files.md", FILES)
        self.write("docs/modules.md", MODULES)
        self.write("docs/measurements/archive.md", "# Runs\n\n## Runs at 10,000 files (2026-12-16)\n")
        for folder in ("src/foundation/LFIL", "src/foundation/COMN", "src/tape/SEQM", "platform/win32"):
            self.write(folder + "/CMakeLists.txt", "")
        self.write("src/foundation/LFIL/LFIL/LFIL_File.h", """\
            #pragma once
            // Walks hold their folders (docs/design@md, "Files and paths").
            // The layers: see docs/design@md,
            // "Library
            // layers".
            """)

    def write(self, name: str, text: str):
        path = self.root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(md(text))

    def append(self, name: str, text: str):
        path = self.root / name
        path.write_text(path.read_text() + md(text))

    def replace(self, name: str, old: str, new: str):
        path = self.root / name
        text = path.read_text()
        assert md(old) in text, old
        path.write_text(text.replace(md(old), md(new)))

    def problems(self):
        return check.problems(self.root)


@contextlib.contextmanager
def sound_tree():
    with tempfile.TemporaryDirectory() as scratch:
        yield Tree(Path(scratch))


def run_check(tree: Tree):
    return subprocess.run([sys.executable, "-B", CHECK, str(tree.root)], capture_output=True, text=True)


class DesignNotesCheck(unittest.TestCase):
    def test_a_sound_tree_passes(self):
        with sound_tree() as tree:
            self.assertEqual(tree.problems(), [])
            run = run_check(tree)
            self.assertEqual((run.returncode, run.stdout), (0, ""), run.stderr)

    def test_the_command_refuses_a_citation_of_a_missing_heading(self):
        with sound_tree() as tree:
            tree.append("src/foundation/LFIL/LFIL/LFIL_File.h", """\
                // Medium locations live low (docs/design@md, "Medium locations").
                """)
            run = run_check(tree)
            self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
            self.assertEqual(run.stdout.splitlines(), [
                'src/foundation/LFIL/LFIL/LFIL_File.h:6: cites "Medium locations", '
                "which is no heading of any file of docs/design/"])

    def test_citations(self):
        # (file, text, the problem the check must report or None)
        cases = [
            ("src/a.cpp", '// See docs/design@md, "Library layers".\n', None),
            ("src/a.cpp", '// (docs/design@md, "Files and paths (platform/win32, LFIL)")\n', None),
            ("src/a.cpp", '// (docs/design@md, "Files and paths")\n', None),
            ("src/a.cpp", '// (docs/design@md, "Benchmarks"): a "### " heading\n', None),
            ("src/a.cpp", '// See docs/design@md,\n// "Backup\n// streams".\n', None),
            ("src/a.cpp", '// See docs/design@md, "Backup streams (FLSY)".\n', None),
            ("cmake/a.cmake", 'message("docs/design@md, \\"Library layers\\".")\n', None),
            ("cmake/a.cmake", 'message("docs/design@md, \\"Lost layers\\".")\n',
             'cmake/a.cmake:1: cites "Lost layers", which is no heading of any file of docs/design/'),
            ("src/a.cpp", '// See docs/design@md, "Files".\n',
             'src/a.cpp:1: cites "Files", which is no heading of any file of docs/design/'),
            ("build-asan/src/a.cpp", '// See docs/design@md, "Files".\n', None),
            ("src/build/a.cpp", '// See docs/design@md, "Files".\n',
             'src/build/a.cpp:1: cites "Files", which is no heading of any file of docs/design/'),
            ("src/a.py", '# docs/design@md,\n# "Library\n# walls"\n',
             'src/a.py:1: cites "Library walls", which is no heading of any file of docs/design/'),
            ("README.md", 'Walks (files@md, "Files and paths").\n', None),
            ("README.md", 'Walks ("Files and paths" in\nfiles@md).\n', None),
            ("README.md", 'Walks (docs/design/build@md, "Files and paths").\n',
             'README.md:1: cites "Files and paths", which is no heading of docs/design/build.md'),
            ("README.md", 'Walks ("Library layers" in files@md).\n',
             'README.md:1: cites "Library layers", which is no heading of docs/design/files.md'),
            ("docs/design/build.md", '- Cited (see "Files and paths").\n', None),
            ("docs/design/build.md", '- Cited ("Library layers" below).\n', None),
            ("docs/design/build.md", '- Cited (see "Suspension" above).\n',
             'docs/design/build.md:11: cites "Suspension", which is no heading of any file of docs/design/'),
            ("docs/measurements/archive.md", 'Cited ("Walls" above).\n',
             'docs/measurements/archive.md:4: cites "Walls", which is no heading of any file of docs/design/'),
            ("src/a.cpp", '// see "Suspension" above: code is held only to the design@md form\n', None),
            ("src/a.cpp", '// (docs/measurements/archive@md)\n', None),
            ("src/a.cpp", '// (docs/measurements/retrieve@md)\n',
             "src/a.cpp:1: names docs/measurements/retrieve.md, which does not exist"),
            ("README.md", '(docs/measurements/archive@md, "Runs at 10,000 files (2026-12-16)")\n', None),
            ("README.md", '(docs/measurements/archive@md, "Runs at 10,000 files")\n', None),
            ("docs/measurements/archive.md", '(archive@md, "Runs at 10,000 files")\n', None),
            ("README.md", '(docs/measurements/archive@md, "Runs at a million files")\n',
             'README.md:1: cites "Runs at a million files", which is no heading of docs/measurements/archive.md'),
            ("docs/measurements/archive.md", '(archive@md, "Runs")\n',
             'docs/measurements/archive.md:4: cites "Runs", which is no heading of docs/measurements/archive.md'),
        ]
        for name, text, expected in cases:
            with self.subTest(text=text), sound_tree() as tree:
                if (tree.root / name).exists():
                    tree.append(name, text)
                else:
                    tree.write(name, text)
                self.assertEqual(tree.problems(), [expected] if expected else [])

    def test_the_index_lists_each_area_file_and_its_sections_in_order(self):
        cases = [
            (lambda t: t.append("docs/design/files.md", "\n## Listings\n"),
             ['docs/design.md: does not list "Listings" of docs/design/files.md']),
            (lambda t: t.replace("docs/design.md", "- Library layers\n", "- Library layers\n- Message codes\n"),
             ['docs/design.md: lists "Message codes", which is no "## " heading of docs/design/build.md']),
            (lambda t: t.replace("docs/design.md", "- Layout and build\n- Library layers\n",
                                 "- Library layers\n- Layout and build\n"),
             ["docs/design.md: lists the headings of docs/design/build.md out of their order"]),
            (lambda t: t.write("docs/design/media.md", "# Media\n\n## Tapes\n"),
             ["docs/design.md: does not list docs/design/media.md"]),
            (lambda t: t.append("docs/design.md", "\n## [Media](design/media@md)\n\n- Tapes\n"),
             ["docs/design.md: lists docs/design/media.md, which does not exist"]),
            (lambda t: t.append("docs/design/files.md", "\n### Library layers (LFIL)\n"),
             ['docs/design/files.md: "Library layers (LFIL)" shares the name "Library layers" '
              "with a heading of docs/design/build.md"]),
        ]
        for plant, expected in cases:
            with self.subTest(expected=expected), sound_tree() as tree:
                plant(tree)
                self.assertEqual(tree.problems(), expected)

    def test_the_lists_of_libraries_match_the_folders(self):
        cases = [
            (lambda t: t.write("src/foundation/LTIM/CMakeLists.txt", ""),
             ["docs/modules.md: has no row for the library LTIM",
              "docs/design/build.md: the Areas line does not list LTIM of foundation"]),
            (lambda t: t.write("platform/rpc/CMakeLists.txt", ""),
             ["docs/modules.md: has no row for the library rpc"]),
            (lambda t: t.write("src/remote/CMakeLists.txt", "add_library(remoteidl STATIC ${generated})\n"),
             ["docs/modules.md: has no row for the library remoteidl"]),
            (lambda t: t.append("docs/modules.md", '| **APAS** | gone | build@md, "Layout and build" |\n'),
             ["docs/modules.md:9: lists APAS, which has no library folder"]),
            (lambda t: t.replace("docs/modules.md", ' exceptions | build@md, "Layout and build" |', " exceptions | |"),
             ["docs/modules.md:7: the row of COMN names no design section"]),
            (lambda t: t.replace("docs/modules.md", 'build@md, "Library layers"', 'build@md, "Tape"'),
             ['docs/modules.md:8: cites "Tape", which is no heading of docs/design/build.md']),
            (lambda t: t.replace("docs/design/build.md", "tape\n  (SEQM)", "tape\n  (SEQM, APAS)"),
             ["docs/design/build.md: the Areas line lists APAS in tape, which has no folder src/tape/APAS"]),
        ]
        for plant, expected in cases:
            with self.subTest(expected=expected), sound_tree() as tree:
                plant(tree)
                self.assertEqual(tree.problems(), expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
