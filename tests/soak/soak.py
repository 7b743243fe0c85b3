#!/usr/bin/env python3
"""Seeded fault-injection soak: proof that no archived job is lost.

    tests/soak/soak.py [--runs N] [--jobs J] [--seed S ...] [--first-seed S]
                       [--catalogue auto|sqlite|postgres] [--keep] [--build DIR]
                       [--scratch DIR] [--quiet]

Each run makes a fresh product root ("Archiver" "EnableErrorInjection" 1),
a job from its seed (files of 0 to 8 MiB in nested folders, non-ASCII
names, named streams), a SQLite or PostgreSQL catalogue, the pools mtf:,
raw: and a tape pool, and has the real programs in coordinator mode
archive, verify, retrieve and purge it while the faults its seed planned
happen: failing medium and disk reads and writes (velmo-inject counters),
a medium thread held at a delay point while its program is killed and
started again with ":restart", kill -9 after a task's n-th frame, the
catalogue's connections cut (PostgreSQL), files rewritten or renamed over
before and during the purge, links planted in the job and target folders.
Then the faults stop, the job is retrieved once more into an empty folder
and the checker (check.py) judges the run.

`--seed S` replays a run: the plan (printed first) is a function of the
seed alone. `--runs N` runs N seeds from --first-seed (default: one from
the clock, printed), `--jobs J` of them at once, each on ports of its own,
and prints a table: runs, faults, kills, task outcomes, invariant failures
and the failing seeds. Exit status 0 when every run kept every invariant,
1 otherwise (also when a run could not be set up), 2 for a wrong command
line. A failing run keeps its product root (--keep keeps every one).
"""

from __future__ import annotations

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import asdict, dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "scripts"))
sys.path.insert(0, str(HERE))
import check  # noqa: E402
import velmostack  # noqa: E402
from velmostack import StackError  # noqa: E402

SERVER = "FILER"
JOB_SHARE = "JobsOnA"
JOB_NAME = "Soak Job"
OTHER_JOB = "Other Job"
MTF_POOL = f"mtf:\\\\{SERVER}\\arch1\\"
RAW_POOL = f"raw:\\\\{SERVER}\\arch2\\"
TAPE_POOL = "\\Archive\\DLT"
POOLS = [MTF_POOL, RAW_POOL, TAPE_POOL]
TAPE_DEVICE = "\\\\.\\Tape0"
# The .bkf disk medium's device in the injection table: its folder.
DISK_DEVICE = f"\\\\{SERVER}\\arch1"
DEVICES = [TAPE_DEVICE, DISK_DEVICE]
# A task that runs longer than this has hung: the run fails.
TASK_TIMEOUT = 240
# Times a delay point is set and closed again when the task before let go
# of the device's entry in between.
HOLD_ATTEMPTS = 5

FOLDERS = ["", "Seiten", "Seiten/Überarbeitet", "Bilder", "Bilder/façade", "プルーフ/校正 2"]
NAMES = ["Umschlag {}.pdf", "Ørsted {}.tif", "naïve café {}.eps", "校正 {}.jdf", "Notiz {}.txt", "Ärger {}.ps"]
STREAM_NAMES = ["AFP_AfpInfo", "Zone.Identifier", "Vorschau"]
MiB = 1024 * 1024

# The delay points of the medium threads: what each task kind passes.
DELAY_POINTS = {"Archive": [0, 1], "MediumVerify": [2], "Retrieve": [3]}
# The counters a task kind meets: medium reads and writes, disk reads
# (files read to archive) and writes (files restored).
COUNTERS = {"Archive": ["--write", "--disk-read"], "MediumVerify": ["--read"], "Retrieve": ["--read", "--disk-write"]}


# -- the plan -------------------------------------------------------------------

@dataclass
class JobFile:
    relative: str
    size: int
    streams: dict[str, int] = field(default_factory=dict)  # stream name: bytes


