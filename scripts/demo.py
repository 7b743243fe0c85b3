#!/usr/bin/env python3
"""A first archive in one command, on a built checkout.

    scripts/demo.py [--root DIR] [--keep] [--files N] [--large-mb M]
                    [--naming-port PORT] [--build DIR]

Sets up a product root in a new scratch folder (or DIR, which must be empty
or new), starts omniNames, velmo-peers, the virtual tape library and a
SQLite catalogue on free ports of 127.0.0.1, makes a sample job and runs
the real programs in coordinator mode through a fake coordinator each:

    Archive            to an mtf: disk pool and a tape pool, verified
    MediumVerify       of both media
    Retrieve           into an empty share, compared byte for byte
    MediumLogicalCopy  of the tape to a raw: disk pool, compared byte for byte
    Purge              of the retrieved job

One line per step. Every server it started is stopped at the end, also
after a failure or Ctrl-C. Exit status 0 when every step did what it
should, 1 naming the step that did not, 2 for a wrong command line, 130
after Ctrl-C. A successful run removes its scratch folder unless --keep
(or --root) is given; a failed one keeps it for a look.
"""

from __future__ import annotations

import argparse
import filecmp
import random
import shutil
import sys
import tempfile
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import velmostack  # noqa: E402
from velmostack import StackError  # noqa: E402

SERVER = "FILER"
JOB_SHARE = "JobsOnA"
JOB_NAME = "Demo Job"
MTF_POOL = f"mtf:\\\\{SERVER}\\arch1\\"
TAPE_POOL = "\\Archive\\DLT"
RAW_POOL = f"raw:\\\\{SERVER}\\arch2\\"

# The messages that count a step's files: code and parameter.
FILES_PROCESSED = (1054507, 0)
ARCHIVE_VERIFIED_FILES = (1054640, 0)
COPY_FILES_COPIED = (1054637, 0)

# Folder and file names of the sample job, non-ASCII ones among them. The
# first file is the cover; every other name carries the file's number, so
# that no two files of a job share a path however many there are.
FOLDERS = ["", "Seiten", "Seiten/Überarbeitet", "Bilder", "Bilder/façade", "Schriften", "プルーフ"]
COVER = "Umschlag.pdf"
NAMES = ["Umschlag {}.pdf", "Innenteil {}.pdf", "Ørsted {}.tif", "naïve café {}.eps", "Notiz {}.txt", "校正 {}.jdf"]
# The large file is written in pieces of this many bytes.
PIECE = 1 << 20


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="demo.py", description="Archive, verify, retrieve, copy and purge a sample job with the real programs.")
    parser.add_argument("--root", type=Path, help="the product root (empty or new; default: a new scratch folder)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder after a successful run")
    parser.add_argument("--files", type=int, default=36, help="files of the sample job (default 36, at least 2)")
    parser.add_argument("--large-mb", type=int, default=8, help="MB of its one large file (default 8)")
    parser.add_argument("--naming-port", type=int, help="the naming service's port (default: a free one)")
    parser.add_argument("--build", type=Path, help="the build folder (default: build/ of this checkout)")
    arguments = parser.parse_args(argv)
    if arguments.files < 2:
        parser.error("--files takes at least 2")
    if arguments.large_mb < 0:
        parser.error("--large-mb takes 0 or more")
    if arguments.root is not None and arguments.root.exists() and (
            not arguments.root.is_dir() or any(arguments.root.iterdir())):
        parser.error(f"--root {arguments.root} is not an empty folder")
    return arguments


def job_file(n: int) -> Path:
    """The path of the sample job's file n in its folder."""
    name = COVER if n == 0 else NAMES[n % len(NAMES)].format(n)
    return Path(FOLDERS[n % len(FOLDERS)]) / name


def write_random(path: Path, size: int, generator: random.Random):
    """size bytes of the generator, written piece by piece."""
    with path.open("wb") as out:
        for start in range(0, size, PIECE):
            out.write(generator.randbytes(min(PIECE, size - start)))


def make_job(folder: Path, files: int, large_mb: int) -> list[Path]:
    """The sample job's files (relative paths, each its own): nested
    folders, non-ASCII names, the first file of large_mb MB; the same bytes
    every run."""
    generator = random.Random(55)
    relatives = []
    for n in range(files):
        relative = job_file(n)
        size = large_mb * 1000 * 1000 if n == 0 else generator.randrange(1, 200000)
        path = folder / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        write_random(path, size, generator)
        relatives.append(relative)
    return relatives


def fixture(jacket: str, relatives: list[Path]) -> dict:
    def location(path: str) -> dict:
        return {"server": SERVER, "share": JOB_SHARE, "path": path}

    files = [{"id": velmostack.new_id(), "location": location(velmostack.windows_path(Path(JOB_NAME) / r)),
              "pathKind": 1} for r in relatives]
    return {"jackets": [{"id": jacket, "name": JOB_NAME, "rootFolder": location(JOB_NAME), "files": files,
                         "hotFolders": []}]}


