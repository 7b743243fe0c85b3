"""The soak's checker: what must hold after every run, judged from the
product root the run leaves (its record soak-record.json, the catalogue,
the coordinators' frames in logs/, the folders).

- every file gone from the job folder has, in every pool of the purge, a
  catalogue copy on a medium that exists (its catalogue row and its
  folder or tape image), and the final retrieve brought it back with the
  SHA-256 (data and named streams) recorded before the purge;
- the catalogue names no missing medium or archive, and
  `velmo-catalogue check` passes;
- no file of the watched folders (outside the job and the targets)
  changed, appeared or went;
- every task queued ended with a FINISH frame, successful or failed;
- no temporary restore file remains.
"""

from __future__ import annotations

import hashlib
import json
import os
import subprocess
import sys
from dataclasses import asdict, dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "scripts"))
import velmostack  # noqa: E402

RECORD = "soak-record.json"
RESTORE_TEMPORARY = ".~velmo-restore."


@dataclass
class Record:
    root: str
    pools: list[str]
    job: str  # the job folder
    final: str  # the job folder of the final retrieve
    watched: list[str]  # folders nothing may change in
    scanned: list[str]  # folders no temporary restore file may stay in
    catalogue: str  # sqlite, postgres
    database: str = ""
    watched_before: dict = field(default_factory=dict)
    recorded: dict = field(default_factory=dict)  # job file: fingerprint before the purge
    gone: list[str] = field(default_factory=list)  # job files the purge deleted
    tasks: dict = field(default_factory=dict)  # coordinator: task ids queued
    tasks_ended: list = field(default_factory=list)

    def save(self):
        (Path(self.root) / RECORD).write_text(json.dumps(asdict(self), ensure_ascii=False, indent=1), "utf-8")

    @staticmethod
    def load(root: Path | str) -> Record:
        return Record(**json.loads((Path(root) / RECORD).read_text("utf-8")))


def snapshot(folders: list[str]) -> dict:
    """Every entry below the folders: a file's SHA-256 and named streams,
    a link's target, a folder's mark. Links are not followed."""
    entries = {}
    for folder in folders:
        for top, names, files in os.walk(folder):
            for name in names + files:
                path = Path(top) / name
                if path.is_symlink():
                    entries[str(path)] = "link " + os.readlink(path)
                elif path.is_dir():
                    entries[str(path)] = "folder"
                else:
                    entries[str(path)] = _content(path)
    return entries


def _content(path: Path) -> str:
    digest = hashlib.sha256(path.read_bytes()).hexdigest()
    streams = sorted(a for a in os.listxattr(path, follow_symlinks=False) if a.startswith("user.DosStream."))
    for attribute in streams:
        digest += " " + attribute + "=" + hashlib.sha256(os.getxattr(path, attribute)).hexdigest()
    return digest


def catalogue_of(record: Record) -> velmostack.Catalogue:
    if record.catalogue == "postgres":
        server = velmostack.PostgresServer.read()
        if server is None:
            raise velmostack.StackError("check", "the PostgreSQL server does not answer")
        return velmostack.Catalogue(postgres=server, database=record.database)
    return velmostack.Catalogue(sqlite_file=Path(record.root) / "catalogue.db")


def windows_relative(job: str, relative: str) -> str:
    return velmostack.windows_path(Path(Path(job).name) / relative)


def medium_exists(root: Path, name: str) -> bool:
    """Whether a medium the catalogue names is there: a disk medium's
    archive folder (\\\\SERVER\\share\\ below shares/), a tape's image
    in the tape library."""
    if name.startswith("\\\\"):
        share = name.strip("\\").split("\\")[-1]
        return (root / "shares" / share.lower()).is_dir()
    return any(name in entry.name for entry in (root / "rsm").rglob("*") if entry.is_file())


def pool_of(medium: str, pools: list[str]) -> str | None:
    """The pool a medium belongs to: a disk pool by its path, a tape pool
    (the only one of a run) for a tape."""
    for pool in pools:
        prefix, _, path = pool.partition(":")
        if path and medium.rstrip("\\").lower() == path.rstrip("\\").lower():
            return pool
    if medium.startswith("\\\\"):
        return None
    return next((p for p in pools if ":" not in p), None)


def check_copies(record: Record, catalogue: velmostack.Catalogue) -> list[str]:
    failures = []
    rows = catalogue.query(
        "SELECT f.archivefilepathname, m.archivemedmname FROM dbcs_archivefile f"
        " JOIN dbcs_physicalarchive p ON p.physicalarchiveid = f.physicalarchiveid"
        " JOIN dbcs_archmedm m ON m.archivemedmid = p.physicalarchivemedmid")
    root = Path(record.root)
    copies: dict[str, set[str]] = {}
    for path, medium in rows:
        if not medium_exists(root, medium):
            continue
        pool = pool_of(medium, record.pools)
        if pool is None:
            continue
        copies.setdefault(path.lower(), set()).add(pool)
    for relative in record.gone:
        have = copies.get(windows_relative(record.job, relative).lower(), set())
        missing = [p for p in record.pools if p not in have]
        if missing:
            failures.append(f"{relative} was deleted without a catalogue copy on an existing medium in "
                            f"{', '.join(missing)}")
    return failures


