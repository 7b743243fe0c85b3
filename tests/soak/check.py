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
- no temporary restore file remains;
- the final retrieve restored no file other than it was archived;
- a fork or named stream saved after the purge's check of its file is
  still there with its file, and the purge reported no file changed that
  nothing changed;
- every raw copy the catalogue names is on its medium with the bytes that
  were archived, in its archive's folder, whose metadata name that archive;
- a copy of a medium that ended successful left no file of the medium
  without its new copy;
- a second installation that wrote to the same raw medium: its archive,
  when successful, verifies and retrieves whole through its own
  installation, its raw copies are whole, and every archive folder of the
  medium that holds something is one that a catalogue names;
- a purged file leaves no fork file (companion or resource file) behind;
- a file whose fork file is odd (a folder, a link, a fifo) is not purged,
  and the odd entry is as it was;
- a purge that met no kill and no cut ended without an unexpected error
  and named in a message every file it kept (one that could not reach a
  workflow server before it took up a file names that server instead);
- nothing of a dead purge stays under an aside name unless its own name
  was taken (and a message or log line names it), and what a killed
  deletion left aside is back or went with its file;
- a retrieve without overwriting kept every fork file it found without
  its file;
- a retrieve that ended successful brought back every archived file of
  the job (but those it found in the way) with its data and its forks
  (resource fork, Finder information, comment, other named streams) as
  its share's fork kind keeps them; one that failed named in a message
  every file it wrote other than archived;
- an archive that met no fault ended successful, and no archive took a
  companion or a resource file for a file of its own;
- a purge that met no kill and no cut counted as purged no file it left on
  disk (one in its folder gone out of sight during it neither); no fork file saved while the purge ran (even as its file went) was
  deleted by it or by a later purge; a file with two fork files whose names
  differ only in letter case was not purged, and both stayed as they were;
- no purge deleted a fork file (registered as a file of its own or not) of
  a file on disk; a registered resource file that stays with its file is
  named by the purge, as the fork file of that file where it is as
  registered; a later purge whose folder purge ran named each fork file
  saved during the purge that stays without its file;
- no retrieve left two fork files whose names differ only in letter case.
- no program ended unasked: every program the run did not kill still ran
  at the end, and no program's log holds a crash report.
- no purge deleted a fork file changed after the start of its file's last
  archive (an instant, whatever zones the programs ran in) whose file went,
  and a purge that ended successful named it;