@dataclass
class Fault:
    phase: str  # Archive, MediumVerify, Retrieve, Purge
    kind: str
    detail: dict = field(default_factory=dict)

    def text(self) -> str:
        return FAULT_TEXTS.get(self.kind, "{phase}: {kind} {detail}").format(phase=self.phase, kind=self.kind,
                                                                           detail=self.detail, **self.detail)


FAULT_TEXTS = {
    "inject": "{phase}: {device} {counter} {frequency},{maximum}",
    "hold-kill": "{phase}: hold {device} at delay point {point}, kill -9, restart",
    "kill": "{phase}: kill -9 after the task's frame {frames}, restart",
    "cut": "{phase}: cut the catalogue's connections after the task's frame {frames}",
    "rewrite": "{phase}: before it, rewrite {file}",
    "rewrite-same-time": "{phase}: before it, rewrite {file} and give it back its time",
    "rename-over": "{phase}: before it, a new version renamed over {file}",
    "race": "{phase}: rename a new version over {file} after the task's frame {frames}",
    "link-job": "{phase}: before it, links in the job folder: {folder} and {file} to outside",
    "link-target": "{phase}: the target's folder {folder} is a link to outside",
}


@dataclass
class Plan:
    seed: int
    catalogue: str  # sqlite, postgres
    files: list[JobFile]
    faults: list[Fault]

    def of(self, phase: str, *kinds: str) -> list[Fault]:
        return [f for f in self.faults if f.phase == phase and (not kinds or f.kind in kinds)]

    def lines(self) -> list[str]:
        total = sum(f.size for f in self.files)
        streams = sum(len(f.streams) for f in self.files)
        head = (f"seed {self.seed}: {self.catalogue} catalogue, {len(self.files)} files, {total / MiB:.1f} MiB, "
                f"{streams} named streams, {len(self.faults)} faults")
        return [head] + [f"  fault {fault.text()}" for fault in self.faults]


def make_plan(seed: int, catalogue: str = "auto", postgres_up: bool = True, faults: bool = True) -> Plan:
    """The run of a seed: its job and its faults. Every draw is made
    whatever the choices, so a seed plans the same on every machine; only
    a PostgreSQL catalogue falls back to SQLite where no server answers."""
    rng = random.Random(seed)
    wants_postgres = rng.random() < 0.35
    chosen = {"sqlite": "sqlite", "postgres": "postgres"}.get(catalogue)
    if chosen is None:
        chosen = "postgres" if wants_postgres and postgres_up else "sqlite"
    files = []
    count = rng.randint(3, 9)
    for n in range(count):
        name = NAMES[rng.randrange(len(NAMES))].format(n)
        folder = FOLDERS[rng.randrange(len(FOLDERS))]
        roll = rng.random()
        size = 0 if roll < 0.1 else rng.randint(1, 4096) if roll < 0.45 else rng.randint(4097, 600000) \
            if roll < 0.9 else rng.randint(MiB, 8 * MiB)
        streams = {}
        if rng.random() < 0.25:
            streams[STREAM_NAMES[rng.randrange(len(STREAM_NAMES))]] = rng.randint(0, 4000)
        files.append(JobFile(f"{folder}/{name}".lstrip("/"), size, streams))
    plan = Plan(seed, chosen, files, [])
    candidates = _fault_candidates(rng, plan)
    wanted = rng.randint(1, 3)
    picked = rng.sample(range(len(candidates)), min(wanted, len(candidates)))
    if faults:
        plan.faults = [candidates[i] for i in sorted(picked) if candidates[i].kind != "cut" or chosen == "postgres"]
    return plan


