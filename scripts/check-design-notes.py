#!/usr/bin/env python3
"""Checks that the design notes and what cites them agree with each other
and with the tree (docs/design/build.md, "Design notes and their
citations"):

- docs/design.md lists every area file of docs/design/ once, and under
  each exactly that file's "## " headings, in their order;
- no two headings ("## " or "### ") of the area files share a name;
- every citation of a section names an existing heading, in every text
  file of the tree: (docs/design.md, "Library layers") names a heading
  of any area file; (media.md, "Tape formats") and "Tape formats" in
  media.md name one of that file (any area file's name); in the notes
  themselves (docs/design/, docs/measurements/) so do (see "Text") and
  ("Text" below) or above, of any area file. A citation may leave out
  a heading's parentheses (the modules or folders it covers): "Files and
  paths" names "Files and paths (platform/win32, platform/netapi, LFIL)";
- every file docs/measurements/<name>.md named anywhere exists, and a
  heading cited after its name and a comma is one of its own (inside
  docs/measurements/ the file's name alone will do);
- docs/modules.md has one row for every library below src/ and platform/
  (a folder with a CMakeLists.txt, or a library an area's CMakeLists.txt
  adds itself, as the generated CORBA code) and none for one that is not
  there, each row naming its design section; the "Areas" line of
  build.md lists the library folders of each area below src/.

    scripts/check-design-notes.py [ROOT]

prints one line per problem and exits with 1 when there is one.
"""

import os
import re
import sys
from pathlib import Path

INDEX = Path("docs/design.md")
AREAS = Path("docs/design")
MEASUREMENTS = Path("docs/measurements")
MODULES = Path("docs/modules.md")
# Folders of the tree that hold no sources: builds, caches, version control.
SKIPPED_FOLDERS = {".git", ".cache", "__pycache__"}
COMMENT = r"(?:\s|//|#|\*)*"  # what may stand between the comma and the quote


def text_files(root: Path):
    """(relative path, text) of every text file of the tree, build folders
    (build/, build-*/ at the top) left out."""
    for folder, folders, files in os.walk(root):
        top = Path(folder) == root
        folders[:] = sorted(f for f in folders if f not in SKIPPED_FOLDERS and not (top and f.startswith("build")))
        for name in sorted(files):
            path = Path(folder, name)
            if not path.is_file() or path.stat().st_size > 4 << 20:
                continue
            data = path.read_bytes()
            if b"\0" in data[:8192]:
                continue
            yield path.relative_to(root), data.decode("utf-8", errors="replace")


def headings_of(text: str, levels=("## ", "### ")):
    """The headings of the given levels, outside fenced code, in order."""
    found = []
    fenced = False
    for line in text.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and line.startswith(levels):
            found.append(line.split(" ", 1)[1].strip())
    return found


def short_name(heading: str) -> str:
    """The heading without its parentheses (the modules or folders it covers)."""
    return re.sub(r"\s*\([^()]*\)", "", heading).strip()


def flatten(quoted: str) -> str:
    """A quoted name that runs over lines, as one line: the comment markers
    and indentation at each line's start are dropped."""
    quoted = re.sub(r"\s*\n\s*(?://+|#+|\*)?\s*", " ", quoted)
    return quoted.rstrip("\\").strip()