def differing(originals: Path, copies: Path, relatives: list[Path]) -> list[str]:
    """The files whose copy is missing or differs in a byte."""
    return [str(r) for r in relatives
            if not (copies / r).is_file() or not filecmp.cmp(originals / r, copies / r, shallow=False)]


def find_copy_root(medium: Path, relatives: list[Path]) -> Path | None:
    """The folder of a raw medium that holds the job's tree."""
    probe = relatives[-1]
    for candidate in medium.rglob(probe.name):
        root = candidate
        for _ in probe.parts:
            root = root.parent
        if (root / probe).is_file():
            return root
    return None


class Demo:
    def __init__(self, stack: velmostack.Stack, arguments):
        self.stack = stack
        self.arguments = arguments
        self.root = stack.root
        self.shares = self.root / "shares"
        self.originals = self.shares / "jobs"
        self.restored = self.shares / "restore"
        self.jacket = velmostack.new_id()
        self.relatives: list[Path] = []
        self.megabytes = 0.0
        self.step = "set-up"

    def line(self, step: str, status: str, files: int | None, seconds: float, note: str = ""):
        """One step: its status, the files it handled and their MB."""
        files_text = f"{files} files" if files is not None else ""
        megabytes = f"{self.megabytes * files / len(self.relatives):8.1f} MB" if files is not None else " " * 11
        print(f"{step:<18} {status:<11} {files_text:>9} {megabytes} {seconds:7.1f} s  {note}".rstrip(), flush=True)

    def ticket(self, name: str, settings: dict) -> Path:
        return self.stack.ticket(self.root / "tickets" / f"{name}.pdf", settings, step=self.step)

    # -- set-up -----------------------------------------------------------

    def set_up(self):
        started = time.monotonic()
        stack = self.stack
        stack.setup_product()
        self.relatives = make_job(self.originals / JOB_NAME, self.arguments.files, self.arguments.large_mb)
        self.megabytes = sum((self.originals / JOB_NAME / r).stat().st_size for r in self.relatives) / 1e6
        stack.add_share(SERVER, JOB_SHARE, self.originals)
        for share in ("arch1", "arch2", "Work"):
            stack.add_share(SERVER, share, self.shares / share.lower())
        stack.set_setting("Archiver", "DiskArchivePath", "sz", f"\\\\{SERVER}\\arch1;\\\\{SERVER}\\arch2")
        stack.set_setting("Archiver", "CopySpaceReservedForOthers", "dword", 0)
        stack.init_tape_library(drives=1, tapes=2)
        stack.init_catalogue()
        self.line("set-up", "ok", len(self.relatives), time.monotonic() - started,
                  f"sample job in {self.originals / JOB_NAME}")

        started = time.monotonic()
        self.step = "naming service"
        naming = stack.start_naming(self.arguments.naming_port)
        self.step = "peers"
        peers = stack.start_peers(fixture(self.jacket, self.relatives))
        self.step = "Cellarer"
        self.cellarer = stack.start_program("Cellarer")
        self.line("servers", "ok", None, time.monotonic() - started,
                  f"omniNames 127.0.0.1:{naming.port}, velmo-peers 127.0.0.1:{peers.port}, Cellarer")

    # -- the tasks ----------------------------------------------------------

    def run(self, program: velmostack.Program, service: str, ticket: Path, counted: tuple[int, int], note: str = ""):
        """Runs the task; the files its program counted in the message."""
        self.step = service
        result = program.run_task(service, ticket)
        counts = [int(m.parameters[counted[1]]) for m in result.messages
                  if m.code == counted[0] and len(m.parameters) > counted[1] and m.parameters[counted[1]].isdigit()]
        files = sum(counts) if counts else None
        if result.failed:
            problems = [m.text for m in result.problems()] or [m.text for m in result.messages]
            self.line(service, "FAILED", files, result.seconds, note)
            raise StackError(service, f"the task failed: {'; '.join(problems[-5:]) or 'no message'}")
        self.line(service, "successful", files, result.seconds, note)
        return files

    def job_settings(self, pools: list[str]) -> dict:
        return {"KVR_LockJob": False, "KVR_MaxArchivalErrors": 0, "KVR_JobId": self.jacket,
                "KVR_ArchiveMediaPoolList": pools, "archiver.id": self.jacket, "archiver.value": 3}

    def archive(self):
        self.step = "Archive"
        ticket = self.ticket("archive", {**self.job_settings([MTF_POOL, TAPE_POOL]), "KVR_VerifyArchive": True})
        files = self.run(self.cellarer, "Archive", ticket, FILES_PROCESSED, f"to {MTF_POOL} and {TAPE_POOL}, verified")
        if files != 2 * len(self.relatives):
            raise StackError("Archive", f"{files} files archived, not {2 * len(self.relatives)}")
        # The media's ids, which the medium tasks name, from the catalogue.
        media = {m["name"]: m["id"] for m in self.stack.media()}
        disk = MTF_POOL[len("mtf:"):]
        tape = next((name for name in media if name.startswith("VT")), None)
        if disk not in media or tape is None:
            raise StackError("Archive", f"the catalogue lacks a medium of a pool: {media}")
        self.media = [(disk, media[disk]), (tape, media[tape])]
        self.tape_medium = media[tape]

    def verify(self):
        for name, medium in self.media:
            self.step = "MediumVerify"
            ticket = self.ticket(f"verify-{medium}", {"KVR_LockJob": False, "KVR_ArchiveMediumId": medium})
            files = self.run(self.cellarer, "MediumVerify", ticket, ARCHIVE_VERIFIED_FILES, f"medium {name} {medium}")
            if files != len(self.relatives):
                raise StackError("MediumVerify", f"{files} files verified on {name}, not {len(self.relatives)}")

    def retrieve(self):
        self.step = "Retrieve"
        # The job's share is now an empty folder: every file must come back.
        self.stack.add_share(SERVER, JOB_SHARE, self.restored)
        root = f"\\\\{SERVER}\\{JOB_SHARE}\\{JOB_NAME}"
        self.stack.add_jacket(self.jacket, JOB_NAME, root)
        ticket = self.ticket("retrieve", {**self.job_settings([MTF_POOL, TAPE_POOL]),
                                          "KVR_OverwriteExistingFiles": False})
        self.run(self.cellarer, "Retrieve", ticket, FILES_PROCESSED, f"into the empty share {root}, every byte compared")
        wrong = differing(self.originals / JOB_NAME, self.restored / JOB_NAME, self.relatives)
        if wrong:
            raise StackError("Retrieve", f"{len(wrong)} files missing or different, first {wrong[0]}")

    def copy(self):
        self.step = "MediumLogicalCopy"
        ticket = self.ticket("copy", {"KVR_LockJob": False, "KVR_ArchiveMediumId": self.tape_medium,
                                      "KVR_MaxCopyDiskWorkspace": 1,
                                      "KVR_DiskWorkspaceLocation": f"\\\\{SERVER}\\Work",
                                      "KVR_ArchiveMediaPoolList": [RAW_POOL]})
        self.run(self.cellarer, "MediumLogicalCopy", ticket, COPY_FILES_COPIED,
                 f"{self.media[1][0]} to {RAW_POOL}, every byte compared")
        copied = find_copy_root(self.shares / "arch2", self.relatives)
        wrong = differing(self.originals / JOB_NAME, copied, self.relatives) if copied else ["the whole job"]
        if wrong:
            raise StackError("MediumLogicalCopy", f"{len(wrong)} files missing or different on the raw medium, "
                                                  f"first {wrong[0]}")

    def purge(self):
        self.step = "Purge"
        # Gleaner learns the disk media at its start: it starts after the
        # archive that made them.
        gleaner = self.stack.start_program("Gleaner")
        ticket = self.ticket("purge", {**self.job_settings([MTF_POOL, TAPE_POOL]),
                                       "KVR_MarkJobCompleteIfPurgeSucceeds": False})
        self.run(gleaner, "Purge", ticket, FILES_PROCESSED, f"of the retrieved job, in every pool of the archive")
        left = [str(r) for r in self.relatives if (self.restored / JOB_NAME / r).exists()]
        if left:
            raise StackError("Purge", f"{len(left)} files are still there, first {left[0]}")