def _fault_candidates(rng: random.Random, plan: Plan) -> list[Fault]:
    """Every fault a run may meet, with its details drawn; the plan takes
    some of them."""
    files = [f.relative for f in plan.files]
    folders = sorted({str(Path(f).parent) for f in files if "/" in f}) or [""]
    candidates = []
    for phase in ("Archive", "MediumVerify", "Retrieve"):
        counter = COUNTERS[phase][rng.randrange(len(COUNTERS[phase]))]
        candidates.append(Fault(phase, "inject", {"device": rng.choice(DEVICES), "counter": counter,
                                                  "frequency": rng.choice([200, 1000, 5000, 10000]),
                                                  "maximum": rng.randint(1, 3)}))
        candidates.append(Fault(phase, "hold-kill", {"device": rng.choice(DEVICES),
                                                     "point": rng.choice(DELAY_POINTS[phase])}))
    for phase in ("Archive", "MediumVerify", "Retrieve", "Purge"):
        candidates.append(Fault(phase, "kill", {"frames": rng.randint(1, 8)}))
        candidates.append(Fault(phase, "cut", {"frames": rng.randint(1, 6)}))
    candidates.append(Fault("Purge", rng.choice(["rewrite", "rewrite-same-time", "rename-over"]),
                            {"file": rng.choice(files)}))
    candidates.append(Fault("Purge", "race", {"file": rng.choice(files), "frames": rng.randint(1, 6)}))
    candidates.append(Fault("Archive", "link-job", {"folder": "Verweis", "file": "Verweis.pdf"}))
    candidates.append(Fault("Retrieve", "link-target", {"folder": rng.choice(folders)}))
    return candidates


def finished(frames: list[dict], task: int) -> bool:
    return any(f.get("task") == task and f.get("type") == "FINISH" for f in frames)


# -- files ----------------------------------------------------------------------

def stream_attribute(name: str) -> str:
    return f"user.DosStream.{name}:$DATA"


def fingerprint(path: Path) -> dict:
    """SHA-256 of a file's data and of each named stream, and its time."""
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for piece in iter(lambda: data.read(MiB), b""):
            digest.update(piece)
    streams = {}
    try:
        for attribute in sorted(os.listxattr(path, follow_symlinks=False)):
            if attribute.startswith("user.DosStream."):
                value = os.getxattr(path, attribute, follow_symlinks=False)
                streams[attribute] = hashlib.sha256(value).hexdigest()
    except OSError:
        pass
    return {"sha256": digest.hexdigest(), "streams": streams, "mtime_ns": path.stat().st_mtime_ns}


def write_file(path: Path, size: int, streams: dict[str, int], rng: random.Random):
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "wb") as out:
        left = size
        while left:
            piece = min(left, MiB)
            out.write(rng.randbytes(piece))
            left -= piece
    for name, length in streams.items():
        # The stream's bytes and a zero byte, as the file layer keeps them.
        os.setxattr(path, stream_attribute(name), rng.randbytes(length) + b"\0")


def regular_files(folder: Path) -> list[str]:
    """The regular files below a folder (relative, with "/"), no links followed."""
    found = []
    for top, folders, names in os.walk(folder):
        for name in names:
            path = Path(top) / name
            if path.is_file() and not path.is_symlink():
                found.append(path.relative_to(folder).as_posix())
    return sorted(found)


# -- a run ----------------------------------------------------------------------

@dataclass
class TaskOutcome:
    program: str
    service: str
    task: int
    status: str  # successful, failed, hung, lost


@dataclass
class RunResult:
    seed: int
    catalogue: str
    faults: int = 0
    fired: int = 0
    kills: int = 0
    tasks: list[TaskOutcome] = field(default_factory=list)
    failures: list[str] = field(default_factory=list)
    error: str = ""
    root: str = ""
    seconds: float = 0.0

    def outcome_counts(self) -> dict[str, int]:
        counts: dict[str, int] = {}
        for task in self.tasks:
            counts[task.status] = counts.get(task.status, 0) + 1
        return counts

    def passed(self) -> bool:
        return not self.failures and not self.error