def check_retrieved(record: Record) -> list[str]:
    failures = []
    for relative in record.gone:
        path = Path(record.final) / relative
        wanted = record.recorded.get(relative)
        if not path.is_file() or path.is_symlink():
            failures.append(f"{relative} was deleted and the final retrieve did not bring it back")
            continue
        if wanted is None:
            continue
        have = _content(path)
        expected = wanted["sha256"] + "".join(f" {a}={h}" for a, h in sorted(wanted["streams"].items()))
        if have != expected:
            failures.append(f"{relative} was deleted and came back other than it was before the purge")
    return failures


def check_catalogue_rows(record: Record, catalogue: velmostack.Catalogue) -> list[str]:
    failures = []
    for (archive, medium) in catalogue.query(
            "SELECT p.physicalarchiveid, p.physicalarchivemedmid FROM dbcs_physicalarchive p"
            " LEFT JOIN dbcs_archmedm m ON m.archivemedmid = p.physicalarchivemedmid WHERE m.archivemedmid IS NULL"):
        failures.append(f"the catalogue's archive {archive} names the missing medium {medium}")
    for (number, archive) in catalogue.query(
            "SELECT f.archivefileno, f.physicalarchiveid FROM dbcs_archivefile f LEFT JOIN dbcs_physicalarchive p"
            " ON p.physicalarchiveid = f.physicalarchiveid WHERE p.physicalarchiveid IS NULL"):
        failures.append(f"the catalogue's archive file {number} names the missing archive {archive}")
    root = Path(record.root)
    for (medium_id, name) in catalogue.query(
            "SELECT DISTINCT m.archivemedmid, m.archivemedmname FROM dbcs_archmedm m"
            " JOIN dbcs_physicalarchive p ON p.physicalarchivemedmid = m.archivemedmid"):
        if not medium_exists(root, name):
            failures.append(f"the catalogue's medium {name} ({medium_id}) holds archives but is not there")
    return failures


def check_schema(record: Record, build: Path | None) -> list[str]:
    tool = velmostack.find_build(build) / "tools/velmo-catalogue/velmo-catalogue"
    env = {k: v for k, v in os.environ.items() if k not in ("VELMO_REGISTRY", "VELMO_LOG_FILE")}
    env["VELMO_ROOT"] = record.root
    done = subprocess.run([str(tool), "check"], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        return [f"velmo-catalogue check failed: {(done.stderr or done.stdout).strip()}"]
    return []


def check_tasks(record: Record) -> list[str]:
    failures = []
    for coordinator, tasks in record.tasks.items():
        finished: dict[int, object] = {}
        try:
            lines = (Path(record.root) / "logs" / f"{coordinator}.jsonl").read_text("utf-8").splitlines()
        except OSError:
            lines = []
        for line in lines:
            try:
                frame = json.loads(line)
            except ValueError:
                continue
            if isinstance(frame, dict) and frame.get("dir") == "in" and frame.get("type") == "FINISH":
                finished[frame.get("task")] = frame.get("failed")
        for task in tasks:
            if task not in finished:
                failures.append(f"task {task} of {coordinator} never finished")
            elif finished[task] not in (0, 1):
                failures.append(f"task {task} of {coordinator} finished without a clear status: {finished[task]}")
    return failures


def check_temporaries(record: Record) -> list[str]:
    left = []
    for folder in record.scanned + record.watched:
        for top, names, files in os.walk(folder):
            left += [str(Path(top) / n) for n in names + files if n.startswith(RESTORE_TEMPORARY)]
    return [f"a temporary restore file remains: {path}" for path in sorted(set(left))]


def check_watched(record: Record) -> list[str]:
    now = snapshot(record.watched)
    before = record.watched_before
    failures = []
    for path in sorted(set(now) | set(before)):
        if path not in now:
            failures.append(f"outside the job, {path} went")
        elif path not in before:
            failures.append(f"outside the job, {path} appeared")
        elif now[path] != before[path]:
            failures.append(f"outside the job, {path} changed")
    return failures


def check(record: Record, build: Path | None = None) -> list[str]:
    """Every invariant the run broke, one line each; none when it held."""
    catalogue = catalogue_of(record)
    return (check_copies(record, catalogue) + check_retrieved(record) + check_catalogue_rows(record, catalogue)
            + check_schema(record, build) + check_watched(record) + check_tasks(record)
            + check_temporaries(record))
