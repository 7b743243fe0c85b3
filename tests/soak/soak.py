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
before and during the purge, links planted in the job and target folders,
new resource forks and named streams saved while the purge runs (the job
share keeps forks in named streams, AppleDouble companions or Helios
resource files), a second installation archiving a job of the same name
to the same raw: medium at the same time, a .bkf damaged and then copied
to raw: by a MediumLogicalCopy, fork files that are folders, links or
fifos, the purge program killed while its deletion has a file aside
(then the next purge), fork files saved in two steps, removed or written
anew while the deletion has their file's names aside, fork files named in
another letter case than their files (or two of them for one file), the
tape pool's tape in the Velmo 1.0 format, velmo-peers (the workflow's
servers) stopped during a task and started again, resource files
registered as files of the job (and their files' data changed alone), a
second purge of the job, Cellarer and Gleaner in zones of their own, fork
files saved anew whose files went, the job folder out of sight for a
purge, the job share out of reach (its folder missing, or a mount point
with nothing mounted) for an archive and a purge of their own, a new file
saved under the name a killed purge left aside, a retrieve with overwriting
on killed inside a file's commit (then an archive and a purge of its job).
Then the faults stop, the job is retrieved once
more into an empty folder (and, when planned, into one holding fork files
without their files, into a copy of the job folder as the purge left it
or an empty folder of a share of companions or resource files, and, with
overwriting on, into one holding fork files in another letter case than
their files) and the checker (check.py) judges the run.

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
import ctypes
import hashlib
import itertools
import json
import mmap
import os
import random
import re
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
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
OTHER_FILE = "Seiten/Innenteil.pdf"
MTF_POOL = f"mtf:\\\\{SERVER}\\arch1\\"
RAW_POOL = f"raw:\\\\{SERVER}\\arch2\\"
# The pool of the copies of a damaged medium: a raw medium without the
# job's archive, so that the copy has every file to copy.
RAW_COPY_POOL = f"raw:\\\\{SERVER}\\arch3\\"
TAPE_POOL = "\\Archive\\DLT"
POOLS = [MTF_POOL, RAW_POOL, TAPE_POOL]
TAPE_DEVICE = "\\\\.\\Tape0"
# The .bkf disk medium's device in the injection table: its folder.
DISK_DEVICE = f"\\\\{SERVER}\\arch1"
DEVICES = [TAPE_DEVICE, DISK_DEVICE]
# A raw medium's writes wait at the delay point 0 of the entry the medium
# names (its folder with the backslash).
RAW_DEVICE = RAW_POOL.partition(":")[2]
# A task that runs longer than this has hung: the run fails.
TASK_TIMEOUT = 240
# Times a delay point is set and closed again when the task before let go
# of the device's entry in between.
HOLD_ATTEMPTS = 5

FOLDERS = ["", "Seiten", "Seiten/Überarbeitet", "Bilder", "Bilder/façade", "プルーフ/校正 2"]
NAMES = ["Umschlag {}.pdf", "Ørsted {}.tif", "naïve café {}.eps", "校正 {}.jdf", "Notiz {}.txt", "Ärger {}.ps"]
STREAM_NAMES = ["AFP_AfpInfo", "Zone.Identifier", "Vorschau"]
RESOURCE_FORK = check.RESOURCE_FORK
# A share's fork kinds (its ForkKinds value): the forks in named streams,
# in AppleDouble companions ("._name"), or in Helios resource files
# (".rsrc/name").
NAMED_STREAMS, APPLE_DOUBLE, HELIOS = check.NAMED_STREAMS, check.APPLE_DOUBLE, check.HELIOS
FORKS_IN = {NAMED_STREAMS: "named streams", APPLE_DOUBLE: "AppleDouble companions", HELIOS: "Helios resource files"}
# What a program saves anew where a share keeps a file's resource fork.
FORK_SAVED_AS = {NAMED_STREAMS: "stream", APPLE_DOUBLE: "companion", HELIOS: "resource file"}
MiB = 1024 * 1024
GiB = 1024 * MiB

# The delay points of the medium threads: what each task kind passes.
DELAY_POINTS = {"Archive": [0, 1], "MediumVerify": [2], "Retrieve": [3]}
# The counters a task kind meets: medium reads and writes, disk reads
# (files read to archive) and writes (files restored).
COUNTERS = {"Archive": ["--write", "--disk-read"], "MediumVerify": ["--read"], "Retrieve": ["--read", "--disk-write"]}
# How often a run plans each fault added after the first ones (a fork saved
# during the purge, a second writer of the raw medium, a damaged medium
# copied), and how a .bkf is damaged before its copy.
FORK_SAVES = 0.3
SECOND_WRITER = 0.15
DAMAGED_COPY = 0.2
DAMAGES = ["flip", "cut", "grow"]
# The bytes of named streams a job file may have in all.
STREAM_ROOM = 3800
# How often a run plans each fault added after those: a share of Helios
# resource files (of the runs that would keep their forks in named
# streams), an odd fork file (of the runs on companions or resource
# files), a kill while the purge has a file aside, fork files a retrieve
# finds without their files; how often an odd fork file is there before
# the archive already.
HELIOS_SHARES = 0.4
HELIOS_SAVES = 0.5
ODD_FORKS = 0.3
ODD_BEFORE_ARCHIVE = 0.25
ASIDE_KILLS = 0.25
ASIDE_WHEN = ["aside", "put-back", "name-taken"]
ORPHAN_FORKS = 0.2
# What the odd fork files hold: a folder's one file; a link's target folder
# lies outside the job.
ODD_CONTENT = "Inhalt.txt"
ODD_TARGET = "Fremder Ordner"
# How often a run plans each fault added after those: an extra retrieve
# (into a copy of the job folder as the purge left it, or into an empty
# folder of a share of companions or resource files; from every pool or
# one), fork files saved anew, in two steps or removed while the purge
# has names aside or after its check (not with a kill during the
# deletion), fork files named in another letter case than their files
# (and, of those runs, a file with two such fork files), the tape pool's
# tape written in the Velmo 1.0 format.
FORK_RETRIEVES = 0.5
RETRIEVE_POOLS = ["every pool", MTF_POOL, RAW_POOL, TAPE_POOL]
ASIDE_SAVES = 0.4
ASIDE_SAVE_AT = ["aside 1", "aside 1", "aside 2", "close 1", "close 2"]
ASIDE_SAVE_HOW = ["two-step", "remove"]
CASE_FORKS = 0.35
CASE_TWINS = 0.35
VELMO_TAPES = 0.3
# How often a run plans the fault added after those: velmo-peers (the
# workflow's servers) stopped during a task of a kind that calls them and
# started again, on its port, when the task ended or some frames later;
# and the task kinds it meets.
PEER_OUTAGES = 0.25
PEER_OUTAGE_PHASES = ["Archive", "Retrieve", "Purge"]
# How often a run plans each fault added after those: Helios resource files
# registered as files of the job (as the archives of earlier builds
# registered them) and, of those runs, one such file's data changed alone
# before the purge; a second purge after the purge (which, on a share of
# fork files, meets a fork file saved as its file went); a retrieve with
# overwriting on into a folder holding fork files in another letter case
# than their files (with their files' data there or not).
REGISTERED_FORKS = 0.5
DATA_ALONE = 0.7
DATA_CHANGES = ["rewrite", "rewrite-same-time", "rename-over"]
SECOND_PURGES = 0.6
CASE_RETRIEVES = 0.3
# How often a run plans each piece added after those: Cellarer and Gleaner
# in time zones of their own (TZ in each one's environment: a pair far
# apart or with daylight saving, either way round); fork files saved anew
# after the archive whose files are then removed before the purge (of the
# runs on companions or resource files; every such run in two zones, and
# there every file is removed but those other faults need, as a purge in
# another zone than the archive keeps every file there as changed and
# reaches its folder purge only without them); the job folder out of sight
# for a purge (before the purge, while it runs, or after it), then back.
ZONE_RUNS = 0.25
ZONE_PAIRS = [("Etc/GMT-14", "Etc/GMT+12"), ("Pacific/Auckland", "America/Los_Angeles"),
              ("Australia/Lord_Howe", "UTC"), ("Asia/Kolkata", "America/St_Johns")]
ORPHANED_FORKS = 0.3
ORPHANED_SAVES = ["rewrite", "replace", "rewrite", "none"]
OUT_OF_SIGHT = 0.3
OUT_OF_SIGHT_WHEN = ["before", "during", "after"]
OUT_OF_SIGHT_HOW = ["share-empty", "share-emptied", "renamed"]
OUT_OF_SIGHT_CHANGE = ["none", "rewrite", "new-file"]
# Where the job folder lies while it is renamed, what an unmounted share's
# folder holds meanwhile, and the file added before it goes out of sight.
RENAMED_JOB = "Soak Job (alt)"
NEW_FILE = "Nachtrag.pdf"
# How often a run plans each piece added after those: the job share out of
# reach (its folder missing, or marked a mount point with nothing mounted)
# for an archive and for a purge of their own, before the job's archive or
# purge or after it, then back; the purge program killed once its deletion
# moved a file and its fork file aside, and a new file saved under the name
# the file left (of the runs on companions or resource files with no other
# kill or save during the deletion), with a fork file of its own in one of
# three.
OUT_OF_REACH = 0.3
OUT_OF_REACH_TASKS = [("Archive",), ("Purge",), ("Archive", "Purge")]
OUT_OF_REACH_HOW = ["share-missing", "mount-point"]
OUT_OF_REACH_WHEN = ["before", "after"]
ASIDE_TAKEN = 0.75
ASIDE_TAKEN_WITH_FORK = 1 / 3
# Where the job share's folder lies while it is missing, and where the
# folders of a mount point with nothing mounted lie meanwhile.
SHARE_AWAY = "share away"
UNMOUNTED = "unmounted volume"
# How often a run plans the piece added after those: a retrieve with
# overwriting on killed inside the commit of one file's restore, over files
# the user changed after their archive (with and without fork files on
# either side), on a share of companions or resource files of its own (the
# job's kind where it keeps fork files, else drawn); then Cellarer started
# anew (the retrieve's task comes back to it only later), an archive and a
# whole-jacket purge of that job. Its job, share, files and pools.
COMMIT_KILLS = 0.2
# The kill lands after the rename of the file's fork files (a swap, the
# user's one moved aside, the restored one moved in) or of its data.
COMMIT_KILL_AT = ["fork", "data"]
# A file's fork file in its archive and in the user's version after it.
COMMIT_FORKS = [(True, True), (False, True), (True, False), (False, False)]
COMMIT_SHARE = "JobsOnR"
COMMIT_JOB = "Rückholung"
COMMIT_NAMES = ["Anzeige {}.pdf", "Seiten/Ørsted {}.tif", "naïve café {}.eps", "Bilder/Notiz {}.txt"]
COMMIT_POOLS = [MTF_POOL, RAW_POOL]
# What of the archive's plan is no fault: an archive with these alone must
# end successful (an archive of its own with the job share out of reach
# runs apart from it).
ARCHIVE_SETTINGS = ("case-fork", "velmo-tape", "registered-fork", "out-of-reach")
# Where the tape format of the next new tape is chosen once.
TAPE_FORMAT_KEY = "HKLM\\Software\\Vesk\\Velmo\\1.0\\Default\\SEQM"
# The Finder information (type and creator, then flags and the rest) and
# comments the fork files of a run's files hold.
FINDER_TYPES = [b"PDF CARO", b"TIFF8BIM", b"EPSFART5", b"TEXTttxt"]
COMMENTS_TEXT = ["Freigabe Kunde", "2. Korrektur", "bitte pruefen", ""]


# -- the plan -------------------------------------------------------------------

@dataclass
class JobFile:
    relative: str
    size: int
    streams: dict[str, int] = field(default_factory=dict)  # stream name: bytes
    fork: int = 0  # bytes of its resource fork (none when 0)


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
    "fork-save": "{phase}: save a new {what} {stream} of {file} after its close {closes}",
    "second-writer": "{phase}: a second installation archives {count} files of a job of the same name to {pool} at "
                     "the same time",
    "damaged-copy": "{phase}: {damage} the .bkf in {job}/{file} ({at:.2f} of its data), then copy the medium to "
                    "{pool}, skip on error {skip}",
    "odd-fork": "{phase}: before it, the fork file of {file} is a {odd}",
    "aside-kill": "{phase}: kill -9 while the deletion has {file} aside ({when}; {names} of its names), then the "
                  "next purge",
    "orphan-fork": "{phase}: after the final retrieve, one without overwriting into a share of {where} that holds "
                   "the fork files of {files} without their files",
    "fork-retrieve": "{phase}: at the end, one more without overwriting from {pool} into {into} on a share of "
                     "{where}",
    "aside-save": "{phase}: {action} {when}",
    "case-fork": "{phase}: before it, the fork files of {files} named in another letter case",
    "case-twin": "{phase}: before it, a second fork file of {file} whose name differs only in letter case",
    "velmo-tape": "{phase}: the tape pool's new tape written in the Velmo 1.0 format",
    "peer-outage": "{phase}: velmo-peers stopped after the task's frame {frames}, started again {back_text}",
    "registered-fork": "{phase}: the job registers the resource files of {files} as files of their own",
    "data-alone": "{phase}: before it, the data of {file} alone changed ({how}), its registered resource file as "
                  "archived",
    "second-purge": "{phase}: after it, the job purged once more",
    "case-retrieve": "{phase}: at the end, one with overwriting into a share of {where} that holds the fork files "
                     "of {files} in another letter case (the files there: {with_data})",
    "zones": "{phase}: Cellarer runs in {cellarer}, Gleaner in {gleaner}",
    "orphaned-fork": "{phase}: before it, the files {files} removed, after the fork files of {saved_files} were saved "
                     "anew",
    "out-of-sight": "{phase}: the job folder out of sight {when_text} ({how_text}{change_text}), then back",
    "out-of-reach": "{phase}: the job share out of reach for {task_text} {when} it ({how_text}), then back",
    "aside-taken": "{phase}: kill -9 once the deletion has {file} and its fork file aside, then a new {file} saved "
                   "under its name{fork_text}, then the next purge",
    "commit-kill": "{phase}: at the end, one with overwriting from {pool} over a job of its own on a share of {where}, "
                   "its files saved anew after their archive, killed after the {at} rename of {file}'s commit "
                   "({sides}), then an archive and a whole-jacket purge",
}


@dataclass
class Plan:
    seed: int
    catalogue: str  # sqlite, postgres
    files: list[JobFile]
    faults: list[Fault]
    fork_kind: int = NAMED_STREAMS  # the job share's

    def of(self, phase: str, *kinds: str) -> list[Fault]:
        return [f for f in self.faults if f.phase == phase and (not kinds or f.kind in kinds)]

    def kinds(self) -> dict[str, int]:
        """The faults planned of each kind."""
        counts: dict[str, int] = {}
        for fault in self.faults:
            counts[fault.kind] = counts.get(fault.kind, 0) + 1
        return counts

    def lines(self) -> list[str]:
        total = sum(f.size for f in self.files)
        streams = sum(len(f.streams) for f in self.files)
        forks = sum(bool(f.fork) for f in self.files)
        where = FORKS_IN[self.fork_kind]
        head = (f"seed {self.seed}: {self.catalogue} catalogue, {len(self.files)} files, {total / MiB:.1f} MiB, "
                f"{streams} named streams, {forks} resource forks in {where}, {len(self.faults)} faults")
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
    # Drawn after every draw above: a seed planned before the forks and
    # the faults below existed keeps its job and its faults.
    _draw_forks(rng, plan)
    added = _fork_saves(rng, plan) + _second_writer(rng, plan) + _damaged_copy(rng, plan)
    # And these after those.
    added = _helios_share(rng, plan, added)
    added += _odd_fork(rng, plan) + _aside_kill(rng, plan) + _orphan_forks(rng, plan)
    # And these after those.
    added += _fork_retrieve(rng, plan) + _aside_saves(rng, plan, added) + _case_forks(rng, plan) + _velmo_tape(rng)
    # And this after those.
    added += _peer_outage(rng)
    # And these after those.
    added += _registered_forks(rng, plan, added) + _second_purge(rng, plan, added) + _case_retrieve(rng, plan)
    # And these after those.
    zones = _zones(rng)
    held = [candidates[i] for i in picked] + added
    orphaned = _orphaned_forks(rng, plan, bool(zones), held)
    added += zones + orphaned + _out_of_sight(rng, plan, orphaned)
    # And these after those.
    added += _out_of_reach(rng)
    added += _aside_taken(rng, plan, [candidates[i] for i in picked] + added)
    # And this after those.
    added += _commit_kill(rng, plan)
    if faults:
        plan.faults = [candidates[i] for i in sorted(picked) if candidates[i].kind != "cut" or chosen == "postgres"]
        plan.faults += added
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