class SoakRun:
    def __init__(self, stack: velmostack.Stack, plan: Plan, say=print):
        self.stack = stack
        self.plan = plan
        self.say = say
        self.root = stack.root
        self.shares = self.root / "shares"
        self.jobs = self.shares / "jobs"
        self.job = self.jobs / JOB_NAME
        self.target = self.shares / "target"
        self.final = self.shares / "final"
        self.outside = self.root / "outside"
        self.jacket = velmostack.new_id()
        self.result = RunResult(plan.seed, plan.catalogue, faults=len(plan.faults))
        self.record = check.Record(root=str(self.root), pools=POOLS, job=str(self.job), final=str(self.final / JOB_NAME),
                                   watched=[str(self.outside), str(self.jobs / OTHER_JOB)],
                                   scanned=[str(self.shares)], catalogue=plan.catalogue)
        self.programs: dict[str, velmostack.Program] = {}
        self.rng = random.Random(plan.seed * 7919 + 1)

    # -- set-up ---------------------------------------------------------------

    def set_up(self):
        stack = self.stack
        stack.setup_product()
        stack.set_setting("Archiver", "EnableErrorInjection", "dword", 1)
        stack.set_setting("Archiver", "DiskArchivePath", "sz", f"\\\\{SERVER}\\arch1;\\\\{SERVER}\\arch2")
        stack.set_setting("Archiver", "CopySpaceReservedForOthers", "dword", 0)
        stack.add_share(SERVER, JOB_SHARE, self.jobs)
        for share in ("arch1", "arch2", "Work"):
            stack.add_share(SERVER, share, self.shares / share.lower())
        stack.init_tape_library(drives=1, tapes=3)
        postgres = velmostack.PostgresServer.read() if self.plan.catalogue == "postgres" else None
        if self.plan.catalogue == "postgres" and postgres is None:
            raise StackError("catalogue", "no PostgreSQL server answers (scripts/services.sh start)")
        catalogue = stack.init_catalogue(postgres)
        self.record.database = catalogue.database or ""
        stack.tool("velmo-inject", "create", "4", step="error injection")
        self.make_files()
        stack.add_jacket(self.jacket, JOB_NAME, f"\\\\{SERVER}\\{JOB_SHARE}\\{JOB_NAME}")
        stack.start_naming()
        stack.start_peers(self.fixture())
        self.programs["Cellarer"] = stack.start_program("Cellarer")

    def make_files(self):
        rng = random.Random(self.plan.seed * 7919)
        for job_file in self.plan.files:
            write_file(self.job / job_file.relative, job_file.size, job_file.streams, rng)
        write_file(self.jobs / OTHER_JOB / "Seiten/Innenteil.pdf", 5000, {}, rng)
        write_file(self.outside / "Seiten" / Path(self.plan.files[0].relative).name, 3000, {}, rng)
        for folder in {str(Path(f.relative).parent) for f in self.plan.files}:
            for job_file in self.plan.files:
                if str(Path(job_file.relative).parent) == folder:
                    # A file of the same name as a job file, where a link
                    # to this folder would send it.
                    write_file(self.outside / folder / Path(job_file.relative).name, 2000, {}, rng)
        write_file(self.outside / "Verweis.pdf", 1500, {}, rng)
        self.record.watched_before = check.snapshot(self.record.watched)

    def fixture(self) -> dict:
        def location(path: str) -> dict:
            return {"server": SERVER, "share": JOB_SHARE, "path": path}

        files = [{"id": velmostack.new_id(), "pathKind": 1,
                  "location": location(velmostack.windows_path(Path(JOB_NAME) / f.relative))} for f in self.plan.files]
        return {"jackets": [{"id": self.jacket, "name": JOB_NAME, "rootFolder": location(JOB_NAME), "files": files,
                             "hotFolders": []}]}

    def ticket(self, name: str, settings: dict) -> Path:
        return self.stack.ticket(self.root / "tickets" / f"{name}.pdf", settings)

    def job_settings(self) -> dict:
        return {"KVR_LockJob": False, "KVR_MaxArchivalErrors": 0, "KVR_JobId": self.jacket,
                "KVR_ArchiveMediaPoolList": POOLS, "archiver.id": self.jacket, "archiver.value": 3}

    # -- tasks with their faults --------------------------------------------------

    def run_task(self, program_name: str, service: str, ticket: Path, phase: str) -> TaskOutcome:
        faults = self.plan.of(phase)
        program = self.programs[program_name]
        for fault in faults:
            if fault.kind == "inject":
                self.stack.inject(fault.detail["device"], fault.detail["counter"],
                                  f"{fault.detail['frequency']},{fault.detail['maximum']}")
        holds = [f for f in faults if f.kind == "hold-kill"]
        holder = self.hold(holds[0].detail["device"], holds[0].detail["point"]) if holds else None
        task = program.queue(service, ticket)
        self.record.tasks.setdefault(program.coordinator.name, []).append(task)
        try:
            if holder is not None:
                self.kill_when_held(program_name, task, holds[0])
            for fault in sorted((f for f in faults if f.kind in ("kill", "cut", "race")),
                                key=lambda f: f.detail["frames"]):
                self.act_after_frames(program_name, task, fault)
            outcome = self.wait(program_name, service, task)
        finally:
            if holder is not None:
                self.stack.release_delay(holder)
            if any(f.kind == "inject" for f in faults):
                self.count_injected()
            self.clear_injection()
        self.result.tasks.append(outcome)
        return outcome

    def hold(self, device: str, point: int):
        """Enables the device's delay point and closes it. A medium thread
        of the task before may still hold the device's entry, and when it
        lets go it clears the entry, this point with it: the holder then
        finds no entry of the name, and the point is set and closed again."""
        for attempt in range(1, HOLD_ATTEMPTS + 1):
            self.stack.inject(device, "--delay", str(point))
            try:
                return self.stack.hold_delay(device, point)
            except StackError as error:
                if attempt == HOLD_ATTEMPTS or "no entry is named" not in error.message:
                    raise
        return None

    def wait(self, program_name: str, service: str, task: int) -> TaskOutcome:
        program = self.programs[program_name]
        try:
            result = program.wait(task, TASK_TIMEOUT)
        except StackError as error:
            status = "lost" if not program.server.running() else "hung"
            self.say(f"  {service} task {task}: {status}: {error.message.splitlines()[0]}")
            return TaskOutcome(program_name, service, task, status)
        status = "failed" if result.failed else "successful"
        return TaskOutcome(program_name, service, task, status)

    def clear_injection(self):
        for device in DEVICES:
            try:
                self.stack.inject(device)
            except StackError:
                pass

    def count_injected(self):
        """Whether the table's counters failed an operation (a device's
        entry is cleared when its program lets go of it: a guess)."""
        try:
            shown = self.stack.tool("velmo-inject", "show", step="error injection")
        except StackError:
            return
        if any(int(n) for n in re.findall(r"injected (\d+)", shown)):
            self.result.fired += 1

    def restart(self, program_name: str):
        self.result.kills += 1
        program = self.programs[program_name]
        program.kill()
        # The table's entry of the dead thread keeps its faults: the new
        # process must not meet them again.
        self.clear_injection()
        self.programs[program_name] = self.stack.start_program(program_name, restart_of=program)

    def kill_when_held(self, program_name: str, task: int, fault: Fault):
        """Kills the program once a medium thread waits at the held point;
        nothing when the task ends first (its media did not pass there)."""
        watcher = self.stack.watch_delay(fault.detail["device"], fault.detail["point"])
        coordinator = self.programs[program_name].coordinator
        try:
            while not watcher.wait_for_line(velmostack.DELAY_REACHED, 0.5):
                if not watcher.running() or coordinator.wait_until(lambda frames: finished(frames, task), 0.5):
                    return
        finally:
            watcher.stop()
        self.result.fired += 1
        self.restart(program_name)

    def act_after_frames(self, program_name: str, task: int, fault: Fault):
        program = self.programs[program_name]
        wanted = fault.detail["frames"]

        def reached(frames):
            if finished(frames, task):
                return "finished"
            return "reached" if sum(f.get("task") == task for f in frames) >= wanted else None

        state = program.coordinator.wait_until(reached, TASK_TIMEOUT)
        if state != "reached":
            return
        self.result.fired += 1
        if fault.kind == "kill":
            self.restart(program_name)
        elif fault.kind == "cut":
            self.stack.catalogue.cut_connections()
        elif fault.kind == "race":
            self.new_version(fault.detail["file"], rename=True)

    # -- changes of the job -----------------------------------------------------------

    def new_version(self, relative: str, rename: bool, same_time: bool = False):
        """A new version of a job file: rewritten in place, or written
        beside it and renamed over it as programs save; its fingerprint is
        what the file must hold from now on."""
        path = self.job / relative
        if not path.is_file():
            return
        before = path.stat()
        size = self.rng.randint(1, 50000)
        if rename:
            temporary = path.with_name(f".{path.name}.saving")
            write_file(temporary, size, {}, self.rng)
            os.rename(temporary, path)
        else:
            with open(path, "r+b") as out:
                out.write(self.rng.randbytes(size))
                out.truncate()
        if same_time:
            os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
        if relative in self.record.recorded:
            self.record.recorded[relative] = fingerprint(path)

    def plant_job_links(self, fault: Fault):
        self.result.fired += 1
        os.symlink(self.outside / "Seiten", self.job / fault.detail["folder"])
        os.symlink(self.outside / "Verweis.pdf", self.job / fault.detail["file"])

    def plant_target_link(self, fault: Fault):
        self.result.fired += 1
        folder = fault.detail["folder"]
        link = self.target / JOB_NAME / folder
        link.parent.mkdir(parents=True, exist_ok=True)
        self.outside.joinpath(folder).mkdir(parents=True, exist_ok=True)
        os.symlink(self.outside / folder, link)

    def point_job_share(self, folder: Path):
        """The job share on another folder: the retrieves write there."""
        self.stack.add_share(SERVER, JOB_SHARE, folder)

    # -- the phases ---------------------------------------------------------------------

    def archive(self):
        for fault in self.plan.of("Archive", "link-job"):
            self.plant_job_links(fault)
        ticket = self.ticket("archive", {**self.job_settings(), "KVR_VerifyArchive": True})
        self.run_task("Cellarer", "Archive", ticket, "Archive")

    def verify(self):
        media = self.stack.media()
        for n, medium in enumerate(media):
            ticket = self.ticket(f"verify-{n}", {"KVR_LockJob": False, "KVR_ArchiveMediumId": medium["id"]})
            # The verify faults meet the first medium only.
            self.run_task("Cellarer", "MediumVerify", ticket, "MediumVerify" if n == 0 else "-")

    def retrieve_into(self, folder: Path, name: str, phase: str):
        """A retrieve of the job with the job share on the folder; the
        faults of the phase meet it."""
        folder.mkdir(parents=True, exist_ok=True)
        self.point_job_share(folder)
        try:
            ticket = self.ticket(name, {**self.job_settings(), "KVR_OverwriteExistingFiles": False})
            self.run_task("Cellarer", "Retrieve", ticket, phase)
        finally:
            self.point_job_share(self.jobs)

    def retrieve(self):
        for fault in self.plan.of("Retrieve", "link-target"):
            self.plant_target_link(fault)
        self.retrieve_into(self.target, "retrieve", "Retrieve")

    def purge(self):
        self.record.recorded = {relative: fingerprint(self.job / relative) for relative in regular_files(self.job)}
        for fault in self.plan.of("Purge", "rewrite", "rewrite-same-time", "rename-over"):
            self.result.fired += 1
            self.new_version(fault.detail["file"], rename=fault.kind == "rename-over",
                             same_time=fault.kind == "rewrite-same-time")
        # Gleaner learns the disk media at its start: after the archive.
        self.programs["Gleaner"] = self.stack.start_program("Gleaner")
        ticket = self.ticket("purge", {**self.job_settings(), "KVR_MarkJobCompleteIfPurgeSucceeds": False})
        self.run_task("Gleaner", "Purge", ticket, "Purge")
        self.record.gone = [r for r in self.record.recorded if not os.path.lexists(self.job / r)]

    def final_retrieve(self):
        """With every fault stopped, the job once more into an empty folder."""
        self.retrieve_into(self.final, "final-retrieve", "-")

    def judge(self) -> list[str]:
        self.record.tasks_ended = [asdict(t) for t in self.result.tasks]
        self.record.save()
        return check.check(self.record, self.stack.build)