- no purge recorded the job purged (the jacket directory's calls) while its
  folder, holding files, was out of sight, and none that could not see it
  from its start to its end counted a file purged; a file never archived
  that lay there is still there.
- no Archive or Purge whose job share could not be reached (its folder
  missing, a mount point with nothing mounted) ended successful;
- no fork file a killed purge's deletion set aside went back beside a new
  file saved under the name its file left: it is not that file's fork.
"""

from __future__ import annotations

import base64
import hashlib
import json
import os
import stat
import struct
import subprocess
import sys
import uuid
from dataclasses import asdict, dataclass, field
from datetime import datetime, timezone
from pathlib import Path
from zoneinfo import ZoneInfo

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "scripts"))
import velmostack  # noqa: E402

RECORD = "soak-record.json"
RESTORE_TEMPORARY = ".~velmo-restore."
# A named stream is the extended attribute "user.DosStream.<name>:$DATA",
# its bytes followed by a zero byte.
STREAM_PREFIX = "user.DosStream."
# An AppleDouble companion: magic, version, 16 bytes of filler, the count
# of entries, then per entry its id, offset and length; entry 2 is the
# resource fork.
APPLE_DOUBLE_HEADER = struct.Struct(">II16sH")
APPLE_DOUBLE_ENTRY = struct.Struct(">III")
APPLE_DOUBLE_MAGIC = 0x00051607
RESOURCE_FORK_ENTRY = 2
# A raw archive's location in the catalogue: "001 " and its folder
# below the medium ("Job\\N"), a file's "001 " and its path below that.
RAW_LOCATION = "001 "
RESOURCE_FORK = "AFP_Resource"
# The purge's messages for a file it kept because it changed since its
# archive (its time, its CRC) or since its check (its fork file, a named
# stream or an attribute): "Did not purge file {0}: ...".
CHANGED_SINCE_ARCHIVE = (1054588, 1054589, 1054696, 1054697)
# Of those, the one for a time that differs: the catalogue keeps a file's
# time as a local date-time, so a purge in another zone than the archive's
# keeps every file so.
CHANGED_TIME = 1054588
# The purge's end on an error it did not expect.
UNEXPECTED_ERROR = 1054522
# The task messages that name a workflow server a task could not reach (or
# whose call failed): the spool server, the registered-file server, the
# jacket directory, the archive daemon, the naming service.
SERVER_UNREACHABLE = {1054051, 1054052, 1054053, 1054056, 1054057, 1054074, 1054686}
# The purge's count of its candidates: it took up the job's files.
PURGE_CANDIDATES = {1054586, 1054594}
# The first line of a program's crash report in its log.
CRASH_REPORT = "LCMN_ExceptionInfo::UnhandledExceptionFilter"
# The purge's count of the files it purged: "{0} files were processed successfully".
FILES_PROCESSED = 1054507
# The purge's registered fork file that stays with its file: "Did not purge
# file {0}: it is the fork file of {1}, which stays"; a fork file it leaves
# as new since it began, or as changed since the last archive of its file:
# "Fork file {0} changed after the last archive of {1}: ...".
FORK_FILE_STAYS_WITH_ITS_FILE = 1054698
FORK_FILE_LEFT = (1054694, 1054699)
# "File {0}, moved aside as {1} by a deletion that did not finish, was put
# back under its name".
PUT_BACK = 1054690
# "The maximum number of file errors was reached: further file errors are
# not listed": the files a task failed after it are named nowhere.
ERROR_LIMIT_REACHED = 1054554
# The name a deletion moves a file to in its folder before it unlinks it:
# this prefix, the deleting process's id, "-" and a serial number.
ASIDE_PREFIX = ".~velmo-delete-"
# A Helios resource file (".rsrc/<name>" beside the file): an information
# record, then from byte 512 the resource fork. The record of a file with
# a fork: magic, second magic and version, the rest (times, Finder
# information, comment) zero.
HELIOS_FOLDER = ".rsrc"
HELIOS_FORK_AT = 512
HELIOS_SHORT = 64
HELIOS_HEADER = struct.Struct(">IIH")
HELIOS_MAGIC, HELIOS_SECOND_MAGIC, HELIOS_VERSION = 0x03681093, 0x12345678, 0x0102
HELIOS_BACKUP_TIME = slice(28, 32)
HELIOS_FINDER_INFO = slice(32, 64)
# The AfpInfo stream a Helios record stands for: signature "AFP", version,
# reserved, backup time (never: 0x80000000), Finder information, 12 zero
# bytes (little-endian).
AFP_INFO = "AFP_AfpInfo"
AFP_INFO_HEAD = struct.Struct("<IIII")
AFP_SIGNATURE, AFP_VERSION, AFP_NEVER_BACKED_UP = 0x00504641, 0x00010000, 0x80000000
# The other Macintosh streams: the comment (UTF-16LE, AppleDouble entry 4;
# in a Helios record its length at byte 116, then up to 199 Mac OS Roman
# bytes, the record then 316 bytes long) and the AfpInfo (60 bytes, its
# Finder information at 16 to 48; AppleDouble entry 9 holds those 32).
COMMENTS = "Comments"
MAC_STREAMS = (RESOURCE_FORK, AFP_INFO, COMMENTS)
COMMENT_ENTRY, FINDER_INFO_ENTRY = 4, 9
AFP_INFO_SIZE = 60
AFP_FINDER_INFO = slice(16, 48)
HELIOS_COMMENT_LENGTH, HELIOS_COMMENT_BYTES, HELIOS_RECORD = 116, 199, 316
# Where the system's Mac OS Roman differs from Python's codec.
MAC_ROMAN_OWN = {"\u03a9": "\u2126", "\u00a4": "\u20ac", "\uf8ff": "_"}
# A share's fork kinds (its ForkKinds value).
NAMED_STREAMS, APPLE_DOUBLE, HELIOS = 1, 2, 3
# The workflow's servers' call log (velmo-peers), and the jacket directory's
# calls that record a job purged: its online state fully purged, its status
# completed.
PEERS_CALLS = "logs/peers-calls.jsonl"
SET_ONLINE_STATE, FULLY_PURGED = "SetJacketOnlineState", 2
SET_STATUS, COMPLETED = "SetJacketStatus", 4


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
    fork_kind: int = 1  # the job share's: 1 named streams, 2 AppleDouble companions
    archived: dict = field(default_factory=dict)  # "Job/folder/file": its fingerprint when it was archived
    changed: list = field(default_factory=list)  # job files changed during the purge (new versions, new forks)
    saved_forks: list = field(default_factory=list)  # forks saved during the purge, as check_saved_forks reads them
    copy: dict = field(default_factory=dict)  # the copy of a damaged medium: source, target, status, damage
    second: dict = field(default_factory=dict)  # the second installation: root, files, final, tasks
    inodes: dict = field(default_factory=dict)  # inode: the job file or fork file that had it during the purge
    aside_left: list = field(default_factory=list)  # what a kill left aside: aside, of (its name), inode, taken
    live_pids: list = field(default_factory=list)  # the programs running when the run was judged
    odd_forks: list = field(default_factory=list)  # fork files that are no files: file, entry, odd, look
    purge_judged: bool = False  # the purge met no kill and no cut: it must say why it kept a file
    # The job folder went out of sight during the purge: what it counted
    # purged is judged, not why it kept the files it could no longer see.
    purge_hidden: bool = False
    # The job's recorded files and registered fork files not on disk once the
    # purge ended, before any later purge: what it may have counted purged.
    went_by_purge: list = field(default_factory=list)
    orphans: list = field(default_factory=list)  # fork files a retrieve found without their files: path, name, sha256
    # The retrieves: name, folder (the job's there), fork_kind (its share's),
    # coordinator, task, status, before (job files there before it).
    retrieves: list = field(default_factory=list)
    archive: dict = field(default_factory=dict)  # the job's archive: task, status, judged (it met no fault)
    purge_task: int = 0  # the purge's task (when judged)
    # Fork files saved during the purge (each the last save of its name):
    # file, entry, inode, sha256 (the fork file's bytes), restarted.
    fork_files_saved: list = field(default_factory=list)
    case_twins: list = field(default_factory=list)  # a file's two fork files that differ in letter case: file, looks
    # The programs (of the run and of its second installation) that were
    # gone when the run was judged though the run never killed them.
    ended_unasked: list = field(default_factory=list)
    # Resource files the jacket registers as files of their own: file, entry,
    # sha256 (its bytes when registered).
    registered_forks: list = field(default_factory=list)
    fork_files_before: list = field(default_factory=list)  # the job's fork files before the purge
    forks_moved: list = field(default_factory=list)  # fork files the run removed or renamed away during the purge
    later_purges: list = field(default_factory=list)  # purges of the job once the fork saves were over: task, status
    jacket: str = ""  # the job's jacket id
    zones: dict = field(default_factory=dict)  # program: the zone (TZ) it ran in, where the run chose one
    archive_ended_ns: int = 0  # when the job's archive task ended (this computer's clock, ns since the epoch)
    # Fork files saved anew after the archive whose files the run then
    # removed before the purge: file, entry, inode, sha256, ctime_ns, how.
    orphaned_forks: list = field(default_factory=list)
    removed: list = field(default_factory=list)  # job files the run removed before the purge
    # The job folder out of sight: when, how, lay (where it lay meanwhile),
    # files (what it held, fork files too), tasks (the purges meanwhile).
    out_of_sight: list = field(default_factory=list)
    never_archived: list = field(default_factory=list)  # made before it went out of sight: file, sha256, new
    purge_calls: list = field(default_factory=list)  # each purge task, the calls logged before it: task, from
    # The job share out of reach (its folder missing, or a mount point with
    # nothing mounted) for a task of its own: service, program, when, how,
    # lay (where its folder or folders lay meanwhile), files (what the job
    # folder held, fork files too), tasks.
    out_of_reach: list = field(default_factory=list)
    # New files the run saved under a name a killed deletion left free: file,
    # inode.
    names_taken: list = field(default_factory=list)
    # A retrieve with overwriting on killed inside a file's commit, then an
    # archive and a purge of its job: folder, fork_kind, file, at, files
    # (each: its archived and its user's version, pair_of), killed,
    # replaced (files whose data the retrieve had put in place), left (the
    # restore's names at the kill), after (every file below the folder
    # after the purge: its SHA-256), purge_task, proof (the job retrieved
    # into an empty folder then: what the archives hold).
    commit_kill: dict = field(default_factory=dict)

    def save(self):
        (Path(self.root) / RECORD).write_text(json.dumps(asdict(self), ensure_ascii=False, indent=1), "utf-8")

    @staticmethod
    def load(root: Path | str) -> Record:
        return Record(**json.loads((Path(root) / RECORD).read_text("utf-8")))


def stream_attribute(name: str) -> str:
    return f"{STREAM_PREFIX}{name}:$DATA"


def companion_of(path: Path) -> Path:
    """A file's AppleDouble companion: "._" and its name, beside it."""
    return path.with_name("._" + path.name)


def apple_double(fork: bytes, finder: bytes = b"", comment: bytes = b"") -> bytes:
    """An AppleDouble companion that holds a resource fork and, where given,
    Finder information (32 bytes) and a comment (UTF-16LE)."""
    entries = [(entry, data) for entry, data in ((FINDER_INFO_ENTRY, finder), (COMMENT_ENTRY, comment)) if data]
    entries.append((RESOURCE_FORK_ENTRY, fork))
    header = APPLE_DOUBLE_HEADER.pack(APPLE_DOUBLE_MAGIC, 0x00020000, b"", len(entries))
    offset = len(header) + APPLE_DOUBLE_ENTRY.size * len(entries)
    descriptors, body = b"", b""
    for entry, data in entries:
        descriptors += APPLE_DOUBLE_ENTRY.pack(entry, offset + len(body), len(data))
        body += data
    return header + descriptors + body


def resource_file_of(path: Path) -> Path:
    """A file's Helios resource file: ".rsrc/" and its name, beside it."""
    return path.parent / HELIOS_FOLDER / path.name


def fork_files_of(path: Path) -> tuple[Path, Path]:
    return companion_of(path), resource_file_of(path)


def fork_file_named(path: Path, fork_kind: int) -> Path | None:
    """Where a share keeps a file's resource fork in a file of its own, by
    the file's name as it is: its companion, its resource file; None for a
    share of named streams."""
    return {APPLE_DOUBLE: companion_of(path), HELIOS: resource_file_of(path)}.get(fork_kind)


def in_any_case(path: Path) -> list[Path]:
    """The entries of a path's folder whose names equal its name without
    regard to letter case (links not followed), the name as written first."""
    try:
        names = os.listdir(path.parent)
    except OSError:
        return []
    wanted = path.name.casefold()
    found = sorted((n for n in names if n.casefold() == wanted), key=lambda n: n != path.name)
    return [path.parent / n for n in found]


def fork_file_taken(path: Path, fork_kind: int) -> Path | None:
    """The fork file the programs take for a file: the one of its name as
    written, else the one name that differs from it only in letter case;
    None where there is none, or several and none as written."""
    named = fork_file_named(path, fork_kind)
    if named is None:
        return None
    found = in_any_case(named)
    if found and found[0].name == named.name:
        return found[0]
    return found[0] if len(found) == 1 else None


def is_fork_file(relative: str) -> bool:
    """Whether a path below the job folder is (or lies in) a companion or a
    resource file."""
    parts = Path(relative).parts
    return any(part.startswith("._") for part in parts) or HELIOS_FOLDER in parts[:-1]


def fork_files_below(folder: Path) -> list[str]:
    """The fork files below a folder (companions, resource files; relative,
    with "/"): regular files, none in or through a fork file that is no
    file, no link followed."""
    found = []
    for top, folders, names in os.walk(folder):
        folders[:] = [name for name in folders if not name.startswith("._")]
        for name in names:
            path = Path(top) / name
            relative = path.relative_to(folder).as_posix()
            if is_fork_file(relative) and path.is_file() and not path.is_symlink():
                found.append(relative)
    return sorted(found)


def file_of_fork(relative: str) -> str:
    """The file a companion or resource file (below the job folder) belongs to."""
    path = Path(relative)
    if path.parent.name == HELIOS_FOLDER:
        return (path.parent.parent / path.name).as_posix()
    if path.name.startswith("._"):
        return (path.parent / path.name[2:]).as_posix()
    return relative


def helios_resource_file(fork: bytes, finder: bytes = b"", comment: bytes = b"") -> bytes:
    """A Helios resource file that holds a resource fork and, where given,
    Finder information (32 bytes) and a comment (Mac OS Roman)."""
    record = bytearray(HELIOS_HEADER.pack(HELIOS_MAGIC, HELIOS_SECOND_MAGIC, HELIOS_VERSION))
    record = record.ljust(HELIOS_RECORD, b"\0")
    record[HELIOS_FINDER_INFO] = finder.ljust(HELIOS_SHORT - HELIOS_FINDER_INFO.start, b"\0")
    if comment:
        record[HELIOS_COMMENT_LENGTH] = len(comment)
        start = HELIOS_COMMENT_LENGTH + 1
        record[start:start + len(comment)] = comment
    if fork:
        return bytes(record).ljust(HELIOS_FORK_AT, b"\0") + fork
    return bytes(record if comment else record[:HELIOS_SHORT])


def mac_roman(data: bytes) -> str:
    """Mac OS Roman as the system reads it."""
    return "".join(MAC_ROMAN_OWN.get(c, c) for c in data.decode("mac_roman"))


def regular_bytes(path: Path) -> bytes | None:
    """A regular file's bytes; None for anything else (a fifo is never
    opened) or nothing."""
    try:
        if not stat.S_ISREG(os.lstat(path).st_mode):
            return None
        return path.read_bytes()
    except OSError:
        return None


def helios_streams(path: Path) -> dict[str, bytes]:
    """The streams a file's Helios resource file (the one the programs take,
    in any letter case) stands for, as a share of named streams keeps them
    (bytes and a zero byte): its AfpInfo and, when it holds them, its
    comment and its resource fork."""
    resource = fork_file_taken(path, HELIOS)
    data = regular_bytes(resource) if resource is not None else None
    if data is None or len(data) < HELIOS_SHORT:
        return {}
    backup = int.from_bytes(data[HELIOS_BACKUP_TIME], "big") or AFP_NEVER_BACKED_UP
    info = AFP_INFO_HEAD.pack(AFP_SIGNATURE, AFP_VERSION, 0, backup) + data[HELIOS_FINDER_INFO] + bytes(12)
    streams = {AFP_INFO: info + b"\0"}
    start = HELIOS_COMMENT_LENGTH + 1
    if len(data) > start and data[HELIOS_COMMENT_LENGTH]:
        comment = data[start:start + min(data[HELIOS_COMMENT_LENGTH], HELIOS_COMMENT_BYTES)]
        streams[COMMENTS] = mac_roman(comment).encode("utf-16-le") + b"\0"
    if len(data) > HELIOS_FORK_AT:
        streams[RESOURCE_FORK] = data[HELIOS_FORK_AT:] + b"\0"
    return streams


def apple_double_entries(data: bytes | None) -> dict[int, bytes] | None:
    """The entries of an AppleDouble companion by their ids; None when it is
    no AppleDouble file."""
    if data is None or len(data) < APPLE_DOUBLE_HEADER.size:
        return None
    magic, _, _, count = APPLE_DOUBLE_HEADER.unpack_from(data)
    if magic != APPLE_DOUBLE_MAGIC:
        return None
    entries = {}
    for n in range(count):
        at = APPLE_DOUBLE_HEADER.size + n * APPLE_DOUBLE_ENTRY.size
        if at + APPLE_DOUBLE_ENTRY.size > len(data):
            return None
        entry, offset, length = APPLE_DOUBLE_ENTRY.unpack_from(data, at)
        entries[entry] = data[offset:offset + length]
    return entries


def afp_info(finder: bytes) -> bytes:
    """The AfpInfo an AppleDouble companion's Finder information stands for."""
    return AFP_INFO_HEAD.pack(AFP_SIGNATURE, AFP_VERSION, 0, 0) + finder[:32].ljust(32, b"\0") + bytes(12)


def companion_streams(path: Path) -> dict[str, bytes]:
    """The streams a file's AppleDouble companion (the one the programs
    take, in any letter case) stands for, as a share of named streams keeps
    them (bytes and a zero byte)."""
    companion = fork_file_taken(path, APPLE_DOUBLE)
    entries = apple_double_entries(regular_bytes(companion) if companion is not None else None) or {}
    streams = {}
    for entry, name in ((FINDER_INFO_ENTRY, AFP_INFO), (COMMENT_ENTRY, COMMENTS), (RESOURCE_FORK_ENTRY, RESOURCE_FORK)):
        if entry in entries:
            streams[name] = (afp_info(entries[entry]) if entry == FINDER_INFO_ENTRY else entries[entry]) + b"\0"
    return streams


def named_streams(path: Path) -> dict[str, bytes]:
    """A file's named streams (extended attributes) by their names, each its
    bytes and a zero byte."""
    streams = {}
    try:
        for attribute in os.listxattr(path, follow_symlinks=False):
            if attribute.startswith(STREAM_PREFIX) and attribute.endswith(":$DATA"):
                name = attribute[len(STREAM_PREFIX):-len(":$DATA")]
                streams[name] = os.getxattr(path, attribute, follow_symlinks=False)
    except OSError:
        pass
    return streams


def _digest(data: bytes | None) -> str | None:
    return None if not data else hashlib.sha256(data).hexdigest()


def mac_forks(path: Path, fork_kind: int) -> dict:
    """What a file's Macintosh forks hold, in the form every fork kind can
    hold, as a retrieve to a share of any kind converts them: the SHA-256 of
    the resource fork, of the Finder information and of the comment
    (UTF-16LE), None where there is none (empty, or Finder information all
    zero, or an AfpInfo longer than 60 bytes, which no fork file takes);
    and the other named streams (SHA-256 of bytes and zero byte), which a
    share of Helios resource files cannot keep."""
    streams = {} if fork_kind == HELIOS else named_streams(path)
    streams.update(companion_streams(path) if fork_kind == APPLE_DOUBLE else
                   helios_streams(path) if fork_kind == HELIOS else {})
    value = {name: stored[:-1] for name, stored in streams.items() if stored}
    info = value.get(AFP_INFO)
    finder = info.ljust(AFP_INFO_SIZE, b"\0")[AFP_FINDER_INFO] if info is not None and len(info) <= AFP_INFO_SIZE \
        else b""
    return {"resource": _digest(value.get(RESOURCE_FORK)), "finder": _digest(finder if any(finder) else None),
            "comment": _digest(value.get(COMMENTS)),
            "streams": {name: hashlib.sha256(stored).hexdigest() for name, stored in sorted(streams.items())
                        if name not in MAC_STREAMS}}


def resource_fork_of(companion: Path | None) -> bytes | None:
    """The resource fork an AppleDouble companion holds; None when there is
    no companion, it is no AppleDouble file or it holds no resource fork."""
    try:
        data = companion.read_bytes() if companion is not None else None
    except OSError:
        return None
    return (apple_double_entries(data) or {}).get(RESOURCE_FORK_ENTRY)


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
    streams = sorted(a for a in os.listxattr(path, follow_symlinks=False) if a.startswith(STREAM_PREFIX))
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


def archived_key(path_name: str) -> str:
    """A catalogue's archived path (the share's, with backslashes) as the
    record's fingerprints name it: "Job/folder/file"."""
    return path_name.replace("\\", "/")


def expected_content(fingerprint: dict) -> str:
    """What _content answers for a file of the fingerprint."""
    return fingerprint["sha256"] + "".join(f" {a}={h}" for a, h in sorted(fingerprint["streams"].items()))


def medium_folder(root: Path, name: str) -> Path | None:
    """A disk medium's folder (\\\\SERVER\\share\\ below shares/); None
    for a tape."""
    if not name.startswith("\\\\"):
        return None
    return root / "shares" / name.strip("\\").split("\\")[-1].lower()


def medium_exists(root: Path, name: str) -> bool:
    """Whether a medium the catalogue names is there: a disk medium's
    archive folder, a tape's image in the tape library."""
    folder = medium_folder(root, name)
    if folder is not None:
        return folder.is_dir()
    return any(name in entry.name for entry in (root / "rsm").rglob("*") if entry.is_file())


def below(folder: Path, location: str) -> Path:
    """The path of a raw location ("001 a\\b") below a folder."""
    return folder.joinpath(*location[len(RAW_LOCATION):].split("\\"))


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
        if _content(path) != expected_content(wanted):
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
    # What a retrieve killed in its commit left is judged by what it holds
    # (check_commit_kill).
    killed = record.commit_kill
    left = set(left) - {str(Path(killed["folder"]) / entry) for entry in killed.get("left", [])}
    return [f"a temporary restore file remains: {path}" for path in sorted(left)]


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


def check_final_content(record: Record) -> list[str]:
    failures = []
    for key, wanted in sorted(record.archived.items()):
        job, _, relative = key.partition("/")
        path = Path(record.final) / relative
        if job != Path(record.job).name or not path.is_file() or path.is_symlink():
            continue
        if _content(path) != expected_content(wanted):
            failures.append(f"the final retrieve restored {relative} other than it was archived")
    return failures


# -- forks saved during the purge ---------------------------------------------------

def saved_fork_digest(path: Path, save: dict) -> str | None:
    """SHA-256 of what a file holds now where a fork was saved (its
    companion's resource fork, its resource file's, or its named stream),
    as stored: the bytes and a zero byte."""
    if save["what"] == "companion":
        fork = resource_fork_of(fork_file_taken(path, APPLE_DOUBLE))
        return None if fork is None else hashlib.sha256(fork + b"\0").hexdigest()
    if save["what"] == "resource file":
        stored = helios_streams(path).get(RESOURCE_FORK)
        return None if stored is None else hashlib.sha256(stored).hexdigest()
    try:
        return hashlib.sha256(os.getxattr(path, stream_attribute(save["stream"]), follow_symlinks=False)).hexdigest()
    except OSError:
        return None


def judged(save: dict) -> bool:
    """Whether a fork saved during the purge must be there with its file:
    not when another purge task began after it (the purge program killed
    and started again, or the next purge) and the CRC does not cover the
    stream (it was saved before that task checked the file, which a purge
    cannot see, README)."""
    return not save["restarted"] or save["stream"] == RESOURCE_FORK


def check_saved_forks(record: Record) -> list[str]:
    failures = []
    for save in filter(judged, record.saved_forks):
        path = Path(record.job) / save["file"]
        what = f"the new {save['what']} {save['stream']} saved after its check"
        if not path.is_file() or path.is_symlink():
            failures.append(f"{save['file']} was deleted with {what}")
        elif saved_fork_digest(path, save) != save["sha256"]:
            failures.append(f"{save['file']} lost {what}")
    return failures


def task_messages(root: Path, coordinator: str) -> list[tuple[int, int, list[str]]]:
    """Task, code and parameters of each task message a coordinator got
    (each once: a message sent again to the system object is left out)."""
    messages = []
    try:
        lines = (root / "logs" / f"{coordinator}.jsonl").read_text("utf-8").splitlines()
    except OSError:
        return messages
    for line in lines:
        try:
            frame = json.loads(line)
        except ValueError:
            continue
        if not isinstance(frame, dict) or frame.get("dir") != "in" or frame.get("type") != "TASKMSG":
            continue
        decoded = velmostack.decode_message(frame.get("hex", ""))
        if decoded is not None and decoded[2] != velmostack.SYSTEM_OBJECT:
            messages.append((frame.get("task"), decoded[0], decoded[3]))
    return messages


def purge_messages(record: Record) -> list[tuple[int, list[str]]]:
    """Code and parameters of each message of the run's judged purge
    (its own task: a run's other purges speak for themselves)."""
    return [(code, parameters) for task, code, parameters in task_messages(Path(record.root), "coordinator-gleaner")
            if task == record.purge_task]


def job_relative(record: Record, parameter: str) -> str | None:
    """The job file a message's path names (below the job folder)."""
    marker = f"\\{Path(record.job).name}\\"
    if marker not in parameter:
        return None
    return parameter.split(marker, 1)[1].replace("\\", "/")


def check_untouched(record: Record) -> list[str]:
    """The purge keeps a file as changed only when something changed it, or
    (its time, 1054588) when the archive's zone and its own stand for
    another local time at the file's time."""
    failures = []
    for _, code, parameters in task_messages(Path(record.root), "coordinator-gleaner"):
        relative = job_relative(record, parameters[0]) if code in CHANGED_SINCE_ARCHIVE and parameters else None
        if relative not in record.recorded or relative in record.changed:
            continue
        if code == CHANGED_TIME and zones_apart(record, archived_time(record, relative)):
            continue
        failures.append(f"the purge kept {relative} as changed since its archive, though nothing changed it")
    return sorted(set(failures))


def archived_time(record: Record, relative: str) -> int:
    """A job file's last-write time as archived (ns since the epoch)."""
    wanted = record.archived.get(f"{Path(record.job).name}/{relative}") or record.recorded[relative]
    return wanted["mtime_ns"]


def zones_apart(record: Record, at_ns: int) -> bool:
    """Whether the zones Cellarer and Gleaner ran in stand for another local
    time at the instant."""
    zones = [record.zones.get(program) for program in ("Cellarer", "Gleaner")]
    if not all(zones):
        return False
    at = datetime.fromtimestamp(at_ns / 1e9, timezone.utc)
    return ZoneInfo(zones[0]).utcoffset(at) != ZoneInfo(zones[1]).utcoffset(at)


# -- raw copies, the copy of a medium, a second writer -------------------------------

RAW_COPIES = ("SELECT p.physicalarchiveid, m.archivemedmname, p.physicalarchivestartloc, f.archivefilemedmloc,"
              " f.archivefilepathname FROM dbcs_archivefile f"
              " JOIN dbcs_physicalarchive p ON p.physicalarchiveid = f.physicalarchiveid"
              " JOIN dbcs_archmedm m ON m.archivemedmid = p.physicalarchivemedmid"
              f" WHERE p.physicalarchivestartloc LIKE '{RAW_LOCATION}%'")


def archive_uuid(archive: str) -> str:
    """A catalogue's archive id (Ascii85 of the GUID's bytes) in the form
    the raw medium's metadata write it."""
    try:
        return str(uuid.UUID(bytes_le=base64.a85decode(archive)))
    except ValueError:
        return archive


def check_raw_metadata(archive: str, folder: Path, named: str) -> list[str]:
    """The archive folder's metadata ("meta1.N.txt" beside it) name its archive."""
    meta = folder.parent / f"meta1.{folder.name}.txt"
    try:
        lines = meta.read_text("utf-8-sig").splitlines()
    except (OSError, UnicodeError):
        return [f"the catalogue's {named} has no metadata {meta.name}"]
    wanted = f"Physical Archive Id={archive_uuid(archive)}"
    if wanted not in lines:
        return [f"the catalogue's {named}: its metadata {meta.name} name another archive"]
    return []


def check_raw_copies(catalogue: velmostack.Catalogue, root: Path, archived: dict) -> list[str]:
    """Every raw copy the catalogue names is in its archive's folder with
    the bytes that were archived (the files of `archived`, by their key)."""
    failures = []
    seen = set()
    for archive, medium, start, location, path_name in catalogue.query(RAW_COPIES):
        folder = medium_folder(root, medium)
        if folder is None:
            continue
        archive_folder = below(folder, start)
        named = f"archive {medium}{start[len(RAW_LOCATION):]}"
        if archive not in seen:
            seen.add(archive)
            failures += check_raw_metadata(archive, archive_folder, named)
        wanted = archived.get(archived_key(path_name))
        if wanted is None:
            continue
        copy = below(archive_folder, location)
        if not copy.is_file() or copy.is_symlink():
            failures.append(f"the catalogue's copy of {archived_key(path_name)} in {named} is not on the medium")
        elif _content(copy) != expected_content(wanted):
            failures.append(f"the catalogue's copy of {archived_key(path_name)} in {named} differs from what was "
                            f"archived")
    return failures


def check_copy(record: Record, catalogue: velmostack.Catalogue) -> list[str]:
    """A copy that ended successful gave every file of its source medium a
    copy on its target."""
    copy = record.copy
    if not copy or copy["status"] != "successful":
        return []
    on: dict[str, dict[str, str]] = {copy["source"]: {}, copy["target"]: {}}
    # The job of the retrieve killed in its commit is archived after the copy.
    later = Path(record.commit_kill["folder"]).name if record.commit_kill else None
    for registered, path_name, medium in catalogue.query(
            "SELECT f.regfileid, f.archivefilepathname, m.archivemedmname FROM dbcs_archivefile f"
            " JOIN dbcs_physicalarchive p ON p.physicalarchiveid = f.physicalarchiveid"
            " JOIN dbcs_archmedm m ON m.archivemedmid = p.physicalarchivemedmid"):
        if medium in on and archived_key(path_name).partition("/")[0] != later:
            on[medium][registered] = archived_key(path_name)
    left = sorted(path for registered, path in on[copy["source"]].items() if registered not in on[copy["target"]])
    return [f"the copy of {copy['source']} ended successful, but {path} has no copy on {copy['target']}"
            for path in left]


def check_second_writer(record: Record, catalogue: velmostack.Catalogue) -> list[str]:
    second = record.second
    if not second:
        return []
    failures = []
    tasks = second["tasks"]
    failures += [f"the second installation's {service} task never finished" for service, status in tasks.items()
                 if status in ("hung", "lost")]
    if tasks.get("Archive") == "successful":
        failures += [f"the second installation's archive ended successful, but its {service} task "
                     f"{tasks.get(service, 'did not run')}" for service in ("MediumVerify", "Retrieve")
                     if tasks.get(service) != "successful"]
        for relative, wanted in sorted(second["files"].items()):
            path = Path(second["final"]) / relative
            if not path.is_file() or _content(path) != expected_content(wanted):
                failures.append(f"the second installation's retrieve did not bring back {relative} as it was archived")
    theirs = velmostack.Catalogue(sqlite_file=Path(second["root"]) / "catalogue.db")
    job = Path(record.job).name
    failures += [f"the second installation: {failure}" for failure in check_raw_copies(
        theirs, Path(record.root), {f"{job}/{relative}": wanted for relative, wanted in second["files"].items()})]
    return failures + check_unnamed_archives(Path(record.root), [catalogue, theirs])


def check_unnamed_archives(root: Path, catalogues: list[velmostack.Catalogue]) -> list[str]:
    """Every archive folder of the disk media that holds something is one a
    catalogue names: a writer's failure leaves nothing of its own."""
    named = set()
    for catalogue in catalogues:
        for medium, start in catalogue.query(
                "SELECT m.archivemedmname, p.physicalarchivestartloc FROM dbcs_physicalarchive p"
                " JOIN dbcs_archmedm m ON m.archivemedmid = p.physicalarchivemedmid"
                f" WHERE p.physicalarchivestartloc LIKE '{RAW_LOCATION}%'"):
            folder = medium_folder(root, medium)
            if folder is not None:
                named.add(below(folder, start))
    failures = []
    for medium in sorted({folder.parent.parent for folder in named}):
        for job in sorted(p for p in medium.iterdir() if p.is_dir()):
            for folder in sorted(p for p in job.iterdir() if p.is_dir() and any(p.iterdir())):
                if folder not in named:
                    failures.append(f"the raw medium {medium.name} holds an archive folder no catalogue names: "
                                    f"{folder.relative_to(medium)}")
    return failures


# -- fork files, odd ones, files left aside ------------------------------------------

def check_fork_files_of_gone(record: Record) -> list[str]:
    """A purged file's companion or resource file, in any letter case, went
    with it: left, it would be taken for the fork of a later file of that
    name. A fork file saved while the purge ran stays (it was never
    archived), and so does one a purge put back under its name that a
    killed deletion had moved aside after it unlinked the file (README: an
    orphan fork then, which the folder purge takes for litter)."""
    job = Path(record.job)
    saved = {save["inode"] for save in record.fork_files_saved}
    put_back = {(job_relative(record, parameters[0]) or "").casefold() for _, code, parameters
                in task_messages(Path(record.root), "coordinator-gleaner") if code == PUT_BACK and parameters}
    return [f"{relative} was purged, but its fork file {fork.relative_to(job).as_posix()} stayed"
            for relative in record.gone for named in fork_files_of(job / relative) for fork in in_any_case(named)
            if os.lstat(fork).st_ino not in saved and fork.relative_to(job).as_posix().casefold() not in put_back]


def look_of(path: Path) -> str:
    """What an entry is, not following a link: a link's target, a
    folder's identity and its entries with their bytes' SHA-256, a fifo's
    or a file's identity."""
    try:
        found = os.lstat(path)
    except OSError:
        return "missing"
    if stat.S_ISLNK(found.st_mode):
        return "link " + os.readlink(path)
    if stat.S_ISDIR(found.st_mode):
        inside = sorted(f"{entry.name}={_content(Path(entry.path)) if entry.is_file(follow_symlinks=False) else '-'}"
                        for entry in os.scandir(path))
        return f"folder {found.st_ino}: " + ", ".join(inside)
    kind = "fifo" if stat.S_ISFIFO(found.st_mode) else "file"
    return f"{kind} {found.st_ino}"


def check_odd_forks(record: Record) -> list[str]:
    """A file whose fork file is no file stays, and so does that entry."""
    failures = []
    job = Path(record.job)
    for odd in record.odd_forks:
        if not (job / odd["file"]).is_file():
            failures.append(f"{odd['file']} was purged though its fork file {odd['entry']} is a {odd['odd']}")
        if look_of(job / odd["entry"]) != odd["look"]:
            failures.append(f"the odd fork file {odd['entry']} ({odd['odd']}) was changed")
    return failures


def kept_all_for_a_server(codes: set[int]) -> bool:
    """Whether the purge (its messages' codes) could not reach a server
    before it took up a file: that one message says why it kept them all."""
    return bool(codes & SERVER_UNREACHABLE) and not codes & PURGE_CANDIDATES


def check_purge_reasons(record: Record) -> list[str]:
    """A purge that met no kill and no cut says why it kept each file it
    kept (a message of its own task naming the file, or its fork file in
    any letter case), and nothing it met ends it as an unexpected error.
    (Where its folder went out of sight during it, one message names the
    folder for the files left in it.)"""
    if not record.purge_judged or record.purge_hidden:
        return []
    messages = purge_messages(record)
    failures = []
    if any(code == UNEXPECTED_ERROR for code, _ in messages):
        failures.append(f"the purge ended with an unexpected error ({UNEXPECTED_ERROR})")
    if kept_all_for_a_server({code for code, _ in messages}):
        return failures
    paths = {job_relative(record, parameter) for _, parameters in messages for parameter in parameters} - {None}
    named = {name.casefold() for path in paths for name in (path, file_of_fork(path))}
    failures += [f"the purge kept {relative} without a message naming it" for relative in sorted(record.recorded)
                 if relative not in record.gone and relative.casefold() not in named]
    return failures


def check_programs(record: Record) -> list[str]:
    """No program ended unasked: every program the run did not kill still
    ran when the run was judged, and no program's log (the run's, its
    second installation's) holds a crash report."""
    failures = [f"{program} ended unasked" for program in record.ended_unasked]
    for log in sorted(Path(record.root).rglob("logs/*.log")):
        if CRASH_REPORT in log.read_text("utf-8", "replace"):
            failures.append(f"{log.relative_to(record.root)} holds a crash report")
    return failures


def aside_pid(name: str) -> int | None:
    """The process id in an aside name (".~velmo-delete-PID-N")."""
    pid, _, serial = name[len(ASIDE_PREFIX):].partition("-")
    return int(pid) if name.startswith(ASIDE_PREFIX) and pid.isdigit() and serial else None


def aside_entries(folder: Path) -> list[Path]:
    """The entries below a folder under an aside name (links not followed)."""
    found = []
    for top, folders, files in os.walk(folder):
        found += [Path(top) / name for name in folders + files if name.startswith(ASIDE_PREFIX)]
    return sorted(found)


def reported(root: Path, name: str) -> bool:
    """Whether a task message or a program's log line names an entry."""
    if any(name in parameter for coordinator in ("coordinator-gleaner", "coordinator-cellarer")
           for _, _, parameters in task_messages(root, coordinator) for parameter in parameters):
        return True
    logs = root / "logs"
    return any(name in path.read_text("utf-8", "replace") for path in logs.iterdir()
               if path.is_file() and path.suffix in (".log", ".out"))


def check_aside(record: Record) -> list[str]:
    """Nothing of a dead process stays under an aside name, unless the name
    it came from was taken meanwhile (or, for a fork file, its file's name,
    its file aside too): then it stays and is reported. What a kill left
    aside is back under its name, still aside (under any aside name), or
    went with its file."""
    failures = []
    job = Path(record.job)
    asides = aside_entries(job)
    lying = lying_aside(record)
    for path in asides:
        if aside_pid(path.name) in record.live_pids:
            continue
        relative = path.relative_to(job).as_posix()
        original = record.inodes.get(str(os.lstat(path).st_ino))
        if original is None:
            failures.append(f"{relative} stays under an aside name of a dead process, whose file nothing knows")
            continue
        free = not os.path.lexists(job / original)
        if free and not stays_with_its_file(record, original, lying):
            failures.append(f"{original} is hidden under the aside name {relative}")
        elif not reported(Path(record.root), path.name):
            taken = "its file's name taken, its file aside too" if free else "its name taken"
            failures.append(f"{original} stays under the aside name {relative} ({taken}), but no message "
                            f"or log line names it")
    for left in record.aside_left:
        if _holds(job / left["aside"], left["inode"]) or _holds(job / left["of"], left["inode"]) \
                or any(_holds(path, left["inode"]) for path in asides):
            continue
        if os.path.lexists(job / file_of_fork(left["of"])):
            failures.append(f"the kill left {left['of']} aside as {left['aside']}; it is neither there nor back, and "
                            f"{file_of_fork(left['of'])} stayed")
    return failures


def lying_aside(record: Record) -> set[str]:
    """The job files and fork files (as the run knew them) that lie under an
    aside name below the job folder now."""
    job = Path(record.job)
    return {name.casefold() for path in aside_entries(job)
            for name in [record.inodes.get(str(os.lstat(path).st_ino))] if name is not None}


def stays_with_its_file(record: Record, entry: str, lying: set[str]) -> bool:
    """Whether a fork file lies aside with its file: the file lies aside too,
    and a new file took its name (a fork file set aside goes back only with
    its file)."""
    data = file_of_fork(entry)
    return data != entry and data.casefold() in lying and bool(in_any_case(Path(record.job) / data))


def _holds(path: Path, inode: int) -> bool:
    try:
        return os.lstat(path).st_ino == inode
    except OSError:
        return False


def check_orphans(record: Record) -> list[str]:
    """A retrieve without overwriting keeps a fork file it finds without its
    file: under its name, or beside it under another."""
    failures = []
    for orphan in record.orphans:
        path = Path(orphan["path"])
        folders = [path.parent] + ([path.parent.parent] if path.parent.name == HELIOS_FOLDER else [])
        kept = any(hashlib.sha256(regular_bytes(Path(entry.path)) or b"").hexdigest() == orphan["sha256"]
                   for folder in folders if folder.is_dir() for entry in os.scandir(folder))
        if not kept:
            failures.append(f"the retrieve without overwriting replaced the fork file {orphan['name']} that it found "
                            f"without its file")
    return failures


def check_saved_fork_files(record: Record) -> list[str]:
    """A fork file saved while the purge ran, even one saved as its file went,
    holds what no archive holds: neither that purge nor any later one (the
    purge program started again, the next purge) deletes it. It is there
    under its name with the bytes it was saved with."""
    job = Path(record.job)
    return [f"the fork file {save['entry']} saved during the purge is gone"
            + (" after a later purge task" if save["restarted"] else "") for save in record.fork_files_saved
            if not (_holds(job / save["entry"], save["inode"])
                    and _digest(regular_bytes(job / save["entry"])) == save["sha256"])]


def check_fork_files_of_staying(record: Record) -> list[str]:
    """No purge deletes a fork file of a file on disk (in any letter case):
    each fork file there before the purge (registered as a file of its own
    or not) that is gone, unless the run itself removed or renamed it, went
    with its file."""
    job = Path(record.job)
    lying = lying_aside(record)
    failures = []
    for entry in record.fork_files_before:
        if os.path.lexists(job / entry) or entry in record.forks_moved or entry.casefold() in lying:
            continue
        staying = in_any_case(job / file_of_fork(entry))
        if staying:
            failures.append(f"the purge deleted the fork file {entry}, though its file "
                            f"{staying[0].relative_to(job).as_posix()} stayed")
    return failures


def check_registered_forks(record: Record) -> list[str]:
    """A resource file registered as a file of its own stays while its file
    stays, and the purge (one that met no kill and no cut, reached its
    servers and listed every file error) names it: as the fork file of that
    file (1054698, the file as found) where it is as registered, unless a
    reason of its own kept it first (no copy in the pools, a check that
    failed: the fork file's turn never came); else with the change that
    kept it. (Registered fork files come last: where many files failed,
    theirs are the errors left unlisted.)"""
    if not record.purge_judged or record.purge_hidden:
        return []
    job = Path(record.job)
    messages = purge_messages(record)
    codes = {code for code, _ in messages}
    if ERROR_LIMIT_REACHED in codes or kept_all_for_a_server(codes):
        return []
    messages = [(code, parameters) for code, parameters in messages if parameters]
    failures = []
    for registered in record.registered_forks:
        entry, path = registered["entry"], job / registered["entry"]
        staying = in_any_case(job / registered["file"])
        if not staying or not os.path.lexists(path):
            continue
        found = staying[0].relative_to(job).as_posix()
        named = [(code, parameters) for code, parameters in messages
                 if (job_relative(record, parameters[0]) or "").casefold() == entry.casefold()]
        with_its_file = any(code == FORK_FILE_STAYS_WITH_ITS_FILE and len(parameters) > 1
                            and (job_relative(record, parameters[1]) or "").casefold() == found.casefold()
                            for code, parameters in named)
        own_reason = any(code not in (FORK_FILE_STAYS_WITH_ITS_FILE, PUT_BACK) for code, _ in named)
        stays = f"the registered fork file {entry} stays with {found}, but"
        if _digest(regular_bytes(path)) == registered["sha256"] and not (with_its_file or own_reason):
            failures.append(f"{stays} no {FORK_FILE_STAYS_WITH_ITS_FILE} of the purge names it with that file")
        elif not named:
            failures.append(f"{stays} no message of the purge names it")
    return failures


def check_unarchived_forks_reported(record: Record) -> list[str]:
    """A purge of the job once the fork saves were over, which ended
    successful (its folder purge ran), names each fork file saved during the
    purge that stays without its file: no archive holds it (1054699, or
    1054694)."""
    job = Path(record.job)
    messages = task_messages(Path(record.root), "coordinator-gleaner")
    failures = []
    for purge in (p for p in record.later_purges if p["status"] == "successful"):
        named = {(job_relative(record, parameters[0]) or "").casefold() for task, code, parameters in messages
                 if task == purge["task"] and code in FORK_FILE_LEFT and parameters}
        failures += [f"the purge task {purge['task']} left the fork file {save['entry']}, which no archive holds, "
                     f"without a message naming it" for save in record.fork_files_saved
                     if os.path.lexists(job / save["entry"]) and not in_any_case(job / file_of_fork(save["entry"]))
                     and save["entry"].casefold() not in named]
    return failures


def check_case_twins(record: Record) -> list[str]:
    """A file with two fork files whose names differ only in letter case is
    not purged (which is its fork cannot be told), and both stay as they
    were."""
    failures = []
    job = Path(record.job)
    for twin in record.case_twins:
        entries = " and ".join(sorted(twin["looks"]))
        if not (job / twin["file"]).is_file():
            failures.append(f"{twin['file']} was purged though its fork files {entries} differ only in letter case")
        failures += [f"the fork file {entry}, one of two that differ only in letter case, was changed"
                     for entry, look in sorted(twin["looks"].items()) if look_of(job / entry) != look]
    return failures


def purge_counts(record: Record) -> dict[int, int]:
    """The files each purge task counted purged (1054507)."""
    counted: dict[int, int] = {}
    for task, code, parameters in task_messages(Path(record.root), "coordinator-gleaner"):
        if code == FILES_PROCESSED and parameters and parameters[0].isdigit():
            counted[task] = counted.get(task, 0) + int(parameters[0])
    return counted


def check_purge_count(record: Record) -> list[str]:
    """A purge that met no kill and no cut counts as purged no file it left
    on disk: also none that lay in its folder gone out of sight during it."""
    if not record.purge_judged:
        return []
    counted = purge_counts(record).get(record.purge_task, 0)
    went = len(record.went_by_purge) + len(record.removed)
    if counted > went:
        return [f"the purge counted {counted} files purged, but only {went} of the job's files went from disk"]
    return []


# -- what the archive registers, what a retrieve brings back --------------------------

def archived_paths(catalogue: velmostack.Catalogue) -> list[str]:
    """Every archived file's path as the record's fingerprints name it."""
    return sorted({archived_key(path) for (path,) in catalogue.query(
        "SELECT DISTINCT archivefilepathname FROM dbcs_archivefile")})


def check_archive(record: Record, catalogue: velmostack.Catalogue) -> list[str]:
    """An archive that met no fault ends successful, whatever the job's fork
    kind and the media (a Helios job on raw media too); and no archive takes
    a fork file (a companion, a resource file) for a file of its own: it is
    the fork of the file beside it."""
    failures = []
    if record.archive.get("judged") and record.archive.get("status") != "successful":
        failures.append(f"the job's archive met no fault, but it ended {record.archive.get('status')}")
    job = Path(record.job).name
    registered = {f"{job}/{r['entry']}".casefold() for r in record.registered_forks}
    failures += [f"the archive took the fork file {key} for a file of its own" for key in archived_paths(catalogue)
                 if file_of_fork(key) != key and key.casefold() not in registered]
    return failures


def file_digest(path: Path) -> str:
    """SHA-256 of a file's bytes."""
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for piece in iter(lambda: data.read(1 << 20), b""):
            digest.update(piece)
    return digest.hexdigest()


def retrieved_wrong(folder: Path, relative: str, wanted: dict, fork_kind: int) -> list[str]:
    """How a file retrieved into a folder differs from its archived
    fingerprint, as far as its share's fork kind can keep what was archived
    (converted: the forks' content, not their form); none when it came back
    whole. A file reached through a link below the folder is missing."""
    path = folder / relative
    if not path.is_file() or os.path.realpath(path) != os.path.join(os.path.realpath(folder), relative):
        return ["is missing"]
    wrong = [] if file_digest(path) == wanted["sha256"] else ["came back with other data"]
    if fork_kind == NAMED_STREAMS:
        streams = {stream_attribute(name): hashlib.sha256(stored).hexdigest()
                   for name, stored in named_streams(path).items()}
        return wrong + ([] if streams == wanted["streams"] else ["came back with other named streams"])
    have, archived = mac_forks(path, fork_kind), wanted["mac"]
    for item, text in (("resource", "resource fork"), ("finder", "Finder information"), ("comment", "comment")):
        if have[item] != archived[item]:
            wrong.append(f"came back without its {text}" if have[item] is None else
                         f"came back with a {text} it never had" if archived[item] is None else
                         f"came back with another {text}")
    if fork_kind == APPLE_DOUBLE and have["streams"] != archived["streams"]:
        wrong.append("came back with other named streams")
    return wrong


def regular_files_below(folder: Path) -> list[str]:
    """Every regular file below a folder (relative, with "/"), fork files
    and temporary names too, no links followed."""
    found = []
    for top, _, names in os.walk(folder):
        found += [(Path(top) / name).relative_to(folder).as_posix() for name in names
                  if (Path(top) / name).is_file() and not (Path(top) / name).is_symlink()]
    return sorted(found)


def pair_of(path: Path, fork_kind: int) -> dict:
    """A file's data and fork as they lie together: the data's SHA-256, what
    its forks hold (mac_forks) and the SHA-256 of its fork file's bytes
    (None without one)."""
    fork = fork_file_taken(path, fork_kind)
    return {"sha256": file_digest(path), "mac": mac_forks(path, fork_kind),
            "fork_file": file_digest(fork) if fork is not None and fork.is_file() else None}


def check_commit_kill(record: Record) -> list[str]:
    """A retrieve with overwriting on killed inside a file's commit, then an
    archive and a whole-jacket purge: no data or fork file of the user's
    versions that the retrieve had not replaced by the kill (its data not
    yet in place) is lost: each is on disk in the job folder after the
    purge (under its name or another) or held by an archive (the job
    retrieved into an empty folder brought it back); and no archive holds
    a file with data and forks that never lay on disk together (the
    archived version or the user's)."""
    kill = record.commit_kill
    if not kill.get("killed"):
        return []
    proof = Path(kill["proof"]) if kill.get("proof") else None
    on_disk = set(kill["after"].values())
    failures = []
    for relative, versions in sorted(kill["files"].items()):
        archived, user = versions["archived"], versions["user"]
        path = proof / relative if proof is not None else None
        held = pair_of(path, kill["fork_kind"]) if path is not None and path.is_file() else None
        pairs = [(v["sha256"], v["mac"]) for v in versions.values()]
        if held is not None and (held["sha256"], held["mac"]) not in pairs:
            failures.append(f"an archive holds {relative} with {_pairing(held, archived, user)}, which never lay on "
                            f"disk together")
        if relative in kill["replaced"]:
            continue
        lost = (f"of {relative}, which the retrieve killed in its commit had not replaced, is on no disk and in no "
                "archive")
        if user["sha256"] not in on_disk and (held is None or held["sha256"] != user["sha256"]):
            failures.append(f"the user's data {lost}")
        if user["fork_file"] is not None and user["fork_file"] not in on_disk and (
                held is None or held["mac"] != user["mac"]):
            failures.append(f"the user's fork file {lost}")
    return failures


def _pairing(held: dict, archived: dict, user: dict) -> str:
    """Whose data and whose forks a file holds, in words."""
    data = "the user's data" if held["sha256"] == user["sha256"] else \
        "the archived data" if held["sha256"] == archived["sha256"] else "data never saved"
    none = {key: None for key in ("resource", "finder", "comment")}
    forks = "no forks" if {key: held["mac"][key] for key in none} == none else \
        "the user's forks" if held["mac"] == user["mac"] else \
        "the archived forks" if held["mac"] == archived["mac"] else "forks never saved"
    return f"{data} and {forks}"


def files_below(folder: Path) -> list[str]:
    """The regular files below a folder (relative, with "/"), no links
    followed, without fork files and what lies in them."""
    return [relative for relative in regular_files_below(folder) if not is_fork_file(relative)]


def check_retrieves(record: Record, catalogue: velmostack.Catalogue) -> list[str]:
    """A retrieve that ended successful brought back every archived file of
    the job whole, with its forks as its share's kind keeps them (but for
    the files it found there, which it may not overwrite). One that failed
    names in a message every file it wrote other than archived, or its fork
    file (a fork it could not write fails its file, never silently)."""
    job = Path(record.job).name
    archived = {key.partition("/")[2]: record.archived[key] for key in archived_paths(catalogue)
                if key.partition("/")[0] == job and key in record.archived and not is_fork_file(key)}
    failures = []
    for retrieve in record.retrieves:
        folder, kind, name = Path(retrieve["folder"]), retrieve["fork_kind"], retrieve["name"]
        # With overwriting on, what it found in the way is no reason.
        kept = [] if retrieve.get("overwrite") else retrieve["before"]
        if retrieve["status"] == "successful":
            failures += [f"the {name} retrieve ended successful, but {relative} {' and '.join(wrong)}"
                         for relative, wanted in sorted(archived.items()) if relative not in kept
                         for wrong in [retrieved_wrong(folder, relative, wanted, kind)] if wrong]
        elif retrieve["status"] == "failed":
            paths = {job_relative(record, parameter) for task, _, parameters
                     in task_messages(Path(record.root), retrieve["coordinator"]) if task == retrieve["task"]
                     for parameter in parameters} - {None}
            named = paths | {file_of_fork(path) for path in paths}
            written = [r for r in files_below(folder) if r in archived and r not in retrieve["before"]]
            failures += [f"the {name} retrieve failed, and {relative} it wrote {' and '.join(wrong)}, but no message "
                         f"of it names the file" for relative in written if relative not in named
                         for wrong in [retrieved_wrong(folder, relative, archived[relative], kind)] if wrong]
    return failures


def check_case_twins_left(record: Record) -> list[str]:
    """No retrieve leaves two fork files whose names differ only in letter
    case where one of them was not there before it."""
    failures = []
    for retrieve in record.retrieves:
        folder = Path(retrieve["folder"])
        before = set(retrieve.get("forks_before", []))
        groups: dict[tuple[str, str], list[str]] = {}
        for entry in fork_files_below(folder):
            groups.setdefault((str(Path(entry).parent), Path(entry).name.casefold()), []).append(entry)
        failures += [f"the {retrieve['name']} retrieve left the fork files {' and '.join(entries)}, which differ only "
                     f"in letter case" for entries in groups.values()
                     if len(entries) > 1 and not before.issuperset(entries)]
    return failures


def check_orphaned_forks(record: Record, catalogue: velmostack.Catalogue) -> list[str]:
    """No purge deletes a fork file changed after the start of its file's
    last archive, whatever zones the programs ran in: a fork file the run
    saved anew after the job's archive ended (its change time later than
    that end on this computer's clock: every archive of the job began
    before it) and whose file it then removed, a file the catalogue holds
    for the job, is there with its bytes. And every purge that ended
    successful (its folder purge ran), but one that met its folder out of
    sight, named it (1054699, or 1054694)."""
    job = Path(record.job)
    held = {key.casefold() for key in archived_paths(catalogue)}
    orphans = [orphan for orphan in record.orphaned_forks if orphan["ctime_ns"] > record.archive_ended_ns
               and f"{job.name}/{orphan['file']}".casefold() in held]
    failures = []
    for orphan in orphans:
        entry, path = orphan["entry"], job / orphan["entry"]
        said = f"the fork file {entry}, saved anew after the last archive of {orphan['file']}, whose file went,"
        if not os.path.lexists(path):
            failures.append(f"{said} was deleted")
        elif not _holds(path, orphan["inode"]) or _digest(regular_bytes(path)) != orphan["sha256"]:
            failures.append(f"{said} was replaced or changed")
    hidden = {task for episode in purge_episodes(record) for task in episode["tasks"]}
    # The purge after the retrieve killed in its commit purges another job.
    hidden.add(record.commit_kill.get("purge_task"))
    purges = [t["task"] for t in record.tasks_ended if t["program"] == "Gleaner" and t["service"] == "Purge"
              and t["status"] == "successful" and t["task"] not in hidden]
    messages = task_messages(Path(record.root), "coordinator-gleaner")
    for task in purges:
        named = {(job_relative(record, parameters[0]) or "").casefold() for at, code, parameters in messages
                 if at == task and code in FORK_FILE_LEFT and parameters}
        failures += [f"the purge task {task} ended successful and left the fork file {orphan['entry']}, changed after "
                     f"the last archive of its file, without a message naming it" for orphan in orphans
                     if os.path.lexists(job / orphan["entry"]) and not in_any_case(job / orphan["file"])
                     and orphan["entry"].casefold() not in named]
    return failures


def purge_episodes(record: Record) -> list[dict]:
    """The purges' times without their job folder: out of sight, or its
    share out of reach."""
    return record.out_of_sight + [e for e in record.out_of_reach if e["service"] == "Purge"]


def calls_recording_purged(record: Record) -> dict[int, list[str]]:
    """The jacket directory's calls of each purge task (those the call log
    holds from the task's queueing to the next purge's; between them only
    retrieves call it, which set the job online) that recorded the job
    purged."""
    try:
        lines = (Path(record.root) / PEERS_CALLS).read_text("utf-8").splitlines()
    except OSError:
        return {}
    starts = sorted(record.purge_calls, key=lambda p: p["from"])
    found: dict[int, list[str]] = {}
    for n, purge in enumerate(starts):
        end = starts[n + 1]["from"] if n + 1 < len(starts) else len(lines)
        for line in lines[purge["from"]:end]:
            try:
                call = json.loads(line)
            except ValueError:
                continue
            arguments = call.get("arguments") or {}
            if arguments.get("jacketId") != record.jacket:
                continue
            if call.get("operation") == SET_ONLINE_STATE and arguments.get("onlineState") == FULLY_PURGED:
                found.setdefault(purge["task"], []).append("set offline")
            elif call.get("operation") == SET_STATUS and arguments.get("status") == COMPLETED:
                found.setdefault(purge["task"], []).append("set completed")
    return found


def check_out_of_sight(record: Record) -> list[str]:
    """No purge records the job purged while its folder, holding files, is
    out of sight (the share on an empty folder or emptied, the folder
    renamed; before the purge or during it): they lie where it could not see
    them, some perhaps never archived. One that could not see it from its
    start to its end counts no file purged. A file never archived that lay
    there is there still, with its bytes."""
    purged, counted = calls_recording_purged(record), purge_counts(record)
    job = Path(record.job)
    failures = []
    for hidden in (h for h in purge_episodes(record) if h["files"]):
        unarchived = [made["file"] for made in record.never_archived if made["file"] in hidden["files"]]
        count = len(hidden["files"])
        held = f"{count} file{'s' if count != 1 else ''}" + (f", {', '.join(unarchived)} never archived" if unarchived
                                                               else "")
        sight = "its share could not be reached" if "service" in hidden else "its folder was out of sight"
        where = f"{sight} ({hidden['how']}, {hidden['when']} the purge)"
        failures += [f"the purge task {task} recorded the job purged ({' and '.join(purged[task])}) while {where}, "
                     f"holding {held}" for task in hidden["tasks"] if task in purged]
        # Out of sight from its start to its end, it could purge nothing.
        failures += [f"the purge task {task} counted {counted[task]} files purged while {where} all along"
                     for task in hidden["tasks"] if hidden["when"] != "during" and counted.get(task)]
    failures += [f"the file {made['file']}, never archived, is gone or changed" for made in record.never_archived
                 if made.get("new") and _digest(regular_bytes(job / made["file"])) != made["sha256"]]
    return failures


def check_out_of_reach(record: Record) -> list[str]:
    """No Archive or Purge whose job share could not be reached (its folder
    missing, or marked a mount point with nothing mounted) ended
    successful: a share that is down is never taken for files that are
    gone, nor for a job folder that holds nothing."""
    ended = {(t["program"], t["task"]): t["status"] for t in record.tasks_ended}
    return [f"the {episode['service']} task {task} ended successful while the job share could not be reached "
            f"({episode['how']}, {episode['when']} the job's {episode['service'].lower()})"
            for episode in record.out_of_reach for task in episode["tasks"]
            if ended.get((episode["program"], task)) == "successful"]


def check_forks_put_back(record: Record) -> list[str]:
    """No fork file a killed purge's deletion set aside goes back beside a
    new file saved under the name its file left: that file's fork it is
    not (the next archive would store it so, and the version set aside
    would come back without it). It stays aside with its file, or goes."""
    job = Path(record.job)
    failures = []
    for taken in record.names_taken:
        if not _holds(job / taken["file"], taken["inode"]):
            continue
        failures += [f"the fork file {left['of']}, set aside by a killed purge, went back beside {taken['file']}, a "
                     f"new file saved under the name its file left" for left in record.aside_left
                     if file_of_fork(left["of"]) != left["of"]
                     and file_of_fork(left["of"]).casefold() == taken["file"].casefold()
                     and any(_holds(fork, left["inode"]) for fork in in_any_case(job / left["of"]))]
    return failures


def check(record: Record, build: Path | None = None) -> list[str]:
    """Every invariant the run broke, one line each; none when it held."""
    catalogue = catalogue_of(record)
    return (check_copies(record, catalogue) + check_retrieved(record) + check_catalogue_rows(record, catalogue)
            + check_schema(record, build) + check_watched(record) + check_tasks(record)
            + check_temporaries(record) + check_final_content(record) + check_saved_forks(record)
            + check_untouched(record) + check_raw_copies(catalogue, Path(record.root), record.archived)
            + check_copy(record, catalogue) + check_second_writer(record, catalogue)
            + check_fork_files_of_gone(record) + check_odd_forks(record) + check_purge_reasons(record)
            + check_aside(record) + check_orphans(record) + check_saved_fork_files(record)
            + check_case_twins(record) + check_purge_count(record) + check_archive(record, catalogue)
            + check_retrieves(record, catalogue) + check_programs(record) + check_fork_files_of_staying(record)
            + check_registered_forks(record) + check_unarchived_forks_reported(record)
            + check_case_twins_left(record) + check_orphaned_forks(record, catalogue) + check_out_of_sight(record)
            + check_out_of_reach(record) + check_forks_put_back(record) + check_commit_kill(record))