class Notes:
    def __init__(self, root: Path):
        self.root = root
        self.problems = []
        self.headings = {}  # area file name -> its headings
        for path in sorted((root / AREAS).glob("*.md")):
            self.headings[path.name] = headings_of(path.read_text())
        self.measured = {}  # measurements file name -> its headings
        for path in sorted((root / MEASUREMENTS).glob("*.md")):
            self.measured[path.name] = headings_of(path.read_text())

    def names(self, cited=None):
        """Every name a heading may be cited by: of one file (AREAS or
        MEASUREMENTS / its name), or of every area file."""
        if cited is None:
            lists = self.headings.values()
        elif cited.parent == MEASUREMENTS:
            lists = [self.measured.get(cited.name, [])]
        else:
            lists = [self.headings.get(cited.name, [])]
        return {name for headings in lists for heading in headings for name in (heading, short_name(heading))}

    def check_index(self):
        index = (self.root / INDEX).read_text()
        listed = {}
        current = None
        for line in index.split("\n"):
            match = re.match(r"## \[.*\]\(design/([^)]+)\)\s*$", line)
            if match:
                current = match.group(1)
                if current in listed:
                    self.problems.append(f"{INDEX}: {current} is listed twice")
                listed[current] = []
            elif line.startswith("## "):
                current = None
            elif current and line.startswith("- "):
                listed[current].append(line[2:].strip())
        for name, bullets in listed.items():
            if name not in self.headings:
                self.problems.append(f"{INDEX}: lists {AREAS / name}, which does not exist")
                continue
            sections = headings_of((self.root / AREAS / name).read_text(), ("## ",))
            for heading in sections:
                if heading not in bullets:
                    self.problems.append(f'{INDEX}: does not list "{heading}" of {AREAS / name}')
            for bullet in bullets:
                if bullet not in sections:
                    self.problems.append(f'{INDEX}: lists "{bullet}", which is no "## " heading of {AREAS / name}')
            if sorted(bullets) == sorted(sections) and bullets != sections:
                self.problems.append(f"{INDEX}: lists the headings of {AREAS / name} out of their order")
        for name in self.headings:
            if name not in listed:
                self.problems.append(f"{INDEX}: does not list {AREAS / name}")

    def check_unique(self):
        seen = {}
        for name, headings in self.headings.items():
            for heading in headings:
                for cited in {heading, short_name(heading)}:
                    if cited in seen and seen[cited] != (name, heading):
                        self.problems.append(f'{AREAS / name}: "{heading}" shares the name "{cited}" '
                                             f"with a heading of {AREAS / seen[cited][0]}")
                    seen.setdefault(cited, (name, heading))

    def citations(self, relative: Path, text: str):
        """(line, name, the file cited or None for any area file) of every
        citation in the text."""
        stems = "|".join(re.escape(n[:-3]) for n in self.headings) or "(?!)"
        measured = "|".join(re.escape(n[:-3]) for n in self.measured) or "(?!)"
        notes = relative.parts[:2] in (AREAS.parts, MEASUREMENTS.parts)
        quoted = rf",{COMMENT}\\?\"([^\"\\]{{1,200}})\\?\""
        forms = [
            (rf"\bdesign\.md{quoted}", None),
            (rf"(?<!measurements/)\b({stems})\.md{quoted}", AREAS),
            (rf"\"([^\"]{{1,200}})\"\s+in\s+({stems})\.md\b", "after"),
            (rf"\bdocs/measurements/({measured})\.md{quoted}", MEASUREMENTS),
        ]
        if relative.parts[:2] == MEASUREMENTS.parts:
            forms.append((rf"(?<![/\w])({measured})\.md{quoted}", MEASUREMENTS))
        if notes:
            forms += [
                (rf"\b[Ss]ee\s+\"([^\"]{{1,200}})\"(?!\s+in\s+\w+\.md)", None),
                (r"\(\"([^\"]{1,200})\" (?:below|above)\)", None),
            ]
        for pattern, where in forms:
            for match in re.finditer(pattern, text):
                line = text.count("\n", 0, match.start()) + 1
                if where in (AREAS, MEASUREMENTS):
                    yield line, flatten(match.group(2)), where / (match.group(1) + ".md")
                elif where == "after":
                    yield line, flatten(match.group(1)), AREAS / (match.group(2) + ".md")
                else:
                    yield line, flatten(match.group(1)), None

    def check_citations(self, files):
        for relative, text in files:
            for line, name, cited in self.citations(relative, text):
                if name not in self.names(cited):
                    where = cited or "any file of docs/design/"
                    self.problems.append(f'{relative}:{line}: cites "{name}", which is no heading of {where}')
            for match in re.finditer(r"\bdocs/measurements/([\w.-]+\.md)\b", text):
                if not (self.root / MEASUREMENTS / match.group(1)).is_file():
                    line = text.count("\n", 0, match.start()) + 1
                    named = MEASUREMENTS / match.group(1)
                    self.problems.append(f"{relative}:{line}: names {named}, which does not exist")

    def library_folders(self):
        """Area -> the library folders below src/<area>/, and platform's."""
        found = {}
        for cmake in sorted((self.root / "src").glob("*/*/CMakeLists.txt")):
            found.setdefault(cmake.parent.parent.name, set()).add(cmake.parent.name)
        for cmake in sorted((self.root / "platform").glob("*/CMakeLists.txt")):
            found.setdefault("platform", set()).add(cmake.parent.name)
        return found

    def area_libraries(self):
        """The libraries an area's own CMakeLists.txt adds (the generated code)."""
        found = set()
        for cmake in sorted((self.root / "src").glob("*/CMakeLists.txt")):
            found.update(re.findall(r"^\s*add_library\((\w+)", cmake.read_text(), re.M))
        return found

    def check_modules(self):
        folders = self.library_folders()
        every = set().union(*folders.values(), self.area_libraries())
        rows = {}
        for number, line in enumerate((self.root / MODULES).read_text().split("\n"), 1):
            match = re.match(r"\|\s*\*\*([\w-]+)\*\*", line)
            if not match:
                continue
            rows[match.group(1)] = number
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 3 or not re.search(r"\.md, \"", cells[-1]):
                self.problems.append(f"{MODULES}:{number}: the row of {match.group(1)} names no design section")
        for name in sorted(every - rows.keys()):
            self.problems.append(f"{MODULES}: has no row for the library {name}")
        for name in sorted(rows.keys() - every):
            self.problems.append(f"{MODULES}:{rows[name]}: lists {name}, which has no library folder")

        build = self.root / AREAS / "build.md"
        text = build.read_text() if build.is_file() else ""
        bullet = re.search(r"^- Areas\b(.*?)(?=^- |^## |\Z)", text, re.S | re.M)
        if not bullet:
            self.problems.append(f"{build.relative_to(self.root)}: has no \"- Areas\" line")
            return
        sentence = " ".join(bullet.group(1).split()).split(". ")[0]
        listed = {area: {n.strip() for n in names.split(",")}
                  for area, names in re.findall(r"\b([a-z]+) \(([^()]*)\)", sentence)}
        for area in sorted(folders.keys() - {"platform"} | listed.keys()):
            have, named = folders.get(area, set()), listed.get(area, set())
            for name in sorted(have - named):
                self.problems.append(f"{AREAS / 'build.md'}: the Areas line does not list {name} of {area}")
            for name in sorted(named - have):
                self.problems.append(f"{AREAS / 'build.md'}: the Areas line lists {name} in {area}, "
                                     f"which has no folder src/{area}/{name}")


def problems(root: Path):
    notes = Notes(root)
    notes.check_index()
    notes.check_unique()
    notes.check_citations(text_files(root))
    notes.check_modules()
    return notes.problems


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    found = problems(root)
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