def run_seed(seed: int, catalogue: str, scratch: Path, build: Path | None, keep: bool, say=print,
             faults: bool = True) -> RunResult:
    """One run of the seed in a new product root below scratch."""
    postgres_up = velmostack.PostgresServer.read() is not None
    plan = make_plan(seed, catalogue, postgres_up, faults)
    for line in plan.lines():
        say(line)
    root = Path(tempfile.mkdtemp(prefix=f"soak-{seed}-", dir=scratch))
    started = time.monotonic()
    result = RunResult(seed, plan.catalogue, faults=len(plan.faults), root=str(root))
    stack = velmostack.Stack(root, build=build, keep=True)
    soak = None
    try:
        with stack:
            soak = SoakRun(stack, plan, say)
            result = soak.result
            result.root = str(root)
            soak.set_up()
            soak.archive()
            soak.verify()
            soak.retrieve()
            soak.purge()
            soak.final_retrieve()
            result.failures = soak.judge()
            stack.keep = keep or bool(result.failures)
    except StackError as error:
        result.error = f"{error.step}: {error.message.splitlines()[0] if error.message else ''}"
        stack.keep = True
    result.seconds = time.monotonic() - started
    for failure in result.failures:
        say(f"  INVARIANT {failure}")
    if result.error:
        say(f"  ERROR {result.error}")
    if result.passed() and not keep:
        shutil.rmtree(root, ignore_errors=True)
    else:
        say(f"  product root kept: {root}")
    return result