def _draw_forks(rng: random.Random, plan: Plan):
    """The job share's fork kind and the files with a resource fork. A
    file's named streams, restored as extended attributes, must fit into
    the room the file system keeps for them (ext4: one block)."""
    plan.fork_kind = APPLE_DOUBLE if rng.random() < 0.4 else NAMED_STREAMS
    for job_file in plan.files:
        size = rng.randint(1, 3000)
        room = STREAM_ROOM - sum(job_file.streams.values())
        if rng.random() < 0.4 and room > 0:
            job_file.fork = min(size, room)


def _fork_choices(job_file: JobFile, fork_kind: int) -> list[tuple[str, str]]:
    """What of a file a program may save anew: its resource fork (in its
    companion, resource file or stream) and its other named streams."""
    fork = [(FORK_SAVED_AS[fork_kind], RESOURCE_FORK)] if job_file.fork else []
    return fork + [("stream", name) for name in sorted(job_file.streams)]


def _fork_saves(rng: random.Random, plan: Plan) -> list[Fault]:
    """Forks and streams saved anew during the purge, each after the n-th
    close of its file during the purge: its first is the purge's look at
    the candidates, its second the check that reads it (then comes the
    deletion). A stream the CRC does not cover is saved after the check
    (a change before it is what the purge cannot see, README)."""
    planned = rng.random() < FORK_SAVES
    saves = []
    for job_file in plan.files:
        roll, closes, pick = rng.random(), rng.randint(1, 2), rng.random()
        choices = _fork_choices(job_file, plan.fork_kind)
        if planned and choices and roll < 0.5:
            what, stream = choices[int(pick * len(choices))]
            closes = closes if stream == RESOURCE_FORK else 2
            saves.append(Fault("Purge", "fork-save", {"file": job_file.relative, "what": what, "stream": stream,
                                                      "closes": closes}))
    return saves


def _second_writer(rng: random.Random, plan: Plan) -> list[Fault]:
    """Another installation's archive of a job of the same name (its files
    named as the first of the job's, their bytes its own) to the raw medium."""
    roll, count = rng.random(), rng.randint(2, 6)
    sizes = [rng.randint(0, 300000) for _ in range(6)]
    if roll >= SECOND_WRITER:
        return []
    names = [plan.files[n % len(plan.files)].relative for n in range(count)]
    files = dict(zip(dict.fromkeys(names), sizes))
    return [Fault("Archive", "second-writer", {"pool": RAW_POOL, "count": len(files), "files": files})]


def _damaged_copy(rng: random.Random, plan: Plan) -> list[Fault]:
    """A .bkf damaged in the data of one of its files, then its medium
    copied: a file of the job (which has copies in the other pools too), or
    the file of another job archived to that medium alone."""
    roll, damage, start, at = rng.random(), rng.choice(DAMAGES), rng.randrange(len(plan.files)), rng.random()
    other, skip, grown = rng.random() < 0.5, rng.random() < 0.5, rng.choice([0, 64 * GiB])
    # A file of 64 bytes or more: its bytes are found in the .bkf.
    victims = [f.relative for f in plan.files[start:] + plan.files[:start] if f.size >= 64]
    job, victim = (OTHER_JOB, OTHER_FILE) if other else (JOB_NAME, victims[0] if victims else None)
    if roll >= DAMAGED_COPY or victim is None:
        return []
    return [Fault("Copy", "damaged-copy", {"damage": damage, "job": job, "file": victim, "at": at, "grown": grown,
                                           "pool": RAW_COPY_POOL, "skip": skip})]


def _helios_share(rng: random.Random, plan: Plan, added: list[Fault]) -> list[Fault]:
    """Some runs that would keep forks in named streams keep them in Helios
    resource files: the reader of such a share takes no named streams, so
    the job has none, and only resource forks are saved anew (in more runs
    than forks in other places are: those of the runs that planned none)."""
    roll, more = rng.random(), rng.random()
    draws = [(rng.random(), rng.randint(1, 2)) for _ in plan.files]
    if roll >= HELIOS_SHARES or plan.fork_kind != NAMED_STREAMS:
        return added
    plan.fork_kind = HELIOS
    for job_file in plan.files:
        job_file.streams = {}
    kept = []
    for fault in added:
        if fault.kind == "fork-save":
            if fault.detail["stream"] != RESOURCE_FORK:
                continue
            fault.detail["what"] = FORK_SAVED_AS[HELIOS]
        kept.append(fault)
    if not any(fault.kind == "fork-save" for fault in kept) and more < HELIOS_SAVES:
        kept += [Fault("Purge", "fork-save", {"file": job_file.relative, "what": FORK_SAVED_AS[HELIOS],
                                              "stream": RESOURCE_FORK, "closes": closes})
                 for job_file, (chance, closes) in zip(plan.files, draws) if job_file.fork and chance < 0.5]
    return kept


def _odd_fork(rng: random.Random, plan: Plan) -> list[Fault]:
    """A file whose fork file is no file: a companion that is a folder or
    a link to a folder, a resource file that is a fifo."""
    roll, pick, variant, early = rng.random(), rng.randrange(len(plan.files)), rng.random(), rng.random()
    if roll >= ODD_FORKS or plan.fork_kind == NAMED_STREAMS:
        return []
    odd = "fifo" if plan.fork_kind == HELIOS else "folder" if variant < 0.5 else "link to a folder"
    return [Fault("Archive" if early < ODD_BEFORE_ARCHIVE else "Purge", "odd-fork",
                  {"file": plan.files[pick].relative, "odd": odd})]


def _aside_kill(rng: random.Random, plan: Plan) -> list[Fault]:
    """The purge program killed while its deletion has a file's names
    aside: as it moved the first or the second of them (the file's, its
    fork file's), as it puts them back because a new fork or version came
    meanwhile, or after a new version took the file's name."""
    roll, pick, when, names = rng.random(), rng.randrange(len(plan.files)), rng.choice(ASIDE_WHEN), rng.randint(1, 2)
    if roll >= ASIDE_KILLS:
        return []
    return [Fault("Purge", "aside-kill", {"file": plan.files[pick].relative, "when": when, "names": names})]


def _orphan_forks(rng: random.Random, plan: Plan) -> list[Fault]:
    """A retrieve without overwriting into a share of companions or resource
    files that holds fork files of some job files, their files missing."""
    roll, kind = rng.random(), rng.choice([APPLE_DOUBLE, HELIOS])
    picked = [rng.random() < 0.5 for _ in plan.files]
    if roll >= ORPHAN_FORKS:
        return []
    kind = plan.fork_kind if plan.fork_kind != NAMED_STREAMS else kind
    files = [f.relative for f, chosen in zip(plan.files, picked) if chosen] or [plan.files[0].relative]
    return [Fault("Retrieve", "orphan-fork", {"fork_kind": kind, "where": FORKS_IN[kind], "files": files})]


def _fork_retrieve(rng: random.Random, plan: Plan) -> list[Fault]:
    """A retrieve at the end of the run, without overwriting: into a copy of
    the job folder as the purge left it (its share of the job's fork kind),
    or into an empty folder of a share of resource files or companions;
    from every pool or from one."""
    roll, emptied, kind, pool = rng.random(), rng.random() < 0.5, rng.choice([HELIOS, APPLE_DOUBLE]), \
        rng.choice(RETRIEVE_POOLS)
    if roll >= FORK_RETRIEVES:
        return []
    kind = plan.fork_kind if emptied else kind
    return [Fault("Retrieve", "fork-retrieve", {"into": "the job's folder as the purge left it" if emptied else
                                                "an empty folder", "emptied": emptied, "fork_kind": kind,
                                                "where": FORKS_IN[kind], "pool": pool})]


def _aside_saves(rng: random.Random, plan: Plan, added: list[Fault]) -> list[Fault]:
    """Fork files of files with a resource fork saved anew in two steps (the
    old one renamed away, then the new one written under its name) or
    removed, after the file's first or second close during the purge or
    while its deletion has its names aside: once the file is aside, or a
    new fork file written under the free name once both are. Not in a run
    with a kill during the deletion (whose next purge may take what the
    first left)."""
    roll, picks = rng.random(), [(rng.random(), rng.choice(ASIDE_SAVE_AT), rng.choice(ASIDE_SAVE_HOW))
                                 for _ in plan.files]
    saved = {f.detail["file"] for f in added if f.kind == "fork-save"}
    if roll >= ASIDE_SAVES or plan.fork_kind == NAMED_STREAMS or any(f.kind == "aside-kill" for f in added):
        return []
    candidates = [(f.relative, pick) for f, pick in zip(plan.files, picks) if f.fork and f.relative not in saved]
    chosen = [(relative, pick) for relative, pick in candidates if pick[0] < 0.4] or candidates[:1]
    return [_aside_save(relative, at, "new" if at == "aside 2" else how, plan.fork_kind)
            for relative, (_, at, how) in chosen]


def _aside_save(relative: str, at: str, how: str, fork_kind: int) -> Fault:
    """A fork file of the file saved in two steps, removed or written new
    under its free name, at the file's close or stop (`at`)."""
    what = FORK_SAVED_AS[fork_kind]
    action = {"two-step": f"save a new {what} of {relative} in two steps", "remove": f"remove the {what} of "
              f"{relative}", "new": f"write a new {what} of {relative} under the free name"}[how]
    when = {"aside 1": "once its deletion moved the file aside", "aside 2": "once its deletion moved both aside",
            "close 1": "after its first close", "close 2": "after its second close"}[at]
    return Fault("Purge", "aside-save", {"file": relative, "at": at, "how": how, "action": action, "when": when})


def _case_forks(rng: random.Random, plan: Plan) -> list[Fault]:
    """Fork files named in another letter case than their files (".rsrc/F3.PDF"
    for "f3.pdf"), before the archive; and, before the purge, a second fork
    file of one file whose name differs from the first only in letter case."""
    roll, picks, twin, pick = rng.random(), [rng.random() < 0.5 for _ in plan.files], rng.random(), rng.random()
    forked = [f.relative for f in plan.files if f.fork]
    if roll >= CASE_FORKS or plan.fork_kind == NAMED_STREAMS or not forked:
        return []
    files = [f.relative for f, chosen in zip(plan.files, picks) if chosen and f.fork] or forked[:1]
    faults = [Fault("Archive", "case-fork", {"files": files})]
    if twin < CASE_TWINS:
        faults.append(Fault("Purge", "case-twin", {"file": forked[int(pick * len(forked))]}))
    return faults


def _velmo_tape(rng: random.Random) -> list[Fault]:
    """The tape pool's first tape written in the Velmo 1.0 format."""
    return [Fault("Archive", "velmo-tape")] if rng.random() < VELMO_TAPES else []


def _peer_outage(rng: random.Random) -> list[Fault]:
    """velmo-peers stopped after the task's n-th frame (0: before the task
    is queued) and started again on its port once the task ended, or after
    `back` more of its frames."""
    roll, phase, frames, back = rng.random(), rng_choice(rng, PEER_OUTAGE_PHASES), rng.randint(0, 6), rng.randint(0, 4)
    if roll >= PEER_OUTAGES:
        return []
    back_text = "when the task ended" if back == 0 else f"after {back} more of its frames"
    return [Fault(phase, "peer-outage", {"frames": frames, "back": back, "back_text": back_text})]


def _registered_forks(rng: random.Random, plan: Plan, added: list[Fault]) -> list[Fault]:
    """Helios jobs whose jacket registers some resource files (".rsrc\\NAME",
    named as on disk) as files of their own, as the archives of earlier
    builds registered them; not the fork file of a file made odd. And, in
    most of those runs, one such file's data changed alone before the purge
    (rewritten, rewritten with its old time, or a new version swapped in),
    its resource file left as archived."""
    roll, picks, change, pick = rng.random(), [rng.random() < 0.6 for _ in plan.files], rng.random(), rng.random()
    how = rng_choice(rng, DATA_CHANGES)
    odd = {f.detail["file"] for f in added if f.kind == "odd-fork"}
    forked = [f.relative for f in plan.files if f.fork and f.relative not in odd]
    if roll >= REGISTERED_FORKS or plan.fork_kind != HELIOS or not forked:
        return []
    files = [f.relative for f, chosen in zip(plan.files, picks) if chosen and f.relative in forked] or forked[:1]
    faults = [Fault("Archive", "registered-fork", {"files": files})]
    if change < DATA_ALONE:
        faults.append(Fault("Purge", "data-alone", {"file": files[int(pick * len(files))], "how": how}))
    return faults


def _second_purge(rng: random.Random, plan: Plan, added: list[Fault]) -> list[Fault]:
    """Another purge of the job once the purge (and its next purge, after a
    kill) ended: the fork files saved during it, which no archive holds,
    meet it. Where the job keeps forks in fork files (and no kill comes
    during the deletion), the purge meets one more such save: a new fork
    file of a file not saved otherwise written under its free name once
    the deletion moved both names aside, left without its file."""
    roll, pick = rng.random(), rng.random()
    if roll >= SECOND_PURGES:
        return []
    saved = {f.detail["file"] for f in added if f.kind in ("fork-save", "aside-save")}
    free = [f.relative for f in plan.files if f.fork and f.relative not in saved]
    faults = []
    if plan.fork_kind != NAMED_STREAMS and free and not any(f.kind == "aside-kill" for f in added):
        faults.append(_aside_save(free[int(pick * len(free))], "aside 2", "new", plan.fork_kind))
    if not faults and not saved:
        return []
    return faults + [Fault("Purge", "second-purge")]


def _case_retrieve(rng: random.Random, plan: Plan) -> list[Fault]:
    """A retrieve at the end of the run, with overwriting on, from every pool
    into a folder of a share of companions or resource files (the job's
    kind where it keeps fork files) that holds, for some job files, a fork
    file named in another letter case ("._F3.PDF" for "f3.pdf"), with a
    file of the job file's name or without."""
    roll, kind = rng.random(), rng.choice([HELIOS, APPLE_DOUBLE])
    picks = [(rng.random() < 0.6, rng.random() < 0.5) for _ in plan.files]
    if roll >= CASE_RETRIEVES:
        return []
    kind = plan.fork_kind if plan.fork_kind != NAMED_STREAMS else kind
    chosen = [(f.relative, with_data) for f, (pick, with_data) in zip(plan.files, picks) if pick] \
        or [(plan.files[0].relative, picks[0][1])]
    return [Fault("Retrieve", "case-retrieve", {"fork_kind": kind, "where": FORKS_IN[kind],
                                                "files": [relative for relative, _ in chosen],
                                                "with_data": [relative for relative, data in chosen if data]})]


def _zones(rng: random.Random) -> list[Fault]:
    """Cellarer and Gleaner in zones of a pair far apart (26 hours), or
    with daylight saving or a part of an hour: the archiving zone east of
    the purging one or west of it."""
    roll, pair, east = rng.random(), rng_choice(rng, ZONE_PAIRS), rng.random() < 0.5
    if roll >= ZONE_RUNS:
        return []
    cellarer, gleaner = pair if east else pair[::-1]
    return [Fault("Run", "zones", {"cellarer": cellarer, "gleaner": gleaner})]