def main(argv=None) -> int:
    arguments = parse_arguments(sys.argv[1:] if argv is None else argv)
    made_root = arguments.root is None
    root = Path(tempfile.mkdtemp(prefix="velmo-demo-")) if made_root else arguments.root.resolve()
    velmostack.install_signal_handlers()
    status = 0
    demo = None
    print(f"Velmo demo in {root}", flush=True)
    try:
        with velmostack.Stack(root, build=arguments.build) as stack:
            demo = Demo(stack, arguments)
            demo.set_up()
            demo.archive()
            demo.verify()
            demo.retrieve()
            demo.copy()
            demo.purge()
    except StackError as error:
        step = demo.step if demo is not None and error.step != demo.step else error.step
        print(f"demo: step {step} failed: {error.message if step == error.step else error}", file=sys.stderr)
        status = 1
    except velmostack.Interrupted as stop:
        print(f"demo: {stop} during step {demo.step if demo else 'set-up'}", file=sys.stderr)
        status = 128 + stop.signum
    except Exception:  # noqa: BLE001 - any other failure keeps the folder and says where it is
        traceback.print_exc()
        print(f"demo: step {demo.step if demo else 'set-up'} failed (above)", file=sys.stderr)
        status = 1
    print("All servers stopped.", flush=True)
    where(root, status == 0 and made_root and not arguments.keep)
    return status


def where(root: Path, remove: bool):
    if remove:
        shutil.rmtree(root, ignore_errors=True)
        print(f"Removed {root} (--keep leaves it for a look).")
        return
    print(f"Product root: {root} (registry.db, catalogue.db, tickets/)")
    print(f"Logs:         {root / 'logs'} (Cellarer.log, Gleaner.log; servers' output *.out; "
          f"coordinator frames *.jsonl; peers-calls.jsonl)")
    print(f"Media:        {root / 'shares/arch1'} (mtf:), {root / 'shares/arch2'} (raw:), "
          f"{root / 'rsm/tapes'} (tapes)")


if __name__ == "__main__":
    sys.exit(main())