# -- many runs ------------------------------------------------------------------------

def run_child(seed: int, arguments, scratch: Path) -> tuple[RunResult, str]:
    """A run in a process of its own (its servers die with it)."""
    command = [sys.executable, "-B", str(Path(__file__).resolve()), "--seed", str(seed), "--json", "--catalogue",
               arguments.catalogue, "--scratch", str(scratch)]
    if arguments.keep:
        command.append("--keep")
    if arguments.build:
        command += ["--build", str(arguments.build)]
    done = subprocess.run(command, capture_output=True, text=True)
    lines = done.stdout.splitlines()
    try:
        data = json.loads(lines[-1])
        data["tasks"] = [TaskOutcome(**t) for t in data["tasks"]]
        result = RunResult(**data)
    except (IndexError, ValueError, TypeError):
        result = RunResult(seed, "?", error=f"the run ended with {done.returncode}: {done.stderr.strip()[-300:]}")
    return result, "\n".join(lines[:-1] + ([done.stderr.strip()] if done.stderr.strip() else []))


def table(results: list[RunResult]) -> str:
    outcomes: dict[str, int] = {}
    for result in results:
        for status, count in result.outcome_counts().items():
            outcomes[status] = outcomes.get(status, 0) + count
    failing = [r for r in results if not r.passed()]
    rows = [
        ("runs", f"{len(results)} ({sum(r.catalogue == 'postgres' for r in results)} on PostgreSQL)"),
        ("faults", f"{sum(r.faults for r in results)} planned, {sum(r.fired for r in results)} fired"),
        ("kills", str(sum(r.kills for r in results))),
        ("outcomes", ", ".join(f"{count} {status}" for status, count in sorted(outcomes.items())) or "none"),
        ("invariant failures", f"{sum(len(r.failures) for r in results)} in {sum(bool(r.failures) for r in results)} runs"),
        ("set-up errors", str(sum(bool(r.error) for r in results))),
        ("failing seeds", " ".join(str(r.seed) for r in failing) or "none"),
    ]
    return "\n".join(f"{name:<20} {value}" for name, value in rows)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="soak.py", description="Seeded fault-injection runs of the real programs.")
    parser.add_argument("--runs", type=int, default=1, help="runs of consecutive seeds (default 1)")
    parser.add_argument("--jobs", type=int, default=1, help="runs at once, each on ports of its own (default 1)")
    parser.add_argument("--seed", type=int, action="append", help="replay this seed (repeatable)")
    parser.add_argument("--first-seed", type=int, help="the first seed of --runs (default: from the clock)")
    parser.add_argument("--catalogue", choices=["auto", "sqlite", "postgres"], default="auto",
                        help="auto: the seed picks PostgreSQL where the server is up")
    parser.add_argument("--keep", action="store_true", help="keep every product root, not only failing ones")
    parser.add_argument("--scratch", type=Path, help="folder of the product roots (default: the temporary folder)")
    parser.add_argument("--build", type=Path, help="the build folder (default: build/ of this checkout)")
    parser.add_argument("--plan-only", action="store_true", help="print the plans and stop")
    parser.add_argument("--json", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args(argv)
    if arguments.runs < 1 or arguments.jobs < 1:
        parser.error("--runs and --jobs take 1 or more")
    return arguments


def main(argv=None) -> int:
    arguments = parse_arguments(sys.argv[1:] if argv is None else argv)
    if arguments.seed:
        seeds = list(arguments.seed)
    else:
        first = arguments.first_seed if arguments.first_seed is not None else int(time.time()) % 1000000 * 1000
        seeds = list(range(first, first + arguments.runs))
    if arguments.plan_only:
        up = velmostack.PostgresServer.read() is not None
        for seed in seeds:
            print("\n".join(make_plan(seed, arguments.catalogue, up).lines()))
        return 0
    scratch = arguments.scratch or Path(tempfile.gettempdir())
    scratch.mkdir(parents=True, exist_ok=True)
    if arguments.json:
        result = run_seed(seeds[0], arguments.catalogue, scratch, arguments.build, arguments.keep)
        print(json.dumps(asdict(result), ensure_ascii=False), flush=True)
        return 0
    if len(seeds) == 1 and arguments.jobs == 1:
        velmostack.install_signal_handlers()
        result = run_seed(seeds[0], arguments.catalogue, scratch, arguments.build, arguments.keep)
        print(run_line(result))
        print(table([result]))
        return 0 if result.passed() else 1
    print(f"soak: {len(seeds)} runs, seeds {seeds[0]}..{seeds[-1]}, {arguments.jobs} at once", flush=True)
    results = []
    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        futures = [pool.submit(run_child, seed, arguments, scratch) for seed in seeds]
        for future in concurrent.futures.as_completed(futures):
            result, output = future.result()
            results.append(result)
            print(run_line(result), flush=True)
            if not result.passed():
                print("\n".join("    " + line for line in output.splitlines()), flush=True)
    results.sort(key=lambda r: r.seed)
    print(table(results))
    return 0 if all(r.passed() for r in results) else 1


def run_line(result: RunResult) -> str:
    outcomes = ", ".join(f"{count} {status}" for status, count in sorted(result.outcome_counts().items()))
    verdict = "ok" if result.passed() else f"{len(result.failures)} invariant failures" if result.failures \
        else "ERROR"
    return (f"seed {result.seed:<10} {result.catalogue:<8} faults {result.fired}/{result.faults} kills {result.kills}"
            f"  tasks: {outcomes or 'none'}  {result.seconds:6.1f} s  {verdict}")


if __name__ == "__main__":
    sys.exit(main())