def _orphaned_forks(rng: random.Random, plan: Plan, zoned: bool, faults: list[Fault]) -> list[Fault]:
    """Before the purge, fork files saved anew (rewritten in place, or a new
    one renamed over the old) and then their files removed, as a Mac client
    leaves them: some files with a resource fork, none another fault of the
    purge needs. In a run in two zones every file is removed but those whose
    checks need them there (a file with an odd fork file, with two fork
    files in letter cases), and most fork files are saved anew."""
    roll, picks = rng.random(), [(rng.random(), rng_choice(rng, ORPHANED_SAVES)) for _ in plan.files]
    if plan.fork_kind == NAMED_STREAMS or not (zoned or roll < ORPHANED_FORKS):
        return []
    needed = {f.detail["file"] for f in faults if f.kind in ("odd-fork", "case-twin")}
    named = {f.detail.get("file") for f in faults} | {name for f in faults for name in f.detail.get("files", [])}
    if zoned:
        chosen = [(f, pick) for f, pick in zip(plan.files, picks) if f.relative not in needed]
    else:
        free = [(f, pick) for f, pick in zip(plan.files, picks) if f.fork and f.relative not in named]
        chosen = [(f, pick) for f, pick in free if pick[0] < 0.4] or free[:1]
    if not chosen:
        return []
    saved = {f.relative: how for f, (_, how) in chosen if f.fork and how != "none"}
    forked = [f.relative for f, _ in chosen if f.fork]
    if forked and not saved:
        saved[forked[0]] = "rewrite"
    return [Fault("Purge", "orphaned-fork", {"files": [f.relative for f, _ in chosen], "saved": saved,
                                             "saved_files": list(saved)})]


def _out_of_sight(rng: random.Random, plan: Plan, orphaned: list[Fault]) -> list[Fault]:
    """The job folder out of sight for a purge, as an unmounted share or an
    operator's rename leaves it: the job share on an empty folder, the
    share's folder emptied (its folders moved away), or the job folder
    renamed; after a new version of a job file, after a new file never
    archived was added, or as it is. For a purge of its own before the
    purge or after it (and its next purge), or from the planned close of
    a file during the purge to its end; then put back."""
    roll, when, how, change = rng.random(), rng_choice(rng, OUT_OF_SIGHT_WHEN), rng_choice(rng, OUT_OF_SIGHT_HOW), \
        rng_choice(rng, OUT_OF_SIGHT_CHANGE)
    pick, closes = rng.random(), rng.randint(1, 2)
    if roll >= OUT_OF_SIGHT:
        return []
    removed = {relative for fault in orphaned for relative in fault.detail["files"]}
    present = [f.relative for f in plan.files if f.relative not in removed]
    if not present:
        # No file is left for the purge to close: a purge of its own.
        present, when = [plan.files[0].relative], "before" if when == "during" else when
    relative = present[int(pick * len(present))]
    when_text = {"before": "for a purge before it", "after": "for a purge after it",
                 "during": f"from the close {closes} of {relative} in it"}[when]
    how_text = {"share-empty": "the job share on an empty folder", "share-emptied": "the share's folder emptied",
                "renamed": "the job folder renamed"}[how]
    change_text = {"none": "", "rewrite": f", after a new version of {relative}",
                   "new-file": f", after a new file {new_file(relative)}"}[change]
    return [Fault("Purge", "out-of-sight", {"when": when, "how": how, "change": change, "file": relative,
                                            "closes": closes, "when_text": when_text, "how_text": how_text,
                                            "change_text": change_text})]


def _out_of_reach(rng: random.Random) -> list[Fault]:
    """The job share out of reach, as a share that is down leaves it: its
    folder missing, or the share marked a mount point while nothing is
    mounted on its folder (its folders moved away, as an unmounted volume's
    mount point looks); for an archive of its own before the job's archive
    or after it, for a purge of its own before the job's purge or after it,
    or both. Then it is back."""
    roll, tasks = rng.random(), rng_choice(rng, OUT_OF_REACH_TASKS)
    draws = {task: (rng_choice(rng, OUT_OF_REACH_HOW), rng_choice(rng, OUT_OF_REACH_WHEN))
             for task in ("Archive", "Purge")}
    if roll >= OUT_OF_REACH:
        return []
    how_texts = {"share-missing": "its folder missing", "mount-point": "a mount point with nothing mounted"}
    return [Fault(task, "out-of-reach", {"how": how, "when": when, "how_text": how_texts[how],
                                         "task_text": f"an {task.lower()}" if task == "Archive" else "a purge"})
            for task in tasks for how, when in [draws[task]]]


def _aside_taken(rng: random.Random, plan: Plan, faults: list[Fault]) -> list[Fault]:
    """The purge program killed once its deletion moved a file and then its
    fork file aside, and a new file (without a fork, or with a fork file of
    its own) saved under the name the file left, as a user saves one: the
    next purge finds the name taken. A file with a resource fork that no
    fault of the purge or of the job's forks names, on a share of companions
    or resource files, in a run with no other kill during the deletion, no
    fork file saved in two steps or removed as its file goes (the next
    purge may take what the first left: only new fork files written under
    a free name may come), and in one zone (in two the purge keeps every
    file)."""
    roll, pick, with_fork = rng.random(), rng.random(), rng.random() < ASIDE_TAKEN_WITH_FORK
    kinds = {f.kind for f in faults}
    saves = any(f.kind == "aside-save" and f.detail["how"] != "new" for f in faults)
    if roll >= ASIDE_TAKEN or plan.fork_kind == NAMED_STREAMS or saves or kinds & {"aside-kill", "zones"}:
        return []
    near = [f for f in faults if f.phase == "Purge" or f.kind in ("odd-fork", "registered-fork")]
    named = {f.detail.get("file") for f in near} | {name for f in near for name in f.detail.get("files", [])}
    free = [f.relative for f in plan.files if f.fork and f.relative not in named]
    if not free:
        return []
    return [Fault("Purge", "aside-taken", {"file": free[int(pick * len(free))], "when": "aside", "names": 2,
                                           "with_fork": with_fork,
                                           "fork_text": ", with a fork file of its own" if with_fork else ""})]


def _commit_kill(rng: random.Random, plan: Plan) -> list[Fault]:
    """A retrieve with overwriting on, from one pool, killed inside the
    commit of one file's restore: after its fork files' rename, or after
    its data's; over 2 to 4 files of a job of its own that the user saved
    anew after their archive, each with or without a fork file in the
    archive and in the user's version (the killed one with a fork file on
    one side at least). Then an archive and a whole-jacket purge."""
    roll, kind, pool, count = rng.random(), rng_choice(rng, [HELIOS, APPLE_DOUBLE]), rng_choice(rng, COMMIT_POOLS), \
        rng.randint(2, 4)
    cases = [rng_choice(rng, COMMIT_FORKS) for _ in COMMIT_NAMES]
    pick, forked, at = rng.random(), rng_choice(rng, COMMIT_FORKS[:3]), rng_choice(rng, COMMIT_KILL_AT)
    if roll >= COMMIT_KILLS:
        return []
    kind = plan.fork_kind if plan.fork_kind != NAMED_STREAMS else kind
    killed = int(pick * count)
    cases[killed] = forked
    files = [{"file": COMMIT_NAMES[n].format(n), "archived_fork": cases[n][0], "user_fork": cases[n][1]}
             for n in range(count)]
    sides = {(True, True): "fork files on both sides", (False, True): "a fork file in the user's version alone",
             (True, False): "a fork file in the archive alone"}[forked]
    return [Fault("Retrieve", "commit-kill", {"fork_kind": kind, "where": FORKS_IN[kind], "pool": pool,
                                              "files": files, "file": files[killed]["file"], "at": at,
                                              "sides": sides})]


def new_file(relative: str) -> str:
    """The new file never archived that is added beside a job file."""
    return (Path(relative).parent / NEW_FILE).as_posix().lstrip("./") if "/" in relative else NEW_FILE


def rng_choice(rng: random.Random, choices: list):
    """One of the choices, by one draw whatever their number."""
    return choices[int(rng.random() * len(choices))]


def other_case(name: str) -> str:
    """A name with the letter case of its ASCII letters turned round."""
    return "".join(c.swapcase() if c.isascii() else c for c in name)


def fixture(jobs: list[tuple]) -> dict:
    """The peers' fixture: each job's jacket (id, name, the files it
    registers below the folder of its name of the job share, or of the
    share named fourth)."""
    def location(path: str, share: str) -> dict:
        return {"server": SERVER, "share": share, "path": path}

    def jacket(jacket_id: str, name: str, relatives: list[str], share: str = JOB_SHARE) -> dict:
        files = [{"id": velmostack.new_id(), "pathKind": 1,
                  "location": location(velmostack.windows_path(Path(name) / r), share)} for r in relatives]
        return {"id": jacket_id, "name": name, "rootFolder": location(name, share), "files": files,
                "hotFolders": []}

    return {"jackets": [jacket(*job) for job in jobs]}


def job_settings(jacket: str, pools: list[str]) -> dict:
    return {"KVR_LockJob": False, "KVR_MaxArchivalErrors": 0, "KVR_JobId": jacket, "KVR_ArchiveMediaPoolList": pools,
            "archiver.id": jacket, "archiver.value": 3}


def hold(stack: velmostack.Stack, device: str, point: int) -> velmostack.Server | None:
    """Enables the device's delay point and closes it. A medium thread of
    the task before may still hold the device's entry, and when it lets go
    it clears the entry, this point with it: the holder then finds no entry
    of the name, and the point is set and closed again."""
    for attempt in range(1, HOLD_ATTEMPTS + 1):
        stack.inject(device, "--delay", str(point))
        try:
            return stack.hold_delay(device, point)
        except StackError as error:
            if attempt == HOLD_ATTEMPTS or "no entry is named" not in error.message:
                raise
    return None


def finished(frames: list[dict], task: int) -> bool:
    return any(f.get("task") == task and f.get("type") == "FINISH" for f in frames)


# -- files ----------------------------------------------------------------------

def fingerprint(path: Path, fork_kind: int = NAMED_STREAMS) -> dict:
    """SHA-256 of a file's data and of each named stream, and its time. On
    a share of AppleDouble companions the companion's entries (resource
    fork, Finder information, comment) count as the file's streams, on a
    share of Helios resource files the resource file's fork, information
    and comment do, as a retrieve to a share of named streams restores
    them; a fork file in another letter case counts as the programs take
    it. And what its Macintosh forks hold, as a share of any kind keeps it
    (check.mac_forks)."""
    streams = {} if fork_kind == HELIOS else check.named_streams(path)
    streams.update(check.companion_streams(path) if fork_kind == APPLE_DOUBLE else
                   check.helios_streams(path) if fork_kind == HELIOS else {})
    return {"sha256": check.file_digest(path),
            "streams": {check.stream_attribute(name): hashlib.sha256(stored).hexdigest()
                        for name, stored in sorted(streams.items())},
            "mtime_ns": path.stat().st_mtime_ns, "mac": check.mac_forks(path, fork_kind)}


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
        os.setxattr(path, check.stream_attribute(name), rng.randbytes(length) + b"\0")


fork_file = check.fork_file_named
fork_taken = check.fork_file_taken


@dataclass
class MacInfo:
    """What a file's fork file holds besides its resource fork."""
    finder: bytes = b""  # Finder information (32 bytes)
    comment: str = ""


def fork_file_bytes(fork: bytes, fork_kind: int, info: MacInfo | None = None) -> bytes:
    """A fork file that holds a resource fork (and the file's Finder
    information and comment)."""
    info = info or MacInfo()
    if fork_kind == APPLE_DOUBLE:
        return check.apple_double(fork, info.finder, info.comment.encode("utf-16-le"))
    return check.helios_resource_file(fork, info.finder, info.comment.encode("mac_roman"))


def write_fork(path: Path, fork: bytes, fork_kind: int, info: MacInfo | None = None, case: bool = False):
    """A file's resource fork: in its fork file (named in another letter case
    when asked), or in its named stream."""
    where = fork_file(path, fork_kind)
    if where is None:
        os.setxattr(path, check.stream_attribute(RESOURCE_FORK), fork + b"\0")
        return
    where.parent.mkdir(exist_ok=True)
    where.with_name(other_case(where.name) if case else where.name).write_bytes(fork_file_bytes(fork, fork_kind, info))


job_files = check.files_below


# -- what other programs do meanwhile --------------------------------------------

# inotify: the closes of a watched folder's files.
_IN_CLOSE = 0x08 | 0x10  # IN_CLOSE_WRITE, IN_CLOSE_NOWRITE
_IN_ATTRIB = 0x04
_IN_MOVED_FROM = 0x40
_IN_CREATE = 0x100
_IN_NONBLOCK_CLOEXEC = 0o4000 | 0o2000000
_INOTIFY_EVENT = struct.Struct("iIII")  # watch, mask, cookie, length of the name
_AT_FDCWD = -100
_RENAME_NOREPLACE, _RENAME_EXCHANGE = 1, 2
_libc = ctypes.CDLL(None, use_errno=True)


def rename_at(source: Path, target: Path, flags: int) -> bool:
    """renameat2: with _RENAME_EXCHANGE only where both names are there,
    with _RENAME_NOREPLACE only where the target's is free."""
    return _libc.renameat2(_AT_FDCWD, os.fsencode(source), _AT_FDCWD, os.fsencode(target), flags) == 0


def copy_tree(source: Path, target: Path):
    """A copy of a folder as it is: folders, files with their named streams
    and times, links as links, fifos as new fifos (never opened); nothing
    else."""
    for top, folders, names in os.walk(source):
        here = target / Path(top).relative_to(source)
        here.mkdir(parents=True, exist_ok=True)
        for name in folders + names:
            entry, copy = Path(top) / name, here / name
            mode = os.lstat(entry).st_mode
            if stat.S_ISLNK(mode):
                os.symlink(os.readlink(entry), copy)
            elif stat.S_ISFIFO(mode):
                os.mkfifo(copy)
            elif stat.S_ISREG(mode):
                shutil.copy2(entry, copy, follow_symlinks=False)


def inode_of(path: Path) -> int | None:
    try:
        return os.lstat(path).st_ino
    except OSError:
        return None


def stops_env(stack: velmostack.Stack, listener: str) -> dict[str, str]:
    """The environment in which a program stops after each rename to or
    from an aside name or a restore's temporary name and tells the socket
    of the listener's name (tests/soak/aside_stop.cpp)."""
    library = stack.build / "tests/soak/libvelmo_soak_aside_stop.so"
    if not library.is_file():
        raise StackError("aside stops", f"{library} is not built (cmake --build {stack.build} "
                                        "--target velmo_soak_aside_stop)")
    return {"LD_PRELOAD": str(library), "VELMO_SOAK_ASIDE_STOPS": listener}


class PurgeWatcher:
    """Programs that act on job files while the purge runs, each the moment
    the event it waits for is reported.

    Fork saves: the purge opens each file to size its candidates, then to
    check it, then to delete it; at the planned close of a file a new fork
    file is swapped in for the one there (so never a fork of a file that is
    gone), or a named stream rewritten in place (only while the file has
    its name and that stream). A save is recorded once it was made.

    A stream write by path (setxattr) looks the name up and then writes
    the inode it found: one whose look-up came just before the purge moved
    the file aside can land after the purge's last look at it, on a file
    being unlinked, which no deletion can order (README). Such saves are
    told apart: a marker is made in a watched folder outside the job just
    before each stream write, and the file's folder is watched for the
    write landing under the file's name (IN_ATTRIB) and for the file's move
    away (IN_MOVED_FROM); one inotify queue keeps the events in the order
    they came. A save whose file moved after its marker and before its
    write landed under its name was under way as the file was moved
    ("raced"); any other was made before the move and must stay.

    A kill during the deletion: the deletion moves a file's names aside
    (".~velmo-delete-PID-N" in their folders) before it unlinks them, or
    moves them back when it finds a change. The purge program runs with
    `stop_env`: after each such move it tells the watcher's socket what it
    moved and stops itself (SIGSTOP), and goes on once the step here is
    made. At the planned file's names, by the plan: it is killed once the
    first or the second of them is aside ("aside"); or a new fork file (or
    a new version) is put under the name still in place, so that the
    deletion puts the file back, and it is killed after the first name
    moved back ("put-back"); or, once the file itself is aside, a new
    version is saved under its free name and it is killed ("name-taken").
    What lies aside at the kill is recorded with the names it came from;
    then the program starts again, without the stops. The kill does not
    wait for a time: it lands with the names aside every time.

    Fork files saved as the file goes (`aside-save`): at the planned close,
    or at the stop once the deletion moved the file aside (its fork file
    still under its name) or both aside (the fork file's name free), a new
    fork file is saved in two steps (the old one renamed away, the new one
    written under its name, the old one removed; at a stop the new one is
    written at the program's next stop, or once the task ended), the fork
    file removed, or a new one written under the free name. Every fork file
    saved is recorded with its inode and bytes: the purge must leave it.

    The job folder out of sight during the purge (`hide`): at the planned
    close of a file the run takes the job folder out of sight
    (`SoakRun.hide_during`) until the purge ended."""

    def __init__(self, run: SoakRun, saves: list[Fault], kill: Fault | None, aside_saves: list[Fault],
                 hide: Fault | None = None):
        self.run = run
        self.fd = _libc.inotify_init1(_IN_NONBLOCK_CLOEXEC)
        if self.fd < 0:
            raise StackError("purge watcher", f"inotify: {os.strerror(ctypes.get_errno())}")
        self.stop_reading, self.stop_writing = os.pipe()
        self.planned: dict[tuple[int, str], list[Fault]] = {}
        self.closes: dict[tuple[int, str], int] = {}
        self.values: dict[str, bytes] = {}
        self.saved: list[dict] = []
        # Stream saves by their markers' numbers: the file of each, those
        # marked whose write has not landed yet, and those whose file moved
        # away first.
        self.marked: list[str] = []
        self.under_way: set[int] = set()
        self.raced: set[int] = set()
        # Fork files saved (the last of each name), files whose fork file was
        # removed (with their streams now) or saved new as they went, and the
        # second steps of saves in two steps begun at a stop.
        self.fork_files: dict[str, dict] = {}
        self.removed: list[dict] = []
        self.renewed: list[dict] = []
        self.pending: list = []
        # The fork files it removed or renamed away (below the job folder).
        self.moved_away: list[str] = []
        self.made = itertools.count()  # the files written beside the job
        self.at_stops = [f for f in aside_saves if f.detail["at"].startswith("aside")]
        self.kill = kill
        self.kill_state = "waiting"  # then put-back (let go until a name is moved back), done
        # Where the program that stops at each move to or from an aside
        # name tells of it (an abstract Unix socket), and which stopped.
        self.stops: socket.socket | None = None
        self.stopped: set[int] = set()
        self.moved_aside = 0
        if kill is not None or self.at_stops:
            self.stops = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM | socket.SOCK_NONBLOCK | socket.SOCK_CLOEXEC)
            self.listener = f"velmo-soak-stops-{os.getpid()}-{id(self)}"
            self.stops.bind("\0" + self.listener)
        # The names of the file the kill waits for: its own, its fork file's
        # (in whatever letter case it has).
        self.kill_fork = fork_taken(run.job / kill.detail["file"], run.plan.fork_kind) if kill is not None else None
        self.names = 1 + bool(self.kill_fork is not None)
        at_closes = [f for f in aside_saves if f not in self.at_stops]
        hides = [hide] if hide is not None else []
        watches = {(run.job / f.detail["file"]).parent for f in saves + at_closes + hides}
        watches = {folder: self._watch(folder) for folder in watches}
        self.folders = {watch: folder for folder, watch in watches.items()}
        sizes = {f.relative: {**f.streams, RESOURCE_FORK: f.fork} for f in run.plan.files}
        for fault in saves:
            path = run.job / fault.detail["file"]
            self.planned.setdefault((watches[path.parent], path.name), []).append(fault)
            # New bytes of the old size: the stream fits where the old one did.
            size = max(1, sizes[fault.detail["file"]][fault.detail["stream"]])
            self.values[fault.detail["file"]] = run.rng.randbytes(size)
        # (Drawn apart: the draws above stay those of the runs before.)
        values = random.Random(run.plan.seed * 7919 + 6)
        for fault in aside_saves:
            path = run.job / fault.detail["file"]
            if fault in at_closes:
                self.planned.setdefault((watches[path.parent], path.name), []).append(fault)
            self.values[fault.detail["file"]] = values.randbytes(max(1, sizes[fault.detail["file"]][RESOURCE_FORK]))
        for fault in hides:
            path = run.job / fault.detail["file"]
            self.planned.setdefault((watches[path.parent], path.name), []).append(fault)
        (run.root / "saving").mkdir(exist_ok=True)
        self.markers = run.root / "saving" / "markers"
        self.markers.mkdir(exist_ok=True)
        self.marker_watch = _libc.inotify_add_watch(self.fd, os.fsencode(self.markers), _IN_CREATE)
        if self.marker_watch < 0:
            raise StackError("purge watcher", f"inotify on {self.markers}: {os.strerror(ctypes.get_errno())}")
        self.thread = threading.Thread(target=self._loop, name="purge watcher", daemon=True)
        self.thread.start()

    def stop_env(self) -> dict[str, str] | None:
        """The environment in which the purge program stops after each move
        to or from an aside name and tells this watcher (None without a
        planned kill)."""
        if self.stops is None:
            return None
        return stops_env(self.run.stack, self.listener)

    def stop(self):
        """Stops once the events reported so far are handled (and a save in
        two steps begun is ended). A program no longer told of stops nothing
        more."""
        os.write(self.stop_writing, b"x")
        self.thread.join()
        for fd in (self.fd, self.stop_reading, self.stop_writing):
            os.close(fd)
        if self.stops is not None:
            self.stops.close()
        self._run_pending()
        # A stop told too late to be taken: the program goes on.
        pid = self.run.programs["Gleaner"].server.pid
        if pid in self.stopped and self.run.programs["Gleaner"].server.running():
            os.kill(pid, signal.SIGCONT)

    def _watch(self, folder: Path) -> int:
        watch = _libc.inotify_add_watch(self.fd, os.fsencode(folder), _IN_CLOSE | _IN_ATTRIB | _IN_MOVED_FROM)
        if watch < 0:
            raise StackError("purge watcher", f"inotify on {folder}: {os.strerror(ctypes.get_errno())}")
        return watch

    def _loop(self):
        sources = [self.fd, self.stop_reading] + ([self.stops] if self.stops is not None else [])
        while True:
            ready, _, _ = select.select(sources, [], [])
            stopping = self.stop_reading in ready
            self._drain()
            self._take_stops()
            if stopping:
                return

    def _drain(self):
        while True:
            try:
                events = os.read(self.fd, 65536)
            except BlockingIOError:
                return
            at = 0
            while at + _INOTIFY_EVENT.size <= len(events):
                watch, mask, _, length = _INOTIFY_EVENT.unpack_from(events, at)
                name = os.fsdecode(events[at + _INOTIFY_EVENT.size:at + _INOTIFY_EVENT.size + length].rstrip(b"\0"))
                at += _INOTIFY_EVENT.size + length
                if watch == self.marker_watch:
                    if mask & _IN_CREATE:
                        self.under_way.add(int(name))
                elif mask & (_IN_ATTRIB | _IN_MOVED_FROM):
                    self._landed(watch, name, moved=bool(mask & _IN_MOVED_FROM))
                elif mask & _IN_CLOSE:
                    self._closed(watch, name)

    # -- fork saves ---------------------------------------------------------------

    def _closed(self, watch: int, name: str):
        key = (watch, name)
        faults = self.planned.get(key)
        if faults is None:
            return
        self.closes[key] = self.closes.get(key, 0) + 1
        for fault in faults:
            if fault.kind == "fork-save" and self.closes[key] == fault.detail["closes"]:
                self._save(fault)
            elif fault.kind == "aside-save" and fault.detail["at"] == f"close {self.closes[key]}":
                self._save_as_it_goes(fault, self.run.job / fault.detail["file"])
            elif fault.kind == "out-of-sight" and self.closes[key] == fault.detail["closes"]:
                self.run.hide_during(fault)

    def _landed(self, watch: int, name: str, moved: bool):
        """A stream write landed on a file under its name, or the file moved
        away: a marked save of that file still under way was raced by the
        move."""
        folder = self.folders.get(watch)
        if folder is None:
            return
        for marker in [m for m in self.under_way if self.run.job / self.marked[m] == folder / name]:
            self.under_way.discard(marker)
            if moved:
                self.raced.add(marker)

    def _mark(self, relative: str) -> int:
        """The marker of a stream save, made just before its write."""
        self.marked.append(relative)
        marker = len(self.marked) - 1
        (self.markers / str(marker)).touch()
        return marker

    def _save(self, fault: Fault):
        relative, what, stream = fault.detail["file"], fault.detail["what"], fault.detail["stream"]
        path = self.run.job / relative
        value = self.values[relative]
        marker = None
        if what == "stream":
            marker = self._mark(relative)
            made = self._rewrite_stream(path, stream, value)
        else:
            made = self._swap_fork_file(path, value)
        if made:
            self._saved(relative, what, stream, value, marker=marker)

    def _saved(self, relative: str, what: str, stream: str, value: bytes, planned: bool = True,
               marker: int | None = None):
        """A save made: planned as a fork save, or made for the kill."""
        self.saved.append({"file": relative, "what": what, "stream": stream, "planned": planned,
                           "sha256": hashlib.sha256(value + b"\0").hexdigest(), "order": next(self.run.changes),
                           "marker": marker})

    def _new_fork_file(self, relative: str, fork: bytes) -> Path:
        """A new fork file of a job file, written beside the job."""
        temporary = self.run.root / "saving" / f"{next(self.made)}-{Path(relative).name}"
        temporary.write_bytes(fork_file_bytes(fork, self.run.plan.fork_kind, self.run.mac_info.get(relative)))
        return temporary

    def _fork_file_saved(self, relative: str, where: Path):
        """A fork file saved under its name: its inode is noted, and it is
        recorded as the purge must leave it."""
        self.run.note_inode(where)
        entry = where.relative_to(self.run.job).as_posix()
        self.fork_files[entry] = {"file": relative, "entry": entry, "inode": inode_of(where),
                                  "sha256": hashlib.sha256(where.read_bytes()).hexdigest()}

    def _swap_fork_file(self, path: Path, fork: bytes) -> bool:
        """A new fork file swapped in for the one there (in whatever letter
        case it has); its inode is noted."""
        relative = path.relative_to(self.run.job).as_posix()
        temporary = self._new_fork_file(relative, fork)
        where = fork_taken(path, self.run.plan.fork_kind)
        swapped = where is not None and rename_at(temporary, where, _RENAME_EXCHANGE)
        # After the swap it holds the old fork file.
        temporary.unlink()
        if swapped:
            self._fork_file_saved(relative, where)
        return swapped

    # -- fork files saved as their file goes --------------------------------------

    def _save_as_it_goes(self, fault: Fault, data: Path, fork_name: Path | None = None):
        """The planned save of a file's fork file: in two steps (the second
        one now, or at the program's next stop when it is stopped), removed,
        or written new under its free name (fork_name). data: where the
        file's data is now."""
        relative, how = fault.detail["file"], fault.detail["how"]
        kind = self.run.plan.fork_kind
        value = self.values[relative]
        if how == "new":
            temporary = self._new_fork_file(relative, value)
            made = rename_at(temporary, fork_name, _RENAME_NOREPLACE)
            temporary.unlink(missing_ok=True)
            if made:
                self._fork_file_saved(relative, fork_name)
                self.renewed.append({"file": relative, "order": next(self.run.changes)})
                self.run.fire(fault.kind)
            return
        where = fork_taken(self.run.job / relative, kind)
        if where is None:
            return
        entry = where.relative_to(self.run.job).as_posix()
        if how == "remove":
            try:
                where.unlink()
            except OSError:
                return
            self.moved_away.append(entry)
            # What the file's streams are now: its named streams alone.
            streams = {} if kind == HELIOS else {check.stream_attribute(name): hashlib.sha256(stored).hexdigest()
                                                 for name, stored in check.named_streams(data).items()}
            self.removed.append({"file": relative, "streams": streams, "order": next(self.run.changes)})
            self.run.fire(fault.kind)
            return
        old = self.run.root / "saving" / f"{next(self.made)}-old-{where.name}"
        if not rename_at(where, old, _RENAME_NOREPLACE):
            return
        self.moved_away.append(entry)
        self.run.fire(fault.kind)
        second = lambda: self._second_step(relative, where, old)  # noqa: E731
        if fault.detail["at"].startswith("aside"):
            self.pending.append(second)
        else:
            second()

    def _second_step(self, relative: str, where: Path, old: Path):
        """The new fork file written under the name the old one had, then
        the old one removed."""
        value = self.values[relative]
        temporary = self._new_fork_file(relative, value)
        if rename_at(temporary, where, _RENAME_NOREPLACE):
            self._fork_file_saved(relative, where)
            self._saved(relative, FORK_SAVED_AS[self.run.plan.fork_kind], RESOURCE_FORK, value, planned=False)
        else:
            # Its name taken meanwhile: the file's fork changed all the same.
            self.renewed.append({"file": relative, "order": next(self.run.changes)})
        temporary.unlink(missing_ok=True)
        old.unlink()

    def _run_pending(self):
        pending, self.pending = self.pending, []
        for step in pending:
            step()

    def _save_at_stop(self, moved: Path, pid: int):
        """At a move aside of the program's: the planned save of the file
        whose name it moved, once its data (aside 1) or its fork file
        (aside 2) is aside."""
        if pid != self.run.programs["Gleaner"].server.pid:
            return
        name = self.run.record.inodes.get(str(inode_of(moved)))
        if name is None:
            return
        for fault in list(self.at_stops):
            relative = fault.detail["file"]
            data_moved = name == relative
            fork_moved = not data_moved and check.file_of_fork(name).casefold() == relative.casefold()
            if fault.detail["at"] == "aside 1" and data_moved:
                self.at_stops.remove(fault)
                self._save_as_it_goes(fault, moved)
            elif fault.detail["at"] == "aside 2" and fork_moved:
                self.at_stops.remove(fault)
                self._save_as_it_goes(fault, moved, self.run.job / name)

    @staticmethod
    def _rewrite_stream(path: Path, stream: str, value: bytes) -> bool:
        try:
            os.setxattr(path, check.stream_attribute(stream), value + b"\0", os.XATTR_REPLACE, follow_symlinks=False)
        except OSError:
            return False
        return True

    # -- a kill during the deletion -----------------------------------------------

    def _take_stops(self):
        """Each move to or from an aside name told: the program that made it
        stopped itself right after; the planned step, else it goes on."""
        while self.stops is not None:
            try:
                told = self.stops.recv(65536)
            except BlockingIOError:
                return
            pid, source, target = os.fsdecode(told).split("\n")
            pid = int(pid)
            self.stopped.add(pid)
            if not self._stopped(pid):
                continue
            to_aside = Path(target).name.startswith(check.ASIDE_PREFIX)
            self._run_pending()
            if to_aside:
                self._save_at_stop(Path(target), pid)
            how = None if self.kill is None else self._step(Path(target if to_aside else source), to_aside, pid)
            if how is None:
                os.kill(pid, signal.SIGCONT)
            else:
                self._kill(how)

    @staticmethod
    def _stopped(pid: int) -> bool:
        """Waits until the program stopped; False when it ended."""
        try:
            stopped = os.waitid(os.P_PID, pid, os.WSTOPPED | os.WEXITED | os.WNOWAIT)
        except ChildProcessError:
            return False
        return stopped is not None and stopped.si_code == os.CLD_STOPPED

    def _step(self, path: Path, to_aside: bool, pid: int) -> str | None:
        """How the program is killed at this stop (None: not here): the
        path moved to an aside name, or from one."""
        if pid != self.run.programs["Gleaner"].server.pid:
            return None
        if self.kill_state == "put-back":
            return None if to_aside else "put-back"
        if self.kill_state != "waiting" or not to_aside:
            return None
        relative = self.kill.detail["file"]
        fork = self.kill_fork
        fork_name = fork.relative_to(self.run.job).as_posix() if fork is not None else None
        moved = self.run.record.inodes.get(str(inode_of(path)))
        if moved is None or moved not in (relative, fork_name):
            return None
        when = self.kill.detail["when"]
        if when == "put-back" and self._save_for_put_back(relative, fork, fork_name):
            self.kill_state = "put-back"
            return None
        if when == "name-taken":
            return "name-taken" if moved == relative and self.run.new_version(relative, free_name=True) else None
        # Killed once the planned count of the file's names is aside, or as
        # many as it has (a put-back needs a name still in place: without
        # one, the kill is this one).
        self.moved_aside += 1
        return "aside" if self.moved_aside >= min(self.kill.detail["names"], self.names) else None

    def _take_name(self) -> bool:
        """A new file saved under the name the file left, and, where planned,
        a new fork file of its own under its fork file's name (recorded as a
        fork file saved during the purge): whether the file was saved."""
        relative = self.kill.detail["file"]
        if not self.run.new_version(relative, free_name=True):
            return False
        if not self.kill.detail["with_fork"]:
            return True
        # (Drawn apart: the draws of the run stay as they were.)
        forks = random.Random(self.run.plan.seed * 7919 + 9)
        temporary = self._new_fork_file(relative, forks.randbytes(forks.randint(1, 3000)))
        where = fork_file(self.run.job / relative, self.run.plan.fork_kind)
        where.parent.mkdir(exist_ok=True)
        if rename_at(temporary, where, _RENAME_NOREPLACE):
            self._fork_file_saved(relative, where)
            if relative in self.run.record.recorded:
                self.run.record.recorded[relative] = fingerprint(self.run.job / relative, self.run.plan.fork_kind)
        temporary.unlink(missing_ok=True)
        return True

    def _save_for_put_back(self, relative: str, fork: Path | None, fork_name: str | None) -> bool:
        """A new fork file swapped in for the file's while it is still under
        its name, else a new version renamed over the file while it is."""
        inodes = self.run.record.inodes
        if fork is not None and inodes.get(str(inode_of(fork))) == fork_name:
            size = next(f.fork for f in self.run.plan.files if f.relative == relative)
            value = self.run.rng.randbytes(max(1, size))
            if self._swap_fork_file(self.run.job / relative, value):
                self._saved(relative, FORK_SAVED_AS[self.run.plan.fork_kind], RESOURCE_FORK, value, planned=False)
                return True
        if inodes.get(str(inode_of(self.run.job / relative))) == relative:
            return self.run.new_version(relative, rename=True)
        return False

    def _kill(self, how: str):
        """Notes what lies aside, then kills the stopped program and starts
        it again (without the stops). Where planned (`aside-taken`), a new
        file is saved under the name the file left before it starts again."""
        self.kill_state = "done"
        job = self.run.job
        if self.kill.kind == "aside-taken" and self._take_name():
            how = "aside, its name then taken"
        left = []
        for path in check.aside_entries(job):
            inode = inode_of(path)
            original = self.run.record.inodes.get(str(inode))
            if original is not None:
                left.append({"aside": path.relative_to(job).as_posix(), "of": original, "inode": inode,
                             "taken": os.path.lexists(job / original)})
        self.run.record.aside_left += left
        self.run.fire(self.kill.kind)
        self.run.note(f"killed {how}, {'names left aside' if left else 'nothing left aside'}")
        self.run.starter.submit(self.run.restart, "Gleaner").result()


class PeerOutage:
    """velmo-peers stopped during a task and started again on its port: after
    the task's n-th frame (0: before the task is queued), until the task
    ended or `back` more of its frames came. A thread of its own watches the
    frames; the start goes through the run's starter thread (a server dies
    with the thread that started it). The programs' references to the
    peers' objects stay good across the restart, as the object keys are
    their names."""

    def __init__(self, run: SoakRun, fault: Fault):
        self.run = run
        self.fault = fault
        self.fired = False
        self._stopped: velmostack.Server | None = None
        self._ended = threading.Event()
        self._thread: threading.Thread | None = None
        if fault.detail["frames"] == 0:
            self._stop()

    def watch(self, program_name: str, task: int):
        self._thread = threading.Thread(target=self._run, args=(program_name, task), daemon=True,
                                        name="peer-outage")
        self._thread.start()

    def end(self):
        """Once the task ended: velmo-peers runs again."""
        self._ended.set()
        if self._thread is not None:
            self._thread.join(TASK_TIMEOUT)
        self._start()

    def _await(self, program_name: str, task: int, wanted: int) -> bool:
        """Whether the task reached its wanted-th frame (0: none is wanted);
        False once it finished or the run stopped watching."""
        def reached(frames):
            if self._ended.is_set() or finished(frames, task):
                return "ended"
            return "reached" if wanted > 0 and sum(f.get("task") == task for f in frames) >= wanted else None

        while not self._ended.is_set():
            state = self.run.programs[program_name].coordinator.wait_until(reached, 0.5)
            if state is not None:
                return state == "reached"
        return False

    def _run(self, program_name: str, task: int):
        frames = self.fault.detail["frames"]
        if frames > 0:
            if not self._await(program_name, task, frames):
                return
            self._stop()
        back = self.fault.detail["back"]
        # The task's end, or `back` more frames from the stop on.
        reached = self._await(program_name, task, frames + back if back > 0 else 0)
        if reached:
            self._start()

    def _stop(self):
        peers = next(s for s in reversed(self.run.stack.servers) if s.name == "velmo-peers")
        self._stopped = peers
        self.fired = True
        self.run.fire(self.fault.kind)
        peers.stop()

    def _start(self):
        stopped, self._stopped = self._stopped, None
        if stopped is None:
            return
        fixture = json.loads((self.run.root / "peers.json").read_text("utf-8"))
        self.run.starter.submit(self.run.stack.start_peers, fixture, stopped.port).result()


class CommitWatcher:
    """The stops of a retrieve's commit: Cellarer runs with the aside-stop
    module, which stops it after each rename to or from a restore's
    temporary name (its writing's too) and tells this watcher's socket.
    At the planned rename of the planned file's commit (one side the file's
    name or its fork file's, the other a temporary name), what lies in the
    job folder is recorded and the program is left stopped for the kill;
    at every other stop it goes on."""

    def __init__(self, run: SoakRun, fault: Fault, folder: Path):
        self.run = run
        self.folder = folder
        self.data = folder / fault.detail["file"]
        self.at = fault.detail["at"]
        self.kind = fault.detail["fork_kind"]
        # The file's fork file names: its own and, where the user saved one,
        # the one there.
        self.forks = {fork_file(self.data, self.kind)}
        self.stopped: int | None = None
        self.planned = threading.Event()
        self.renames: list[dict] = []
        self.stops = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM | socket.SOCK_CLOEXEC)
        self.listener = f"velmo-soak-commit-{os.getpid()}-{id(self)}"
        self.stops.bind("\0" + self.listener)
        self.stops.settimeout(0.5)
        self.ending = False
        self.thread = threading.Thread(target=self._loop, name="commit watcher", daemon=True)
        self.thread.start()

    def env(self) -> dict[str, str]:
        return stops_env(self.run.stack, self.listener)

    def stop(self):
        """No more stops: a program stopped and not planned goes on."""
        self.ending = True
        self.thread.join()
        self.stops.setblocking(False)
        while True:
            try:
                told = self.stops.recv(65536)
            except BlockingIOError:
                break
            pid = int(os.fsdecode(told).split("\n")[0])
            if PurgeWatcher._stopped(pid):
                os.kill(pid, signal.SIGCONT)
        self.stops.close()

    def _loop(self):
        while not self.ending:
            try:
                told = self.stops.recv(65536)
            except (TimeoutError, socket.timeout):
                continue
            pid, source, target = os.fsdecode(told).split("\n")
            pid = int(pid)
            if not PurgeWatcher._stopped(pid):
                continue
            if self.stopped is None and self._planned(Path(source), Path(target)):
                self.stopped = pid
                self.planned.set()
                continue
            os.kill(pid, signal.SIGCONT)

    def _planned(self, source: Path, target: Path) -> bool:
        """Whether the rename is the planned one of the file's commit: after
        its fork files' (a swap, the file's moved aside, the restored one
        moved in), or after its data's (the last)."""
        online = [p for p in (source, target) if p == self.data or p in self.forks]
        if not online:
            return False
        self.renames.append({"from": str(source), "to": str(target)})
        return self.at == "fork" or online[0] == self.data


class SecondInstallation:
    """Another installation on this computer: a product root of its own
    (registry, catalogue, naming service, peers, Cellarer) whose share table
    names the soak's raw archive folder as its own \\FILER\arch2, with a
    job of the soak job's name (its files named as the soak job's first
    files, their bytes its own)."""

    def __init__(self, run: SoakRun, fault: Fault):
        self.run = run
        self.fault = fault
        self.root = run.root / "second"
        self.stack = velmostack.Stack(self.root, build=run.stack.build, keep=True)
        self.jobs = self.root / "shares" / "jobs"
        self.final = self.root / "shares" / "final"
        self.jacket = velmostack.new_id()
        self.program: velmostack.Program | None = None
        self.record = {"root": str(self.root), "final": str(self.final / JOB_NAME), "files": {}, "tasks": {}}
        run.record.second = self.record

    def set_up(self):
        stack = self.stack
        stack.setup_product()
        stack.set_setting("Archiver", "EnableErrorInjection", "dword", 1)
        stack.tool("velmo-inject", "create", "4", step="error injection")
        stack.set_setting("Archiver", "DiskArchivePath", "sz", f"\\\\{SERVER}\\arch2")
        stack.add_share(SERVER, JOB_SHARE, self.jobs)
        stack.add_share(SERVER, "arch2", self.run.shares / "arch2")
        stack.init_catalogue()
        rng = random.Random(self.run.plan.seed * 7919 + 3)
        for relative, size in self.fault.detail["files"].items():
            write_file(self.jobs / JOB_NAME / relative, size, {}, rng)
            self.record["files"][relative] = fingerprint(self.jobs / JOB_NAME / relative)
        stack.add_jacket(self.jacket, JOB_NAME, f"\\\\{SERVER}\\{JOB_SHARE}\\{JOB_NAME}")
        stack.start_naming()
        stack.start_peers(fixture([(self.jacket, JOB_NAME, list(self.fault.detail["files"]))]))
        self.program = stack.start_program("Cellarer")

    def archive_with(self, archive):
        """Queues its archive and runs the soak's (`archive`) meanwhile, the
        raw writes of both held at their start and let go together; once
        its own archive ended successful, it verifies its raw medium and
        retrieves its job into an empty folder."""
        stacks = [self.run.stack, self.stack]
        holders = [hold(stack, RAW_DEVICE, 0) for stack in stacks]
        watchers = [stack.watch_delay(RAW_DEVICE, 0, TASK_TIMEOUT) for stack in stacks]
        ticket = self.ticket("archive", {**job_settings(self.jacket, [RAW_POOL]), "KVR_VerifyArchive": True})
        task = self.program.queue("Archive", ticket)
        theirs = self.program.coordinator
        ours = self.run.programs["Cellarer"].coordinator
        finishes = len(ours.incoming("FINISH"))

        def ended() -> bool:
            return finished(theirs.incoming("FINISH"), task) or len(ours.incoming("FINISH")) > finishes

        releaser = threading.Thread(target=self.release_together, args=(holders, watchers, ended), daemon=True)
        releaser.start()
        try:
            archive()
        finally:
            releaser.join()
            for holder in holders:
                velmostack.Stack.release_delay(holder)
            for watcher in watchers:
                watcher.stop()
            for stack in stacks:
                stack.inject(RAW_DEVICE)
            archived = self.wait("Archive", task)
        self.run.note(f"second archive {archived}")
        if archived != "successful":
            return
        medium = RAW_POOL.partition(":")[2]
        for found in (m for m in self.stack.media() if m["name"] == medium):
            ticket = self.ticket("verify", {"KVR_LockJob": False, "KVR_ArchiveMediumId": found["id"]})
            self.wait("MediumVerify", self.program.queue("MediumVerify", ticket))
        self.stack.add_share(SERVER, JOB_SHARE, self.final)
        ticket = self.ticket("retrieve", {**job_settings(self.jacket, [RAW_POOL]), "KVR_OverwriteExistingFiles": False})
        self.wait("Retrieve", self.program.queue("Retrieve", ticket))

    def release_together(self, holders: list, watchers: list, ended):
        """Lets both raw writes go at once: when both wait at the held
        point, or when an archive ended without getting there."""
        reached = [False] * len(watchers)
        deadline = time.monotonic() + TASK_TIMEOUT
        while not all(reached) and not ended() and time.monotonic() < deadline:
            for n, watcher in enumerate(watchers):
                reached[n] = reached[n] or watcher.wait_for_line(velmostack.DELAY_REACHED, 0.05) is not None
        for holder in holders:
            try:
                holder.process.stdin.close()
            except OSError:
                pass
        self.record["held"] = all(reached)
        if all(reached):
            self.run.note("raw writes held together")

    def ticket(self, name: str, settings: dict) -> Path:
        return self.stack.ticket(self.root / "tickets" / f"{name}.pdf", settings)

    def wait(self, service: str, task: int) -> str:
        try:
            result = self.program.wait(task, TASK_TIMEOUT)
            status = "failed" if result.failed else "successful"
        except StackError:
            status = "lost" if not self.program.server.running() else "hung"
        self.record["tasks"][service] = status
        self.run.result.tasks.append(TaskOutcome("Cellarer of the second installation", service, task, status))
        return status


def damage_bkf(folder: Path, data: bytes, detail: dict) -> dict | None:
    """Damages the .bkf of the folder that holds a file's bytes, at the
    planned place in them: a byte flipped, the .bkf cut there, or cut there
    and grown sparse to its old size or to 64 GiB. What was done; None when
    no .bkf holds those bytes."""
    at = min(int(detail["at"] * len(data)), len(data) - 1)
    start = max(0, min(at - 32, len(data) - 64))
    piece = data[start:start + 64]
    for bkf in sorted(folder.glob("*.bkf")):
        found = find_bytes(bkf, piece)
        if found is None:
            continue
        where = found + at - start
        size = bkf.stat().st_size
        if detail["damage"] == "flip":
            with open(bkf, "r+b") as out:
                out.seek(where)
                byte = out.read(1)[0]
                out.seek(where)
                out.write(bytes([byte ^ 0x5A]))
        else:
            os.truncate(bkf, where)
            if detail["damage"] == "grow":
                os.truncate(bkf, max(size, detail["grown"]))
        return {"bkf": bkf.name, "at": where, "damage": detail["damage"]}
    return None


def find_bytes(path: Path, piece: bytes) -> int | None:
    with open(path, "rb") as data:
        if os.fstat(data.fileno()).st_size == 0:
            return None
        with mmap.mmap(data.fileno(), 0, access=mmap.ACCESS_READ) as view:
            found = view.find(piece)
    return None if found < 0 else found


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
    planned_kinds: dict[str, int] = field(default_factory=dict)  # fault kind: faults planned
    fired_kinds: dict[str, int] = field(default_factory=dict)  # fault kind: faults that happened
    # What came of the faults added later: raw writes of two installations
    # held and let go together, copies of a damaged medium that ended
    # successful or failed, forks saved during the purge and kept.
    outcomes_of: dict[str, int] = field(default_factory=dict)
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
        self.other_jacket = velmostack.new_id()
        self.commit_jacket = velmostack.new_id()
        self.returns = self.shares / "returns"
        self.result = RunResult(plan.seed, plan.catalogue, faults=len(plan.faults), planned_kinds=plan.kinds())
        self.record = check.Record(root=str(self.root), pools=POOLS, job=str(self.job), final=str(self.final / JOB_NAME),
                                   watched=[str(self.outside), str(self.jobs / OTHER_JOB)],
                                   scanned=[str(self.shares)], catalogue=plan.catalogue, fork_kind=plan.fork_kind,
                                   jacket=self.jacket)
        self.programs: dict[str, velmostack.Program] = {}
        self.rng = random.Random(plan.seed * 7919 + 1)
        self.restarts: dict[str, int] = {}
        # The order of the changes made to job files (new versions, new
        # forks), across the threads that make them.
        self.changes = itertools.count()
        self.versions: dict[str, int] = {}  # job file: its last new version's place in that order
        self.second: SecondInstallation | None = None
        # Held while a program is killed and started again (by a fault of
        # the main thread or of the purge watcher's).
        self.restart_lock = threading.RLock()
        # A program dies with the thread that started it: the purge
        # watcher's restarts are made by this one, which lasts the run.
        self.starter = concurrent.futures.ThreadPoolExecutor(1, thread_name_prefix="starter")
        self.mac_info: dict[str, MacInfo] = {}  # job file: what its fork file holds besides the fork
        # The job folder out of sight during the purge: since the watcher
        # took it out of sight, until the purge ended. (The lock also keeps
        # a new version's save and record together.)
        self.hiding_lock = threading.Lock()
        self.hiding_over = False
        self.hidden_during: dict | None = None

    # -- set-up ---------------------------------------------------------------

    def set_up(self):
        stack = self.stack
        stack.setup_product()
        stack.set_setting("Archiver", "EnableErrorInjection", "dword", 1)
        stack.set_setting("Archiver", "DiskArchivePath", "sz",
                          ";".join(f"\\\\{SERVER}\\{share}" for share in ("arch1", "arch2", "arch3")))
        stack.set_setting("Archiver", "CopySpaceReservedForOthers", "dword", 0)
        stack.add_share(SERVER, JOB_SHARE, self.jobs, self.plan.fork_kind)
        for share in ("arch1", "arch2", "arch3", "Work"):
            stack.add_share(SERVER, share, self.shares / share.lower())
        stack.init_tape_library(drives=1, tapes=3)
        postgres = velmostack.PostgresServer.read() if self.plan.catalogue == "postgres" else None
        if self.plan.catalogue == "postgres" and postgres is None:
            raise StackError("catalogue", "no PostgreSQL server answers (scripts/services.sh start)")
        catalogue = stack.init_catalogue(postgres)
        self.record.database = catalogue.database or ""
        stack.tool("velmo-inject", "create", "4", step="error injection")
        self.make_files()
        jobs = [(self.jacket, JOB_NAME, [f.relative for f in self.plan.files] + self.registered_forks())]
        if self.plan.of("Copy", "damaged-copy"):
            # Another job, archived to the damaged medium alone.
            jobs.append((self.other_jacket, OTHER_JOB, [OTHER_FILE]))
        for fault in self.plan.of("Retrieve", "commit-kill"):
            # The job of the retrieve killed in its commit, on a share of its own.
            stack.add_share(SERVER, COMMIT_SHARE, self.returns, fault.detail["fork_kind"])
            jobs.append((self.commit_jacket, COMMIT_JOB, [f["file"] for f in fault.detail["files"]], COMMIT_SHARE))
        for jacket, name, _, *share in jobs:
            stack.add_jacket(jacket, name, f"\\\\{SERVER}\\{(share or [JOB_SHARE])[0]}\\{name}")
        stack.start_naming()
        stack.start_peers(fixture(jobs))
        for fault in self.plan.of("Run", "zones"):
            self.fire(fault.kind)
            self.record.zones = {"Cellarer": fault.detail["cellarer"], "Gleaner": fault.detail["gleaner"]}
        self.programs["Cellarer"] = stack.start_program("Cellarer", env=self.zone_env("Cellarer"))
        for fault in self.plan.of("Archive", "second-writer"):
            self.second = SecondInstallation(self, fault)
            self.second.set_up()

    def make_files(self):
        rng = random.Random(self.plan.seed * 7919)
        for job_file in self.plan.files:
            write_file(self.job / job_file.relative, job_file.size, job_file.streams, rng)
        write_file(self.jobs / OTHER_JOB / OTHER_FILE, 5000, {}, rng)
        write_file(self.outside / "Seiten" / Path(self.plan.files[0].relative).name, 3000, {}, rng)
        for folder in {str(Path(f.relative).parent) for f in self.plan.files}:
            for job_file in self.plan.files:
                if str(Path(job_file.relative).parent) == folder:
                    # A file of the same name as a job file, where a link
                    # to this folder would send it.
                    write_file(self.outside / folder / Path(job_file.relative).name, 2000, {}, rng)
        write_file(self.outside / "Verweis.pdf", 1500, {}, rng)
        write_file(self.outside / ODD_TARGET / ODD_CONTENT, 700, {}, rng)
        forks = random.Random(self.plan.seed * 7919 + 2)
        # (Drawn apart: the forks stay those of the runs before.)
        infos = random.Random(self.plan.seed * 7919 + 5)
        case = {relative for fault in self.plan.of("Archive", "case-fork") for relative in fault.detail["files"]}
        for job_file in self.plan.files:
            info = MacInfo(rng_choice(infos, FINDER_TYPES) + b"\x01\x00" + infos.randbytes(6) + bytes(16),
                           rng_choice(infos, COMMENTS_TEXT))
            if job_file.fork and self.plan.fork_kind != NAMED_STREAMS:
                self.mac_info[job_file.relative] = info
            if job_file.fork:
                write_fork(self.job / job_file.relative, forks.randbytes(job_file.fork), self.plan.fork_kind,
                           self.mac_info.get(job_file.relative), job_file.relative in case)
        for fault in self.plan.of("Archive", "case-fork"):
            self.fire(fault.kind)
        self.record.watched_before = check.snapshot(self.record.watched)
        self.record.archived = {f"{JOB_NAME}/{f.relative}": fingerprint(self.job / f.relative, self.plan.fork_kind)
                                for f in self.plan.files}
        self.record.archived[f"{OTHER_JOB}/{OTHER_FILE}"] = fingerprint(self.jobs / OTHER_JOB / OTHER_FILE)

    def registered_forks(self) -> list[str]:
        """The resource files the jacket registers as files of their own, as
        named on disk (in another letter case than their files where they
        are so): each recorded with its file and its bytes."""
        entries = []
        for fault in self.plan.of("Archive", "registered-fork"):
            self.fire(fault.kind)
            for relative in fault.detail["files"]:
                fork = fork_taken(self.job / relative, self.plan.fork_kind)
                if fork is None:
                    continue
                entry = fork.relative_to(self.job).as_posix()
                entries.append(entry)
                self.record.registered_forks.append({"file": relative, "entry": entry,
                                                     "sha256": hashlib.sha256(fork.read_bytes()).hexdigest()})
        return entries

    def ticket(self, name: str, settings: dict) -> Path:
        return self.stack.ticket(self.root / "tickets" / f"{name}.pdf", settings)

    def job_settings(self) -> dict:
        return job_settings(self.jacket, POOLS)

    # -- tasks with their faults --------------------------------------------------

    def run_task(self, program_name: str, service: str, ticket: Path, phase: str) -> TaskOutcome:
        faults = self.plan.of(phase)
        program = self.programs[program_name]
        for fault in faults:
            if fault.kind == "inject":
                self.stack.inject(fault.detail["device"], fault.detail["counter"],
                                  f"{fault.detail['frequency']},{fault.detail['maximum']}")
        holds = [f for f in faults if f.kind == "hold-kill"]
        holder = hold(self.stack, holds[0].detail["device"], holds[0].detail["point"]) if holds else None
        outage = next((PeerOutage(self, f) for f in faults if f.kind == "peer-outage"), None)
        calls = self.calls_so_far() if service == "Purge" else None
        task = program.queue(service, ticket)
        if calls is not None:
            self.record.purge_calls.append({"task": task, "from": calls})
        self.record.tasks.setdefault(program.coordinator.name, []).append(task)
        try:
            if outage is not None:
                outage.watch(program_name, task)
            if holder is not None:
                self.kill_when_held(program_name, task, holds[0])
            for fault in sorted((f for f in faults if f.kind in ("kill", "cut", "race")),
                                key=lambda f: f.detail["frames"]):
                self.act_after_frames(program_name, task, fault)
            outcome = self.wait(program_name, service, task)
        finally:
            if outage is not None:
                outage.end()
            if holder is not None:
                self.stack.release_delay(holder)
            if any(f.kind == "inject" for f in faults):
                self.count_injected()
            self.clear_injection()
        self.result.tasks.append(outcome)
        if outage is not None and outage.fired:
            self.note(f"{service} during a peer outage {outcome.status}")
        return outcome

    def wait(self, program_name: str, service: str, task: int) -> TaskOutcome:
        """The task's end; a program killed and started again meanwhile by
        another thread hands the task to its new process."""
        while True:
            program = self.programs[program_name]
            try:
                result = program.wait(task, TASK_TIMEOUT)
                break
            except StackError as error:
                with self.restart_lock:
                    if self.programs[program_name] is not program:
                        continue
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
            self.fire("inject")

    def fire(self, kind: str):
        """A planned fault happened."""
        self.result.fired += 1
        self.result.fired_kinds[kind] = self.result.fired_kinds.get(kind, 0) + 1

    def note(self, outcome: str):
        self.result.outcomes_of[outcome] = self.result.outcomes_of.get(outcome, 0) + 1

    def restart(self, program_name: str):
        with self.restart_lock:
            self.result.kills += 1
            self.restarts[program_name] = self.restarts.get(program_name, 0) + 1
            program = self.programs[program_name]
            program.kill()
            # The table's entry of the dead thread keeps its faults: the new
            # process must not meet them again.
            self.clear_injection()
            self.programs[program_name] = self.stack.start_program(program_name, restart_of=program,
                                                                   env=self.zone_env(program_name))

    def zone_env(self, program_name: str) -> dict[str, str] | None:
        """The program's zone (TZ) where the run plans one; None: the
        computer's."""
        zone = self.record.zones.get(program_name)
        return {"TZ": zone} if zone else None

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
        self.fire(fault.kind)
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
        self.fire(fault.kind)
        if fault.kind == "kill":
            self.restart(program_name)
        elif fault.kind == "cut":
            self.stack.catalogue.cut_connections()
        elif fault.kind == "race":
            self.new_version(fault.detail["file"], rename=True)

    # -- changes of the job -----------------------------------------------------------

    def new_version(self, relative: str, rename: bool = False, same_time: bool = False, free_name: bool = False) \
            -> bool:
        """A new version of a job file: rewritten in place, or written
        beside it and renamed over it as programs save, or (free_name) saved
        under its name while nothing has that name; its fingerprint is what
        the file must hold from now on. Whether it was saved. The job folder
        does not go out of sight during the purge between its save and its
        record."""
        with self.hiding_lock:
            return self._new_version(relative, rename, same_time, free_name)

    def _new_version(self, relative: str, rename: bool, same_time: bool, free_name: bool) -> bool:
        path = self.job / relative
        if not (not os.path.lexists(path) if free_name else path.is_file()):
            return False
        try:
            before = None if free_name else path.stat()
        except FileNotFoundError:
            # The purge took it meanwhile.
            return False
        size = self.rng.randint(1, 50000)
        if rename or free_name:
            temporary = path.with_name(f".{path.name}.saving")
            write_file(temporary, size, {}, self.rng)
            # Swapped with the file, never renamed over a name the purge
            # freed meanwhile: a version saved after the file went is a new
            # file, not one the purge kept.
            saved = rename_at(temporary, path, _RENAME_NOREPLACE if free_name else _RENAME_EXCHANGE)
            if not saved or not free_name:
                # After the swap it holds the old version (the folder purge
                # may have taken it for litter).
                temporary.unlink(missing_ok=True)
            if not saved:
                return False
        else:
            with open(path, "r+b") as out:
                out.write(self.rng.randbytes(size))
                out.truncate()
        if same_time:
            os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
        self.record.changed.append(relative)
        self.note_inode(path)
        if free_name:
            # A new file under a name a deletion left free: no fork file it
            # moved aside may come back beside it.
            self.record.names_taken.append({"file": relative, "inode": inode_of(path)})
        # Ordered once written: a fork saved while the version was being
        # written may be gone with the old file, and counts as before it.
        self.versions[relative] = next(self.changes)
        if relative in self.record.recorded:
            self.record.recorded[relative] = fingerprint(path, self.plan.fork_kind)
        return True

    def note_inode(self, path: Path):
        """The job file or fork file a path below the job folder has now:
        what a deletion moves aside is known by it."""
        inode = inode_of(path)
        if inode is not None:
            self.record.inodes[str(inode)] = path.relative_to(self.job).as_posix()

    def plant_job_links(self, fault: Fault):
        self.fire(fault.kind)
        os.symlink(self.outside / "Seiten", self.job / fault.detail["folder"])
        os.symlink(self.outside / "Verweis.pdf", self.job / fault.detail["file"])

    def plant_target_link(self, fault: Fault):
        self.fire(fault.kind)
        folder = fault.detail["folder"]
        link = self.target / JOB_NAME / folder
        link.parent.mkdir(parents=True, exist_ok=True)
        self.outside.joinpath(folder).mkdir(parents=True, exist_ok=True)
        os.symlink(self.outside / folder, link)

    def point_job_share(self, folder: Path, fork_kind: int = NAMED_STREAMS):
        """The job share on another folder: the retrieves write there, its
        forks in named streams unless told."""
        self.stack.add_share(SERVER, JOB_SHARE, folder, fork_kind)

    def plant_odd_fork(self, fault: Fault):
        """The planned file's fork file (its old one gone, in whatever letter
        case) made a folder holding a file, a link to a folder outside the
        job, or a fifo."""
        self.fire(fault.kind)
        relative = fault.detail["file"]
        path = self.job / relative
        entry = fork_file(path, self.plan.fork_kind)
        entry.parent.mkdir(exist_ok=True)
        old = fork_taken(path, self.plan.fork_kind)
        if old is not None:
            old.unlink()
        if fault.detail["odd"] == "folder":
            entry.mkdir()
            write_file(entry / ODD_CONTENT, 300, {}, self.rng)
        elif fault.detail["odd"] == "fifo":
            os.mkfifo(entry)
        else:
            os.symlink(self.outside / ODD_TARGET, entry)
        self.record.odd_forks.append({"file": relative, "entry": entry.relative_to(self.job).as_posix(),
                                      "odd": fault.detail["odd"], "look": check.look_of(entry)})
        if fault.phase == "Archive":
            self.record.archived[f"{JOB_NAME}/{relative}"] = fingerprint(path, self.plan.fork_kind)

    def plant_case_twin(self, fault: Fault):
        """Beside the planned file's fork file, a second one (another fork)
        whose name differs from it only in letter case; not for a file whose
        fork file is odd."""
        relative = fault.detail["file"]
        path = self.job / relative
        taken = fork_taken(path, self.plan.fork_kind)
        if taken is None or relative in {odd["file"] for odd in self.record.odd_forks}:
            return
        self.fire(fault.kind)
        named = fork_file(path, self.plan.fork_kind)
        twin = named if taken.name != named.name else named.with_name(other_case(named.name))
        size = next(f.fork for f in self.plan.files if f.relative == relative)
        twin.write_bytes(fork_file_bytes(self.rng.randbytes(size), self.plan.fork_kind, self.mac_info.get(relative)))
        self.record.case_twins.append({"file": relative, "looks": {
            entry.relative_to(self.job).as_posix(): check.look_of(entry) for entry in (taken, twin)}})
        # Where the twin has the name as written, it is the fork the
        # programs took so far that changed.
        self.record.changed.append(relative)

    # -- the phases ---------------------------------------------------------------------

    def archive(self):
        for fault in self.plan.of("Archive", "link-job"):
            self.plant_job_links(fault)
        for fault in self.plan.of("Archive", "odd-fork"):
            self.plant_odd_fork(fault)
        for fault in self.plan.of("Archive", "velmo-tape"):
            self.fire(fault.kind)
            self.stack.reg_set(TAPE_FORMAT_KEY, "SEQM_NewTapeFormatOverride", "dword", 1)
        settings = {**self.job_settings(), "KVR_VerifyArchive": True}
        reach = next(iter(self.plan.of("Archive", "out-of-reach")), None)
        if reach is not None and reach.detail["when"] == "before":
            self.archive_out_of_reach(reach, settings)
        ticket = self.ticket("archive", settings)
        # An archive that meets no fault must end successful.
        judged = not any(f.kind not in ARCHIVE_SETTINGS for f in self.plan.of("Archive"))
        if self.second is None:
            outcome = self.run_task("Cellarer", "Archive", ticket, "Archive")
        else:
            self.fire("second-writer")
            outcomes = []
            self.second.archive_with(lambda: outcomes.append(self.run_task("Cellarer", "Archive", ticket, "Archive")))
            outcome = outcomes[0]
        self.record.archive = {"task": outcome.task, "status": outcome.status, "judged": judged}
        if reach is not None and reach.detail["when"] == "after":
            self.archive_out_of_reach(reach, settings)
        # Every archive of the job began before this (on this computer's clock).
        self.record.archive_ended_ns = time.time_ns()

    def archive_out_of_reach(self, fault: Fault, settings: dict):
        """An archive of the job, with its ticket's settings, while the job
        share cannot be reached; then the share back."""
        ticket = self.ticket(f"archive-out-of-reach-{fault.detail['when']}", settings)
        self.out_of_reach(fault, "Cellarer", "Archive", ticket)

    def verify(self):
        media = self.stack.media()
        for n, medium in enumerate(media):
            ticket = self.ticket(f"verify-{n}", {"KVR_LockJob": False, "KVR_ArchiveMediumId": medium["id"]})
            # The verify faults meet the first medium only.
            self.run_task("Cellarer", "MediumVerify", ticket, "MediumVerify" if n == 0 else "-")

    def retrieve_into(self, folder: Path, name: str, phase: str, fork_kind: int = NAMED_STREAMS,
                      pools: list[str] = POOLS, overwrite: bool = False) -> TaskOutcome:
        """A retrieve of the job, without overwriting unless told, from the
        pools, with the job share on the folder; the faults of the phase meet
        it. The checker holds it to what it brought back."""
        folder.mkdir(parents=True, exist_ok=True)
        self.point_job_share(folder, fork_kind)
        # What it finds in the way of the job's files (also through a link),
        # and the fork files there.
        before = sorted(set(job_files(folder / JOB_NAME)) | {f.relative for f in self.plan.files
                                                             if os.path.lexists(folder / JOB_NAME / f.relative)})
        forks_before = check.fork_files_below(folder / JOB_NAME)
        try:
            ticket = self.ticket(f"{name}-retrieve", {**job_settings(self.jacket, pools),
                                                      "KVR_OverwriteExistingFiles": overwrite})
            outcome = self.run_task("Cellarer", "Retrieve", ticket, phase)
        finally:
            self.point_job_share(self.jobs, self.plan.fork_kind)
        self.record.retrieves.append({"name": name, "folder": str(folder / JOB_NAME), "fork_kind": fork_kind,
                                      "coordinator": self.programs["Cellarer"].coordinator.name,
                                      "task": outcome.task, "status": outcome.status, "before": before,
                                      "overwrite": overwrite, "forks_before": forks_before})
        return outcome

    def retrieve(self):
        for fault in self.plan.of("Retrieve", "link-target"):
            self.plant_target_link(fault)
        self.retrieve_into(self.target, "first", "Retrieve")

    def copy(self):
        for fault in self.plan.of("Copy", "damaged-copy"):
            self.copy_damaged(fault)

    def copy_damaged(self, fault: Fault):
        """Archives the other job to the .bkf medium, damages the .bkf that
        holds the planned file's bytes and copies the medium; no copy when
        no .bkf holds them (the archive did not write them)."""
        other = self.ticket("other-archive", {**job_settings(self.other_jacket, [MTF_POOL]), "KVR_VerifyArchive": True})
        self.run_task("Cellarer", "Archive", other, "-")
        medium = MTF_POOL[len("mtf:"):]
        source = next((m["id"] for m in self.stack.media() if m["name"] == medium), None)
        data = (self.jobs / fault.detail["job"] / fault.detail["file"]).read_bytes()
        damaged = damage_bkf(self.shares / "arch1", data, fault.detail)
        if source is None or damaged is None:
            return
        self.fire(fault.kind)
        ticket = self.ticket("copy", {"KVR_LockJob": False, "KVR_ArchiveMediumId": source,
                                      "KVR_MaxCopyDiskWorkspace": 1, "KVR_DiskWorkspaceLocation": f"\\\\{SERVER}\\Work",
                                      "KVR_ArchiveMediaPoolList": [fault.detail["pool"]],
                                      "KVR_SkipRemainingFiles": fault.detail["skip"]})
        outcome = self.run_task("Cellarer", "MediumLogicalCopy", ticket, "Copy")
        self.note(f"damaged copy {outcome.status}")
        self.record.copy = {"source": medium, "target": fault.detail["pool"].partition(":")[2],
                            "status": outcome.status, "damaged": damaged}

    def purge(self):
        fork_kind = self.plan.fork_kind
        for fault in self.plan.of("Purge", "odd-fork"):
            self.plant_odd_fork(fault)
        for fault in self.plan.of("Purge", "case-twin"):
            self.plant_case_twin(fault)
        for fault in self.plan.of("Purge", "orphaned-fork"):
            self.orphan_forks(fault)
        self.record.recorded = {relative: fingerprint(self.job / relative, fork_kind)
                                for relative in job_files(self.job)}
        for relative in self.record.recorded:
            for path in (self.job / relative, fork_taken(self.job / relative, fork_kind)):
                if path is not None:
                    self.note_inode(path)
        self.record.fork_files_before = check.fork_files_below(self.job)
        for fault in self.plan.of("Purge", "rewrite", "rewrite-same-time", "rename-over"):
            self.fire(fault.kind)
            self.new_version(fault.detail["file"], rename=fault.kind == "rename-over",
                             same_time=fault.kind == "rewrite-same-time")
        for fault in self.plan.of("Purge", "data-alone"):
            how = fault.detail["how"]
            if self.new_version(fault.detail["file"], rename=how == "rename-over",
                                same_time=how == "rewrite-same-time"):
                self.fire(fault.kind)
        hide = next(iter(self.plan.of("Purge", "out-of-sight")), None)
        reach = next(iter(self.plan.of("Purge", "out-of-reach")), None)
        if hide is not None and hide.detail["when"] != "after":
            # Changed before the watcher starts: its own writes and reads are
            # no closes of the purge.
            self.change_before_hiding(hide)
        # A kill that waits for a file the run removed: its fork file alone
        # goes as the orphan it is, or stays.
        kill = next((f for f in self.plan.of("Purge", "aside-kill", "aside-taken")
                     if f.detail["file"] not in self.record.removed), None)
        settings = {**self.job_settings(), "KVR_MarkJobCompleteIfPurgeSucceeds": False}
        # No fork of a file whose fork file is odd (planted before the
        # archive or before this purge) or of the file the kill waits for
        # is saved at its closes: the one is no file, the other must come
        # back as the kill left it.
        # Nor of a file with two fork files in letter cases (which is its
        # fork cannot be told), nor of one the run removed (its fork file,
        # an orphan a purge may take, would be taken for one saved as its
        # file went).
        left_alone = ({odd["file"] for odd in self.record.odd_forks}
                      | {f.detail["file"] for f in self.plan.of("Purge", "aside-kill", "aside-taken")}
                      | {twin["file"] for twin in self.record.case_twins} | set(self.record.removed))
        saves = [f for f in self.plan.of("Purge", "fork-save") if f.detail["file"] not in left_alone]
        aside_saves = [f for f in self.plan.of("Purge", "aside-save") if f.detail["file"] not in left_alone]
        during = hide if hide is not None and hide.detail["when"] == "during" else None
        watcher = PurgeWatcher(self, saves, kill, aside_saves, during) if saves or kill or aside_saves or during \
            else None
        restarts = self.restarts.get("Gleaner", 0)
        second = self.plan.of("Purge", "second-purge")
        try:
            # Gleaner learns the disk media at its start: after the archive.
            self.programs["Gleaner"] = self.stack.start_program(
                "Gleaner", env={**(self.zone_env("Gleaner") or {}),
                                **((watcher.stop_env() if watcher is not None else None) or {})})
            if hide is not None and hide.detail["when"] == "before":
                self.purge_out_of_sight(hide, settings)
            if reach is not None and reach.detail["when"] == "before":
                self.purge_out_of_reach(reach, settings)
            outcome = self.run_task("Gleaner", "Purge", self.ticket("purge", settings), "Purge")
            hidden = self.end_hiding_during(outcome)
            self.record.purge_task = outcome.task
            # (A later purge may take what this one left, counted or not.)
            self.record.went_by_purge = [
                relative for relative in [*self.record.recorded, *(r["entry"] for r in self.record.registered_forks)]
                if not os.path.lexists(self.job / relative)]
            self.record.purge_judged = (self.restarts.get("Gleaner", 0) == restarts
                                        and not self.plan.of("Purge", "cut"))
            # A folder gone from sight while it ran: the files left in it are
            # named once, by their folder.
            self.record.purge_hidden = hidden
            if kill is not None:
                # The next purge of the job: what the killed one left aside
                # is put back (or stays, its name taken) by its end.
                self.run_task("Gleaner", "Purge", self.ticket("purge-again", settings), "-")
        finally:
            if watcher is not None:
                watcher.stop()
                # The next purge's task, where it ran, checked every file
                # again after the saves, as a purge program started again does.
                self.take_saved_forks(watcher, restarts, again=kill is not None or bool(second))
            self.end_hiding_during(None)
        if hide is not None and hide.detail["when"] == "after":
            self.change_before_hiding(hide)
            self.purge_out_of_sight(hide, settings)
        if reach is not None and reach.detail["when"] == "after":
            self.purge_out_of_reach(reach, settings)
        for fault in second:
            self.purge_once_more(fault, settings)
        self.record.gone = [r for r in self.record.recorded if not os.path.lexists(self.job / r)]
        self.note_orphans()

    # -- fork files without their files, the job folder out of sight ------------------

    def orphan_forks(self, fault: Fault):
        """The planned files removed, the fork files of some saved anew first
        (rewritten in place, or a new one renamed over the old), as a Mac
        client leaves them: each saved one is recorded with its inode, bytes
        and change time."""
        self.fire(fault.kind)
        kind = self.plan.fork_kind
        # (Drawn apart: the draws of the runs before stay as they were.)
        rng = random.Random(self.plan.seed * 7919 + 8)
        for relative in fault.detail["files"]:
            path = self.job / relative
            how = fault.detail["saved"].get(relative)
            fork = fork_taken(path, kind)
            if how is not None and fork is not None and stat.S_ISREG(os.lstat(fork).st_mode):
                size = next(f.fork for f in self.plan.files if f.relative == relative)
                data = fork_file_bytes(rng.randbytes(max(1, size)), kind, self.mac_info.get(relative))
                if how == "rewrite":
                    with open(fork, "r+b") as out:
                        out.write(data)
                        out.truncate()
                else:
                    temporary = self.root / "saving" / f"orphan-{fork.name}"
                    temporary.parent.mkdir(exist_ok=True)
                    temporary.write_bytes(data)
                    os.replace(temporary, fork)
                self.note_inode(fork)
                found = os.lstat(fork)
                self.record.orphaned_forks.append({"file": relative, "entry": fork.relative_to(self.job).as_posix(),
                                                   "inode": found.st_ino, "sha256": hashlib.sha256(data).hexdigest(),
                                                   "ctime_ns": found.st_ctime_ns, "how": how})
            if os.path.lexists(path):
                os.unlink(path)
                self.record.removed.append(relative)

    def note_orphans(self):
        """What became of the fork files saved anew whose files went: kept and
        named by a purge (1054699, 1054694), kept unnamed (no purge reached
        its folder purge), deleted."""
        named = {(check.job_relative(self.record, parameters[0]) or "").casefold()
                 for _, code, parameters in check.task_messages(self.root, "coordinator-gleaner")
                 if code in check.FORK_FILE_LEFT and parameters}
        for orphan in self.record.orphaned_forks:
            entry = orphan["entry"]
            self.note("fork file saved anew without its file " +
                      ("deleted" if not os.path.lexists(self.job / entry) else
                       "kept, named" if entry.casefold() in named else "kept, unnamed"))

    def change_before_hiding(self, fault: Fault):
        """Before the job folder goes out of sight: a new version of a job
        file, or a new file never archived beside it."""
        relative, change = fault.detail["file"], fault.detail["change"]
        if change == "rewrite" and self.new_version(relative):
            self.record.never_archived.append({"file": relative, "sha256": check.file_digest(self.job / relative)})
        elif change == "new-file" and (self.job / relative).parent.is_dir():
            path = self.job / new_file(relative)
            write_file(path, self.rng.randint(1, 20000), {}, self.rng)
            self.record.never_archived.append({"file": new_file(relative), "sha256": check.file_digest(path),
                                               "new": True})

    def hide_job(self, fault: Fault) -> dict | None:
        """The job folder out of sight as planned: the job share on an empty
        folder (as a share whose volume is not mounted), the share's folder
        emptied (its folders moved out of the shares, as an unmounted
        volume's mount point looks), or the job folder renamed. What it
        holds once out of sight is recorded: the share's edit lands only
        after two runs of the registry tool, and a purge that went on
        meanwhile worked on a folder in sight. None when there is no job
        folder."""
        how = fault.detail["how"]
        if not self.job.is_dir():
            self.note("job folder out of sight: none there")
            return None
        if how == "renamed":
            lay = self.jobs / RENAMED_JOB
            os.rename(self.job, lay)
        elif how == "share-emptied":
            away = self.root / "unmounted"
            away.mkdir()
            for name in os.listdir(self.jobs):
                os.rename(self.jobs / name, away / name)
            lay = away / JOB_NAME
        else:
            self.point_job_share(self.shares / "empty mount", self.plan.fork_kind)
            lay = self.job
        files = job_files(lay) + check.fork_files_below(lay) if lay.is_dir() else []
        self.fire(fault.kind)
        hidden = {"when": fault.detail["when"], "how": how, "lay": str(lay), "files": files, "tasks": []}
        self.record.out_of_sight.append(hidden)
        return hidden

    def put_back(self, hidden: dict):
        """The job folder back in sight: renamed back, the share's folders
        moved back, the share on its folder again."""
        how = hidden["how"]
        if how == "renamed":
            os.rename(hidden["lay"], self.job)
        elif how == "share-emptied":
            away = Path(hidden["lay"]).parent
            for name in os.listdir(away):
                os.rename(away / name, self.jobs / name)
            away.rmdir()
        else:
            self.point_job_share(self.jobs, self.plan.fork_kind)

    def purge_out_of_sight(self, fault: Fault, settings: dict):
        """A purge of the job, which asks to record it completed, while its
        folder is out of sight; then the folder back."""
        hidden = self.hide_job(fault)
        if hidden is None:
            return
        try:
            ticket = self.ticket("purge-out-of-sight", {**settings, "KVR_MarkJobCompleteIfPurgeSucceeds": True})
            outcome = self.run_task("Gleaner", "Purge", ticket, "-")
            hidden["tasks"].append(outcome.task)
        finally:
            self.put_back(hidden)
        self.note(f"purge with the job folder out of sight {outcome.status}")

    def purge_out_of_reach(self, fault: Fault, settings: dict):
        """A purge of the job, which asks to record it completed, while the
        job share cannot be reached; then the share back."""
        ticket = self.ticket(f"purge-out-of-reach-{fault.detail['when']}",
                             {**settings, "KVR_MarkJobCompleteIfPurgeSucceeds": True})
        self.out_of_reach(fault, "Gleaner", "Purge", ticket)

    def out_of_reach(self, fault: Fault, program_name: str, service: str, ticket: Path):
        """The task, queued while the job share cannot be reached (its
        folder missing, or marked a mount point with nothing mounted on its
        folder, its folders moved away); then the share back. The share and
        what it held are recorded with the task."""
        episode = self.take_share_away(fault, program_name, service)
        try:
            outcome = self.run_task(program_name, service, ticket, "-")
            episode["tasks"].append(outcome.task)
        finally:
            self.bring_share_back(episode)
        self.note(f"{service} with the job share out of reach {outcome.status}")

    def take_share_away(self, fault: Fault, program_name: str, service: str) -> dict:
        """The job share out of reach as planned: its folder moved away
        (missing), or marked a mount point and its folders moved away, the
        folder then lying on its parent's device as a mount point with
        nothing mounted does."""
        how = fault.detail["how"]
        files = job_files(self.job) + check.fork_files_below(self.job) if self.job.is_dir() else []
        if how == "share-missing":
            away = self.root / SHARE_AWAY
            os.rename(self.jobs, away)
        else:
            if os.stat(self.jobs).st_dev != os.stat(self.jobs.parent).st_dev:
                raise StackError("out of reach", f"{self.jobs} is a mount point: marked so, it stays in reach")
            self.mark_mount_point(1)
            away = self.root / UNMOUNTED
            away.mkdir()
            for name in os.listdir(self.jobs):
                os.rename(self.jobs / name, away / name)
        self.fire(fault.kind)
        episode = {"service": service, "program": program_name, "when": fault.detail["when"], "how": how,
                   "lay": str(away), "files": files, "tasks": []}
        self.record.out_of_reach.append(episode)
        return episode

    def bring_share_back(self, episode: dict):
        """The job share in reach again: its folder back, or its folders back
        in the folder and the mark gone."""
        away = Path(episode["lay"])
        if episode["how"] == "share-missing":
            os.rename(away, self.jobs)
            return
        for name in os.listdir(away):
            os.rename(away / name, self.jobs / name)
        away.rmdir()
        self.mark_mount_point(0)

    def mark_mount_point(self, mark: int):
        """The job share marked a mount point (1) or not (0)."""
        self.stack.reg_set(f"{velmostack.SERVERS}\\{SERVER}\\MountPoints", JOB_SHARE, "dword", mark,
                           step="mount point")

    def hide_during(self, fault: Fault):
        """At the planned close of a file during the purge (the watcher's
        thread): the job folder out of sight until the purge ended, unless it
        ended already."""
        with self.hiding_lock:
            if self.hiding_over or self.hidden_during is not None:
                return
            self.hidden_during = self.hide_job(fault) or {}

    def end_hiding_during(self, outcome: TaskOutcome | None) -> bool:
        """Once the purge ended (outcome) or the watcher stopped: no more
        hiding, and a folder out of sight since the planned close back, that
        purge its task. Whether it went out of sight during the purge."""
        with self.hiding_lock:
            self.hiding_over = True
            hidden, self.hidden_during = self.hidden_during, None
        if not hidden:
            return False
        if outcome is not None:
            hidden["tasks"].append(outcome.task)
        self.put_back(hidden)
        if outcome is not None:
            self.note(f"purge with the job folder gone from sight during it {outcome.status}")
        return True

    def calls_so_far(self) -> int:
        """The calls the workflow's servers logged so far."""
        try:
            with open(self.root / "logs/peers-calls.jsonl", "rb") as log:
                return sum(1 for _ in log)
        except OSError:
            return 0

    def purge_once_more(self, fault: Fault, settings: dict):
        """Another purge of the job, the fork saves over: the fork files the
        purge left, which no archive holds, meet it."""
        self.fire(fault.kind)
        outcome = self.run_task("Gleaner", "Purge", self.ticket("purge-second", settings), "-")
        self.record.later_purges.append({"task": outcome.task, "status": outcome.status})
        self.note(f"second purge {outcome.status}")

    def take_saved_forks(self, watcher: PurgeWatcher, restarts: int, again: bool):
        """What the saver saved: what its files must hold now, unless a new
        version of the file came after it. Whether a purge task began after
        the saves (the purge program killed and started again during the
        purge, or the next purge, again): its check reads the files again,
        after any save. Every fork file it saved must stay; a file whose
        fork file it removed holds its named streams alone."""
        restarted = again or self.restarts.get("Gleaner", 0) > restarts
        for save in watcher.saved:
            if save.pop("planned"):
                self.fire("fork-save")
            relative = save["file"]
            if self.versions.get(relative, -1) > save.pop("order"):
                continue
            if save.pop("marker") in watcher.raced:
                # Under way as its file was moved aside: it may go with the
                # file (the watcher's note), the file then as archived.
                gone = not os.path.lexists(self.job / relative)
                self.note(f"stream save under way as its file was moved, {'gone with it' if gone else 'kept'}")
                if gone:
                    continue
            save["restarted"] = restarted
            self.record.saved_forks.append(save)
            self.record.changed.append(relative)
            if check.judged(save) and relative in self.record.recorded:
                self.record.recorded[relative]["streams"][check.stream_attribute(save["stream"])] = save["sha256"]
        for removed in watcher.removed:
            relative = removed["file"]
            self.record.changed.append(relative)
            if self.versions.get(relative, -1) < removed["order"] and relative in self.record.recorded:
                self.record.recorded[relative]["streams"] = removed["streams"]
        self.record.changed += [renewed["file"] for renewed in watcher.renewed]
        self.record.forks_moved += watcher.moved_away
        self.record.fork_files_saved += [{**saved, "restarted": restarted} for saved in watcher.fork_files.values()]

    def final_retrieve(self):
        """With every fault stopped, the job once more into an empty folder."""
        self.retrieve_into(self.final, "final", "-")

    def fork_retrieve(self):
        """The job retrieved once more without overwriting, from every pool or
        one: into a copy of the job folder as the purge left it (on a share
        of the job's fork kind: a Helios folder without ".rsrc" where the
        purge took every file of it), or into an empty folder of a share of
        resource files or companions."""
        for fault in self.plan.of("Retrieve", "fork-retrieve"):
            self.fire(fault.kind)
            folder = self.shares / "again"
            if fault.detail["emptied"]:
                copy_tree(self.job, folder / JOB_NAME)
            pools = POOLS if fault.detail["pool"] not in POOLS else [fault.detail["pool"]]
            outcome = self.retrieve_into(folder, "extra", "-", fault.detail["fork_kind"], pools)
            self.note(f"extra retrieve {outcome.status}")

    def orphan_retrieve(self):
        """The job retrieved without overwriting into a share of companions or
        resource files that holds fork files of some of its files without
        those files, as a fork saved just as the purge took its file leaves."""
        for fault in self.plan.of("Retrieve", "orphan-fork"):
            self.fire(fault.kind)
            folder = self.shares / "orphans"
            kind = fault.detail["fork_kind"]
            for relative in fault.detail["files"]:
                fork = fork_file(folder / JOB_NAME / relative, kind)
                fork.parent.mkdir(parents=True, exist_ok=True)
                data = fork_file_bytes(self.rng.randbytes(self.rng.randint(1, 3000)), kind)
                fork.write_bytes(data)
                self.record.orphans.append({"path": str(fork), "name": fork.relative_to(folder).as_posix(),
                                            "sha256": hashlib.sha256(data).hexdigest()})
            outcome = self.retrieve_into(folder, "orphan", "-", kind)
            self.note(f"retrieve beside orphan forks {outcome.status}")

    def case_retrieve(self):
        """The job retrieved with overwriting on into a share of companions or
        resource files that holds, for some job files, a fork file named in
        another letter case than the file (and a file of the job file's name,
        with bytes of its own, or none)."""
        rng = random.Random(self.plan.seed * 7919 + 7)
        for fault in self.plan.of("Retrieve", "case-retrieve"):
            self.fire(fault.kind)
            folder = self.shares / "cased"
            kind = fault.detail["fork_kind"]
            for relative in fault.detail["files"]:
                path = folder / JOB_NAME / relative
                fork = fork_file(path, kind)
                fork.parent.mkdir(parents=True, exist_ok=True)
                fork.with_name(other_case(fork.name)).write_bytes(
                    fork_file_bytes(rng.randbytes(rng.randint(1, 3000)), kind))
                if relative in fault.detail["with_data"]:
                    path.write_bytes(rng.randbytes(rng.randint(1, 5000)))
            outcome = self.retrieve_into(folder, "case", "-", kind, overwrite=True)
            self.note(f"case retrieve {outcome.status}")

    # -- a retrieve killed inside its commit ------------------------------------------

    def commit_kill(self):
        """Over files the user saved anew after their archive, a retrieve with
        overwriting on killed inside the commit of the planned file's
        restore; then Cellarer started anew (the retrieve's task waits), an
        archive and a whole-jacket purge of the job. What the folder holds
        then is recorded, the job retrieved into an empty folder (what the
        archives hold), and Cellarer started again with ":restart": the
        retrieve comes back and ends."""
        for fault in self.plan.of("Retrieve", "commit-kill"):
            self.kill_in_commit(fault)

    def kill_in_commit(self, fault: Fault):
        kind, pool = fault.detail["fork_kind"], fault.detail["pool"]
        folder = self.returns / COMMIT_JOB
        settings = job_settings(self.commit_jacket, [pool])
        # (Drawn apart: the draws of the run stay as they were.)
        rng = random.Random(self.plan.seed * 7919 + 10)
        kill = {"folder": str(folder), "fork_kind": kind, "file": fault.detail["file"], "at": fault.detail["at"],
                "files": {}, "killed": False, "replaced": [], "left": [], "after": {}, "proof": ""}
        self.record.commit_kill = kill
        for planned in fault.detail["files"]:
            self.commit_version(folder / planned["file"], planned["archived_fork"], rng)
        kill["files"] = {planned["file"]: {"archived": check.pair_of(folder / planned["file"], kind)}
                         for planned in fault.detail["files"]}
        self.run_task("Cellarer", "Archive", self.ticket("commit-archive", settings), "-")
        for planned in fault.detail["files"]:
            path = folder / planned["file"]
            self.commit_version(path, planned["user_fork"], rng)
            kill["files"][planned["file"]]["user"] = check.pair_of(path, kind)
        watcher = CommitWatcher(self, fault, folder)
        try:
            with self.restart_lock:
                program = self.programs["Cellarer"]
                program.stop()
                self.programs["Cellarer"] = self.stack.start_program(
                    "Cellarer", restart_of=program, env={**(self.zone_env("Cellarer") or {}), **watcher.env()})
            program = self.programs["Cellarer"]
            ticket = self.ticket("commit-retrieve", {**settings, "KVR_OverwriteExistingFiles": True})
            task = program.queue("Retrieve", ticket)
            self.record.tasks.setdefault(program.coordinator.name, []).append(task)
            deadline = time.monotonic() + TASK_TIMEOUT
            while not watcher.planned.wait(0.2):
                if finished(program.coordinator.incoming("FINISH"), task) or time.monotonic() > deadline \
                        or not program.server.running():
                    break
        finally:
            watcher.stop()
        kill["renames"] = watcher.renames
        if watcher.stopped is None:
            self.result.tasks.append(self.wait("Cellarer", "Retrieve", task))
            self.note("retrieve killed in its commit: it ended first")
            return
        self.note_commit_kill(kill, folder)
        self.fire(fault.kind)
        with self.restart_lock:
            self.result.kills += 1
            program.kill()
            # Started anew: the retrieve's task waits for a start with ":restart".
            self.programs["Cellarer"] = self.stack.start_program("Cellarer", restart_of=program,
                                                                 env=self.zone_env("Cellarer"), hand_back=False)
        archive = self.run_task("Cellarer", "Archive", self.ticket("commit-archive-after", settings), "-")
        purge = self.run_task("Gleaner", "Purge", self.ticket("commit-purge", {
            **settings, "KVR_MarkJobCompleteIfPurgeSucceeds": False}), "-")
        self.note(f"after the retrieve killed in its commit: archive {archive.status}, purge {purge.status}")
        kill["purge_task"] = purge.task
        kill["after"] = {entry: check.file_digest(folder / entry) for entry in check.regular_files_below(folder)}
        proof = self.shares / "returns proof"
        proof.mkdir()
        self.stack.add_share(SERVER, COMMIT_SHARE, proof, kind)
        try:
            outcome = self.run_task("Cellarer", "Retrieve", self.ticket("commit-proof", {
                **settings, "KVR_OverwriteExistingFiles": False}), "-")
        finally:
            self.stack.add_share(SERVER, COMMIT_SHARE, self.returns, kind)
        kill["proof"], kill["proof_status"] = str(proof / COMMIT_JOB), outcome.status
        # The retrieve killed comes back.
        with self.restart_lock:
            program = self.programs["Cellarer"]
            program.stop()
            self.programs["Cellarer"] = self.stack.start_program("Cellarer", restart_of=program,
                                                                 env=self.zone_env("Cellarer"))
        again = self.wait("Cellarer", "Retrieve", task)
        self.result.tasks.append(again)
        self.note(f"retrieve killed in its commit, back after the purge: {again.status}")

    def commit_version(self, path: Path, forked: bool, rng: random.Random):
        """A version of a file of the job of the retrieve killed in its
        commit, saved as programs save (written beside it, renamed over it),
        with a fork file of its own or none."""
        path.parent.mkdir(parents=True, exist_ok=True)
        temporary = path.with_name(f".{path.name}.saving")
        write_file(temporary, rng.randint(1, 60000), {}, rng)
        os.replace(temporary, path)
        kind = self.record.commit_kill["fork_kind"]
        fork = fork_taken(path, kind)
        if fork is not None:
            fork.unlink()
        if forked:
            info = MacInfo(rng_choice(rng, FINDER_TYPES) + b"\x01\x00" + rng.randbytes(6) + bytes(16),
                           rng_choice(rng, COMMENTS_TEXT))
            write_fork(path, rng.randbytes(rng.randint(1, 3000)), kind, info)

    def note_commit_kill(self, kill: dict, folder: Path):
        """What the kill left: the files whose data the retrieve had put in
        place (the user's version replaced, as asked), and the restore's
        temporary names."""
        kill["killed"] = True
        for relative, versions in kill["files"].items():
            path = folder / relative
            if not path.is_file() or check.file_digest(path) != versions["user"]["sha256"]:
                kill["replaced"].append(relative)
        kill["left"] = [entry for entry in check.regular_files_below(folder)
                        if Path(entry).name.removeprefix("._").startswith(check.RESTORE_TEMPORARY)]
        self.note("retrieve killed in its commit, " + ("names left" if kill["left"] else "no names left"))

    def close(self):
        self.starter.shutdown()
        if self.second is not None:
            self.second.stack.close()

    def judge(self) -> list[str]:
        self.record.tasks_ended = [asdict(t) for t in self.result.tasks]
        self.record.live_pids = [p.server.pid for p in self.programs.values() if p.server.running()]
        # A program ends only when the run kills it (and starts it again):
        # one that is gone by now ended by itself.
        programs = [(name, p) for name, p in self.programs.items()]
        if self.second is not None and self.second.program is not None:
            programs.append(("the second installation's Cellarer", self.second.program))
        self.record.ended_unasked = [f"{name} (process {p.server.pid}, exit status {p.server.process.poll()})"
                                     for name, p in programs if not p.server.running()]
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
    result = RunResult(seed, plan.catalogue, faults=len(plan.faults), planned_kinds=plan.kinds(), root=str(root))
    stack = velmostack.Stack(root, build=build, keep=True)
    soak = None
    try:
        with stack:
            soak = SoakRun(stack, plan, say)
            result = soak.result
            result.root = str(root)
            try:
                soak.set_up()
                soak.archive()
                soak.verify()
                soak.retrieve()
                soak.copy()
                soak.purge()
                soak.final_retrieve()
                soak.orphan_retrieve()
                soak.fork_retrieve()
                soak.case_retrieve()
                soak.commit_kill()
                result.failures = soak.judge()
            finally:
                soak.close()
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
    failing = [r for r in results if not r.passed()]
    rows = [
        ("runs", f"{len(results)} ({sum(r.catalogue == 'postgres' for r in results)} on PostgreSQL)"),
        ("faults", f"{sum(r.faults for r in results)} planned, {sum(r.fired for r in results)} fired"),
    ]
    planned = summed(r.planned_kinds for r in results)
    fired = summed(r.fired_kinds for r in results)
    rows += [(f"  {kind}", f"{planned.get(kind, 0)} planned, {fired.get(kind, 0)} fired")
             for kind in sorted(set(planned) | set(fired))]
    rows += [
        ("kills", str(sum(r.kills for r in results))),
        ("outcomes", ", ".join(f"{count} {status}" for status, count in sorted(
            summed(r.outcome_counts() for r in results).items())) or "none"),
    ]
    rows += [(f"  {outcome}", str(count)) for outcome, count in sorted(summed(r.outcomes_of for r in results).items())]
    rows += [
        ("invariant failures", f"{sum(len(r.failures) for r in results)} in {sum(bool(r.failures) for r in results)} runs"),
        ("set-up errors", str(sum(bool(r.error) for r in results))),
        ("failing seeds", " ".join(str(r.seed) for r in failing) or "none"),
    ]
    return "\n".join(f"{name:<20} {value}" for name, value in rows)


def summed(counts) -> dict[str, int]:
    """Counts of several runs added up by their names."""
    total: dict[str, int] = {}
    for one in counts:
        for name, count in one.items():
            total[name] = total.get(name, 0) + count
    return total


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
