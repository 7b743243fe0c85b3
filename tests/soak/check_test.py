"""The soak's checker finds what it is there to find: one clean run of
the real programs, then violations planted in what the run left, each of
which the checker must name."""

import hashlib
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check  # noqa: E402
import soak  # noqa: E402


def write_purge_message(root: Path, code: int, *texts: str, task: int = 1):
    """A task message of the purge (with text parameters, or none) at the
    end of its coordinator's log."""
    parameters = b"".join(b"\x06\x00" + text.encode("utf-16-le") for text in texts)
    data = b"\x01\x00" + f"{code:08x}".encode() + b"3 00" + parameters + b"\x00\x00"
    frame = {"dir": "in", "type": "TASKMSG", "task": task, "hex": data.hex()}
    with open(root / "logs/coordinator-gleaner.jsonl", "a", encoding="utf-8") as log:
        log.write(json.dumps(frame) + "\n")


class PurgeReasons(unittest.TestCase):
    def test_a_purge_that_could_not_reach_a_server_names_it_instead_of_every_file(self):
        with tempfile.TemporaryDirectory(prefix="soak-reasons-") as folder:
            root = Path(folder)
            (root / "logs").mkdir()
            # a.pdf stays with its resource file, registered as a file of its
            # own and as registered.
            (root / "job" / check.HELIOS_FOLDER).mkdir(parents=True)
            (root / "job" / "a.pdf").write_bytes(b"stays")
            (root / "job" / check.HELIOS_FOLDER / "a.pdf").write_bytes(b"its fork")
            registered = {"file": "a.pdf", "entry": f"{check.HELIOS_FOLDER}/a.pdf",
                          "sha256": hashlib.sha256(b"its fork").hexdigest()}
            record = check.Record(root=folder, pools=[], job=str(root / "job"), final=folder, watched=[], scanned=[],
                                  catalogue="sqlite", recorded={"a.pdf": {}}, purge_judged=True, purge_task=1,
                                  registered_forks=[registered])

            def judged():
                return check.check_purge_reasons(record) + check.check_registered_forks(record)

            write_purge_message(root, 1054585)
            write_purge_message(root, 1054053)
            self.assertEqual(judged(), [], "it took up no file: the server says why")
            # Another purge of the run (of another job) that took up its
            # files, or named this one's, speaks for its own task alone.
            write_purge_message(root, 1054586, "1", task=2)
            self.assertEqual(judged(), [], "the other purge's count is not this one's")
            # Once it took up the files, each one it kept needs its own.
            write_purge_message(root, 1054586, "1")
            self.assertEqual(judged(), ["the purge kept a.pdf without a message naming it",
                                        f"the registered fork file {registered['entry']} stays with a.pdf, but no "
                                        f"1054698 of the purge names it with that file"])
            write_purge_message(root, 1054624, "\\\\FILER\\Jobs\\job\\a.pdf", task=2)
            self.assertIn("the purge kept a.pdf without a message naming it", judged(),
                          "the other purge's message is not this one's reason")


class HeldPaths:
    """A catalogue that holds archived copies of the paths given, as the
    checker asks for them."""

    def __init__(self, *paths: str):
        self.paths = paths

    def query(self, sql: str, parameters: tuple = ()) -> list[list[str]]:
        return [[path] for path in self.paths]


def digest(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


class HandMadeRoot(unittest.TestCase):
    """A product root made by hand (no run): the logs, the job folder, one
    purge task that ended successful."""

    JACKET = "5f0e7d3c-2b1a-4c9d-8e7f-6a5b4c3d2e1f"
    ARCHIVE_ENDED = 1_800_000_000_000_000_000

    def product_root(self, folder: str) -> check.Record:
        root = Path(folder)
        (root / "logs").mkdir()
        (root / "logs/coordinator-gleaner.jsonl").touch()
        job = root / "shares/jobs/Soak Job"
        (job / "Seiten").mkdir(parents=True)
        return check.Record(root=folder, pools=[], job=str(job), final=str(root / "final"), watched=[], scanned=[],
                            catalogue="sqlite", jacket=self.JACKET, archive_ended_ns=self.ARCHIVE_ENDED,
                            tasks_ended=[{"program": "Gleaner", "service": "Purge", "task": 1,
                                          "status": "successful"}])


class ZonesOrphansAndFoldersOutOfSight(HandMadeRoot):
    """Runs in two zones, fork files saved anew whose files went, a job folder
    out of sight for a purge: what the checker holds them to, judged from a
    product root made by hand (no run)."""

    def test_a_fork_file_saved_anew_after_the_archive_whose_file_went_stays_and_is_named(self):
        after, before = self.ARCHIVE_ENDED + 1, self.ARCHIVE_ENDED - 1
        said = "the fork file Seiten/._a.pdf, saved anew after the last archive of Seiten/a.pdf, whose file went,"
        unnamed = ("the purge task 1 ended successful and left the fork file Seiten/._a.pdf, changed after the last "
                   "archive of its file, without a message naming it")
        cases = [
            # (name, saved at, the fork file now, the purge's message, its status, catalogued, out of sight, found)
            ("deleted", after, "gone", None, "successful", True, False, [f"{said} was deleted"]),
            ("replaced by another", after, "other", 1054699, "successful", True, False,
             [f"{said} was replaced or changed"]),
            ("kept, named by no message of a purge that ended successful", after, "kept", None, "successful", True,
             False, [unnamed]),
            ("kept, named as changed after its file's archive", after, "kept", 1054699, "successful", True, False, []),
            ("kept, named as made after the purge began", after, "kept", 1054694, "successful", True, False, []),
            ("kept by a purge that failed", after, "kept", None, "failed", True, False, []),
            ("kept by a purge that met the folder out of sight", after, "kept", None, "successful", True, True, []),
            ("saved before the archive ended, deleted", before, "gone", None, "successful", True, False, []),
            ("of a file the catalogue does not hold, deleted", after, "gone", None, "successful", False, False, []),
        ]
        for name, saved, now, message, status, catalogued, hidden, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="soak-orphans-") as folder:
                record = self.product_root(folder)
                record.tasks_ended[0]["status"] = status
                fork = Path(record.job) / "Seiten/._a.pdf"
                fork.write_bytes(check.apple_double(b"saved anew"))
                record.orphaned_forks.append({"file": "Seiten/a.pdf", "entry": "Seiten/._a.pdf",
                                              "inode": fork.lstat().st_ino, "sha256": digest(fork.read_bytes()),
                                              "ctime_ns": saved, "how": "rewrite"})
                if now == "gone":
                    fork.unlink()
                elif now == "other":
                    fork.unlink()
                    fork.write_bytes(check.apple_double(b"another"))
                if message is not None:
                    write_purge_message(Path(folder), message, "\\\\FILER\\JobsOnA\\Soak Job\\Seiten\\._a.pdf",
                                        "\\\\FILER\\JobsOnA\\Soak Job\\Seiten\\a.pdf")
                if hidden:
                    record.out_of_sight.append({"when": "before", "how": "renamed", "lay": "", "files": [],
                                                "tasks": [1]})
                catalogue = HeldPaths("Soak Job\\Seiten\\a.pdf" if catalogued else "Soak Job\\Seiten\\b.pdf")
                self.assertEqual(check.check_orphaned_forks(record, catalogue), expected)

    def test_no_purge_records_the_job_purged_while_its_folder_holding_files_is_out_of_sight(self):
        def call(operation: str, jacket: str = self.JACKET, **arguments) -> dict:
            return {"operation": operation, "outcome": "ok", "arguments": {"jacketId": jacket, **arguments}}

        offline, completed = call("SetJacketOnlineState", onlineState=2), call("SetJacketStatus", status=4)
        where = "while its folder was out of sight (renamed, {} the purge)"
        held = (f"the purge task 2 recorded the job purged ({{}}) {where.format('before')}, holding 2 files, "
                f"Seiten/Nachtrag.pdf never archived")
        cases = [
            # (name, the calls of each purge task, the files each counted
            # purged, when the folder went, what it held, the new file kept,
            # found)
            ("set offline", {2: [offline]}, {}, "before", True, True, [held.format("set offline")]),
            ("set offline and completed", {2: [offline, completed]}, {}, "before", True, True,
             [held.format("set offline and set completed")]),
            ("set online (a retrieve's)", {2: [call("SetJacketOnlineState", onlineState=1)]}, {}, "before", True,
             True, []),
            ("another job set offline", {2: [call("SetJacketOnlineState", "another", onlineState=2)]}, {}, "before",
             True, True, []),
            ("set offline by a purge that saw the folder", {3: [offline, completed]}, {3: 2}, "before", True, True,
             []),
            ("set offline with the folder out of sight holding nothing", {2: [offline]}, {}, "before", False, True,
             []),
            ("files counted purged with the folder out of sight all along", {}, {2: 2}, "after", True, True,
             [f"the purge task 2 counted 2 files purged {where.format('after')} all along"]),
            ("files counted purged by a purge that saw the folder until it went", {}, {2: 2}, "during", True, True,
             []),
            ("the file never archived gone", {}, {}, "before", True, False,
             ["the file Seiten/Nachtrag.pdf, never archived, is gone or changed"]),
        ]
        for name, calls, counted, when, holding, kept, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="soak-sight-") as folder:
                record = self.product_root(folder)
                lines = []
                for task in (1, 2, 3):
                    record.purge_calls.append({"task": task, "from": len(lines)})
                    lines += [json.dumps(c) for c in [call("GetJacketRootFolderEx"), *calls.get(task, [])]]
                    write_purge_message(Path(folder), check.FILES_PROCESSED, str(counted.get(task, 0)), task=task)
                (Path(folder) / check.PEERS_CALLS).write_text("\n".join(lines) + "\n", "utf-8")
                new = Path(record.job) / "Seiten/Nachtrag.pdf"
                new.write_bytes(b"never archived")
                record.never_archived.append({"file": "Seiten/Nachtrag.pdf", "sha256": digest(b"never archived"),
                                              "new": True})
                record.out_of_sight.append({"when": when, "how": "renamed", "lay": "", "tasks": [2],
                                            "files": ["Seiten/a.pdf", "Seiten/Nachtrag.pdf"] if holding else []})
                if not kept:
                    new.unlink()
                self.assertEqual(check.check_out_of_sight(record), expected)

    def test_a_purge_in_another_zone_than_the_archive_may_keep_an_untouched_file_for_its_time_alone(self):
        winter, summer = 1_797_500_000_000_000_000, 1_783_000_000_000_000_000  # December, July
        kept = ["the purge kept Seiten/a.pdf as changed since its archive, though nothing changed it"]
        cases = [
            # (name, Cellarer's zone, Gleaner's, the file's time, the purge's message, found)
            ("26 hours apart, its time", "Etc/GMT-14", "Etc/GMT+12", winter, 1054588, []),
            ("the other way round, its time", "Etc/GMT+12", "Etc/GMT-14", winter, 1054588, []),
            ("apart by daylight saving alone, its time", "Europe/Berlin", "Etc/GMT-1", summer, 1054588, []),
            ("one offset at the file's time, its time", "Europe/Berlin", "Etc/GMT-1", winter, 1054588, kept),
            ("one zone, its time", "Asia/Kolkata", "Asia/Kolkata", winter, 1054588, kept),
            ("no zone chosen, its time", "", "", winter, 1054588, kept),
            ("26 hours apart, its CRC", "Etc/GMT-14", "Etc/GMT+12", winter, 1054589, kept),
        ]
        for name, cellarer, gleaner, mtime, code, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="soak-zones-") as folder:
                record = self.product_root(folder)
                record.zones = {program: zone for program, zone in (("Cellarer", cellarer), ("Gleaner", gleaner))
                                if zone}
                record.recorded = {"Seiten/a.pdf": {"mtime_ns": mtime}}
                record.archived = {"Soak Job/Seiten/a.pdf": {"mtime_ns": mtime}}
                write_purge_message(Path(folder), code, "\\\\FILER\\JobsOnA\\Soak Job\\Seiten\\a.pdf", "x", "y")
                self.assertEqual(check.check_untouched(record), expected)

    def test_the_purge_counts_the_files_the_run_removed_and_none_its_folder_took_out_of_sight(self):
        more = ["the purge counted 2 files purged, but only 1 of the job's files went from disk"]
        unnamed = ["the purge kept Seiten/c.pdf without a message naming it"]
        cases = [
            # (name, files the run removed before it, files a later purge
            # took, its folder out of sight during it, found by the count,
            # by the reasons)
            ("one it left on disk", [], [], False, more, unnamed),
            ("one the run removed", ["Seiten/b.pdf"], [], False, [], unnamed),
            ("one it left on disk, which a later purge took", [], ["Seiten/c.pdf"], False, more, []),
            # The files left in the folder gone during it are named once by
            # their folder; they are not purged.
            ("one left in its folder gone out of sight", [], [], True, more, []),
        ]
        for name, removed, later, hidden, count, reasons in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="soak-count-") as folder:
                record = self.product_root(folder)
                record.purge_judged, record.purge_task, record.purge_hidden = True, 1, hidden
                record.recorded = {relative: {} for relative in ("Seiten/a.pdf", "Seiten/c.pdf")}
                record.went_by_purge, record.removed = ["Seiten/a.pdf"], removed
                record.gone = record.went_by_purge + later
                write_purge_message(Path(folder), check.FILES_PROCESSED, "2")
                self.assertEqual(check.check_purge_count(record), count)
                self.assertEqual(check.check_purge_reasons(record), reasons)


class SharesOutOfReachAndForksSetAside(HandMadeRoot):
    """A job share out of reach for an archive or a purge, a fork file a
    killed purge set aside while a new file took its file's name: what the
    checker holds them to, judged from a product root made by hand (no
    run)."""

    DEAD = ".~velmo-delete-999999999-"

    def test_no_archive_or_purge_whose_job_share_could_not_be_reached_ends_successful(self):
        def call(operation: str, **arguments) -> dict:
            return {"operation": operation, "outcome": "ok", "arguments": {"jacketId": self.JACKET, **arguments}}

        archive = ("the Archive task 1 ended successful while the job share could not be reached (mount-point, before "
                   "the job's archive)")
        purge = ("the Purge task 1 ended successful while the job share could not be reached (share-missing, after the "
                 "job's purge)")
        recorded = ("the purge task 1 recorded the job purged (set completed) while its share could not be reached "
                    "(share-missing, after the purge), holding 1 file")
        cases = [
            # (name, the episode's service, how, when, the tasks that ended
            # (program, task, status), the purge's calls, found)
            ("an archive that ended successful", "Archive", "mount-point", "before",
             [("Cellarer", 1, "successful")], [], [archive]),
            ("an archive that failed", "Archive", "mount-point", "before", [("Cellarer", 1, "failed")], [], []),
            ("an archive that failed beside another program's task of its number that succeeded", "Archive",
             "mount-point", "before", [("Cellarer", 1, "failed"), ("Gleaner", 1, "successful")], [], []),
            ("a purge that ended successful", "Purge", "share-missing", "after", [("Gleaner", 1, "successful")], [],
             [purge]),
            ("a purge that ended successful and recorded the job completed", "Purge", "share-missing", "after",
             [("Gleaner", 1, "successful")], [call("SetJacketStatus", status=4)], [purge, recorded]),
            ("a purge that failed", "Purge", "share-missing", "after", [("Gleaner", 1, "failed")], [], []),
        ]
        for name, service, how, when, ended, calls, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="soak-reach-") as folder:
                record = self.product_root(folder)
                program = "Cellarer" if service == "Archive" else "Gleaner"
                record.tasks_ended = [{"program": p, "service": service if p == program else "Purge", "task": task,
                                       "status": status} for p, task, status in ended]
                record.out_of_reach.append({"service": service, "program": program, "when": when, "how": how,
                                            "lay": "", "files": ["Seiten/a.pdf"], "tasks": [1]})
                record.purge_calls.append({"task": 1, "from": 0})
                (Path(folder) / check.PEERS_CALLS).write_text("".join(json.dumps(c) + "\n" for c in calls), "utf-8")
                self.assertEqual(check.check_out_of_reach(record) + check.check_out_of_sight(record), expected)

    def test_a_fork_file_set_aside_goes_back_only_with_its_own_file(self):
        back = ("the fork file Seiten/._a.pdf, set aside by a killed purge, went back beside Seiten/a.pdf, a new file "
                "saved under the name its file left")
        unnamed = [f"Seiten/a.pdf stays under the aside name Seiten/{self.DEAD}1-a.pdf (its name taken), but no "
                   "message or log line names it",
                   f"Seiten/._a.pdf stays under the aside name Seiten/{self.DEAD}2-._a.pdf (its file's name taken, its "
                   "file aside too), but no message or log line names it"]
        cases = [
            # (name, the new file under the file's name (none, without a fork,
            # with a fork file of its own), where the old fork file is (aside,
            # back), the old data (aside, back), the purge's message names what
            # stays aside, found)
            ("back beside the new file", "plain", "back", "aside", True, [back]),
            ("aside with its file, both named", "plain", "aside", "aside", True, []),
            ("aside with its file, unnamed", "plain", "aside", "aside", False, unnamed),
            ("aside, its file back under its name", "none", "aside", "back", True,
             [f"Seiten/._a.pdf is hidden under the aside name Seiten/{self.DEAD}2-._a.pdf"]),
            ("back with its file", "none", "back", "back", False, []),
            ("aside, the new file with a fork file of its own", "forked", "aside", "aside", True, []),
        ]
        for name, new, fork_at, data_at, named, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="soak-aside-") as folder:
                record = self.product_root(folder)
                job = Path(record.job)
                data, fork = job / "Seiten/a.pdf", job / "Seiten/._a.pdf"
                data.write_bytes(b"archived")
                fork.write_bytes(check.apple_double(b"its fork"))
                record.fork_files_before = ["Seiten/._a.pdf"]
                for path in (data, fork):
                    record.inodes[str(path.lstat().st_ino)] = path.relative_to(job).as_posix()
                for serial, (path, at) in enumerate(((data, data_at), (fork, fork_at)), 1):
                    aside = path.with_name(f"{self.DEAD}{serial}-{path.name}")
                    os.rename(path, aside)
                    record.aside_left.append({"aside": aside.relative_to(job).as_posix(),
                                              "of": path.relative_to(job).as_posix(),
                                              "inode": aside.lstat().st_ino, "taken": False})
                    if at == "back":
                        os.rename(aside, path)
                    elif named:
                        write_purge_message(Path(folder), 1054691, str(path), str(aside), "exists")
                if new != "none":
                    data.write_bytes(b"saved anew")
                    record.inodes[str(data.lstat().st_ino)] = "Seiten/a.pdf"
                    record.names_taken.append({"file": "Seiten/a.pdf", "inode": data.lstat().st_ino})
                if new == "forked":
                    fork.write_bytes(check.apple_double(b"a fork of its own"))
                found = (check.check_aside(record) + check.check_forks_put_back(record)
                         + check.check_fork_files_of_staying(record))
                self.assertEqual(found, expected)


class RetrieveKilledInItsCommit(HandMadeRoot):
    """A retrieve with overwriting on killed inside the commit of a file's
    restore, then an archive and a whole-jacket purge: what the checker
    holds them to, judged from a product root made by hand (no run)."""

    HEX = "0123456789abcdef"

    def versions(self, job: Path) -> dict:
        """a.pdf's archived version (without a fork file) and the user's
        (with one), as pair_of records them."""
        data = job / "a.pdf"
        data.write_bytes(b"archived")
        archived = check.pair_of(data, check.APPLE_DOUBLE)
        data.write_bytes(b"the user's")
        (job / "._a.pdf").write_bytes(check.apple_double(b"the user's fork"))
        user = check.pair_of(data, check.APPLE_DOUBLE)
        return {"archived": archived, "user": user}

    def test_no_data_or_fork_file_of_the_user_is_lost_nor_a_pairing_archived_that_never_was(self):
        lost = "of a.pdf, which the retrieve killed in its commit had not replaced, is on no disk and in no archive"
        cases = [
            # (name, what lies in the job folder after the purge (name:
            # whose), what the archives hold (data, fork), the data was in
            # place at the kill, found)
            ("the user's fork aside, the file archived without it and purged", {}, ("user", None), False,
             ["an archive holds a.pdf with the user's data and no forks, which never lay on disk together",
              f"the user's fork file {lost}"]),
            ("the forks swapped, the file archived with the archived fork and purged", {}, ("user", "archived"),
             False, ["an archive holds a.pdf with the user's data and the archived forks, which never lay on disk "
                     "together", f"the user's fork file {lost}"]),
            ("the file and the names kept", {"a.pdf": "user data", f"._.~velmo-restore.{self.HEX}.replaced":
                                            "user fork"}, ("archived", None), False, []),
            ("the file kept, its fork file gone", {"a.pdf": "user data"}, ("archived", None), False,
             [f"the user's fork file {lost}"]),
            ("the user's version archived whole and purged", {}, ("user", "user"), False, []),
            ("nothing archived, nothing on disk", {}, None, False, [f"the user's data {lost}",
                                                                    f"the user's fork file {lost}"]),
            ("the data in place at the kill, the user's fork aside then purged", {}, ("archived", None), True, []),
        ]
        for name, after, held, replaced, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="soak-commit-") as folder:
                record = self.product_root(folder)
                job, proof = Path(folder) / "shares/returns/R", Path(folder) / "shares/proof/R"
                job.mkdir(parents=True)
                proof.mkdir(parents=True)
                versions = self.versions(job)
                contents = {"user data": b"the user's", "user fork": check.apple_double(b"the user's fork")}
                for entry in job.iterdir():
                    entry.unlink()
                for entry, whose in after.items():
                    (job / entry).write_bytes(contents[whose])
                if held is not None:
                    (proof / "a.pdf").write_bytes(b"the user's" if held[0] == "user" else b"archived")
                    if held[1] is not None:
                        (proof / "._a.pdf").write_bytes(check.apple_double(
                            b"the user's fork" if held[1] == "user" else b"the archived fork"))
                if held == ("user", "archived"):
                    # Archived with a fork file of its own.
                    versions["archived"]["mac"] = check.mac_forks(proof / "a.pdf", check.APPLE_DOUBLE)
                record.commit_kill = {"folder": str(job), "fork_kind": check.APPLE_DOUBLE, "killed": True,
                                      "files": {"a.pdf": versions}, "replaced": ["a.pdf"] if replaced else [],
                                      "left": [], "proof": str(proof),
                                      "after": {e: check.file_digest(job / e) for e in check.regular_files_below(job)}}
                self.assertEqual(check.check_commit_kill(record), expected)

    def test_the_names_the_kill_left_are_no_temporary_left_behind(self):
        with tempfile.TemporaryDirectory(prefix="soak-commit-") as folder:
            record = self.product_root(folder)
            job = Path(folder) / "shares/returns/R"
            (job / check.HELIOS_FOLDER).mkdir(parents=True)
            left = f"{check.HELIOS_FOLDER}/.~velmo-restore.{self.HEX}.replaced"
            other = f".~velmo-restore.{self.HEX[::-1]}"
            for entry in (left, other):
                (job / entry).write_bytes(b"left")
            record.scanned = [str(Path(folder) / "shares")]
            record.commit_kill = {"folder": str(job), "left": [left]}
            self.assertEqual(check.check_temporaries(record), [f"a temporary restore file remains: {job / other}"])


class PlantedViolations(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        scratch = Path(os.environ.get("SOAK_SCRATCH") or tempfile.gettempdir())
        scratch.mkdir(parents=True, exist_ok=True)
        cls.scratch = tempfile.TemporaryDirectory(prefix="soak-check-", dir=scratch)
        lines = []
        # A job on a share of AppleDouble companions, some files with forks.
        cls.result = soak.run_seed(20, "sqlite", Path(cls.scratch.name), None, keep=True, say=lines.append,
                                   faults=False)
        cls.output = "\n".join(lines)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.assertTrue(self.result.passed(), self.output)
        self.record = check.Record.load(self.result.root)
        self.root = Path(self.record.root)
        self.assertTrue(self.record.gone, "the purge deleted files")

    def catalogue(self, sql: str):
        # Python's sqlite3 enforces no foreign keys: a row may name what
        # is not there, as a damaged catalogue would.
        with sqlite3.connect(self.root / "catalogue.db") as connection:
            connection.execute(sql)

    def test_each_planted_violation_is_named(self):
        gone, another, third = self.record.gone[:3]
        # The job files with a resource fork (and the job's Finder
        # information, on its share of companions).
        forked = sorted(key.partition("/")[2] for key, wanted in self.record.archived.items()
                        if key.startswith("Soak Job/") and wanted["mac"]["resource"])
        tape = next((self.root / "rsm/tapes").iterdir())
        finish = '"type":"FINISH"'
        cases = [
            # A file deleted without any copy: the purge's record knows it,
            # the catalogue and the final retrieve do not.
            ("a file deleted without a copy", lambda: self.deleted_unarchived("Seiten/nie archiviert.pdf"),
             ["Seiten/nie archiviert.pdf was deleted without a catalogue copy on an existing medium in mtf:",
              "Seiten/nie archiviert.pdf was deleted and the final retrieve did not bring it back"]),
            ("a medium whose tape is gone", lambda: tape.unlink(),
             [f"{gone} was deleted without a catalogue copy on an existing medium in \\Archive\\DLT",
              "the catalogue's medium VT0001"]),
            ("a catalogue row naming a missing medium",
             # The tape's archive: which pool's archive is written first is
             # the run's timing, and the raw checks below need theirs named.
             lambda: self.catalogue("UPDATE dbcs_physicalarchive SET physicalarchivemedmid = 'kein Medium' WHERE "
                                    "rowid = (SELECT MIN(p.rowid) FROM dbcs_physicalarchive p JOIN dbcs_archmedm m "
                                    "ON m.archivemedmid = p.physicalarchivemedmid WHERE m.archivemedmname = 'VT0001')"),
             ["names the missing medium kein Medium"]),
            ("a task without a finish", lambda: self.drop_lines("coordinator-gleaner", finish),
             ["task 1 of coordinator-gleaner never finished"]),
            ("a retrieved file that differs", lambda: (Path(self.record.final) / gone).write_bytes(b"anders"),
             [f"{gone} was deleted and came back other than it was before the purge",
              f"the final retrieve restored {gone} other than it was archived"]),
            ("a file outside the job changed", lambda: self.touch_outside(), ["outside the job, "]),
            ("a temporary restore file left", lambda: (Path(self.record.final) / ".~velmo-restore.1.1").touch(),
             ["a temporary restore file remains"]),
            # A fork saved after its file's check: the file went with it, or
            # the file stayed without it.
            ("a saved fork deleted with its file", lambda: self.saved_fork(gone, "stream"),
             [f"{gone} was deleted with the new stream AFP_Resource saved after its check"]),
            ("a saved fork lost by a file that stayed", lambda: self.saved_fork(self.kept_file(), "companion"),
             ["Seiten/geblieben.pdf lost the new companion AFP_Resource saved after its check"]),
            ("a file nothing changed reported changed", lambda: self.purge_message(1054588, gone),
             [f"the purge kept {gone} as changed since its archive, though nothing changed it"]),
            ("a raw copy that differs", lambda: self.raw_copy(gone).write_bytes(b"anders"),
             [f"the catalogue's copy of Soak Job/{gone} in archive \\\\FILER\\arch2\\Soak Job\\1 differs from what "
              "was archived"]),
            ("raw metadata naming another archive", lambda: self.rename_raw_archive(),
             ["its metadata meta1.1.txt name another archive"]),
            ("a copy successful with a file left behind", lambda: self.copied("successful"),
             [f"ended successful, but Soak Job/{gone} has no copy on \\\\FILER\\arch3\\"]),
            ("a second writer whose archive does not retrieve", lambda: self.second_writer(),
             ["the second installation's archive ended successful, but its Retrieve task failed",
              "the second installation's retrieve did not bring back Seiten/zweite.pdf as it was archived"]),
            ("an archive folder no catalogue names", lambda: self.unnamed_archive(),
             ["the raw medium arch2 holds an archive folder no catalogue names: Soak Job/7"]),
            # Forks in files of their own: left by a purged file, saved after
            # the check, odd.
            ("a purged file's resource file left", lambda: self.beside(check.resource_file_of, gone),
             [f"{gone} was purged, but its fork file {self.relative(check.resource_file_of, gone)} stayed"]),
            ("a saved resource fork deleted with its file", lambda: self.saved_fork(gone, "resource file"),
             [f"{gone} was deleted with the new resource file AFP_Resource saved after its check"]),
            ("a file with an odd fork file purged, the odd entry changed", lambda: self.odd_fork(gone),
             [f"{gone} was purged though its fork file {self.relative(check.companion_of, gone)} is a folder",
              f"the odd fork file {self.relative(check.companion_of, gone)} (folder) was changed"]),
            ("a purge ending on an unexpected error", lambda: self.purge_message(1054522),
             ["the purge ended with an unexpected error (1054522)"]),
            # Programs that ended by themselves.
            ("a program that ended unasked",
             lambda: self.record.ended_unasked.append("Cellarer (process 1, exit status -6)"),
             ["Cellarer (process 1, exit status -6) ended unasked"]),
            ("a crash report in a program's log", lambda: self.crash_report("Cellarer.log"),
             ["logs/Cellarer.log holds a crash report"]),
            ("a file the purge kept without saying why", lambda: self.recorded_file("Seiten/unerklärt.pdf"),
             ["the purge kept Seiten/unerklärt.pdf without a message naming it"]),
            # Names a killed deletion left aside.
            ("a file hidden under an aside name", lambda: self.aside(gone, ".~velmo-delete-999999999-1"),
             [f"{gone} is hidden under the aside name {self.sibling(gone, '.~velmo-delete-999999999-1')}"]),
            ("a file left aside, its name taken, unreported",
             lambda: self.aside("Seiten/unerklärt.pdf", ".~velmo-delete-999999999-2"),
             ["Seiten/unerklärt.pdf stays under the aside name Seiten/.~velmo-delete-999999999-2 (its name taken), "
              "but no message or log line names it"]),
            ("a fork left aside gone, its file still there", lambda: self.aside_left("Seiten/._unerklärt.pdf"),
             ["the kill left Seiten/._unerklärt.pdf aside as Seiten/.~velmo-delete-999999999-3; it is neither there "
              "nor back, and Seiten/unerklärt.pdf stayed"]),
            ("a fork file found without its file replaced by a retrieve", lambda: self.orphan(),
             ["the retrieve without overwriting replaced the fork file Soak Job/Seiten/._verwaist.pdf that it found "
              "without its file"]),
            # Retrieves that lost forks, in each form a share keeps them.
            ("a successful retrieve to companions that lost forks", lambda: self.retrieved(soak.APPLE_DOUBLE),
             [f"the companions retrieve ended successful, but {forked[0]} came back without its resource fork and came "
              f"back without its Finder information",
              f"the companions retrieve ended successful, but {forked[1]} came back with another resource fork",
              f"the companions retrieve ended successful, but {forked[2]} is missing"]),
            ("a successful retrieve to resource files that lost forks", lambda: self.retrieved(soak.HELIOS),
             [f"the resource files retrieve ended successful, but {forked[0]} came back without its resource fork",
              f"the resource files retrieve ended successful, but {forked[1]} came back with another resource fork"]),
            ("a failed retrieve that wrote a file without its fork and said nothing",
             lambda: self.retrieved(soak.APPLE_DOUBLE, "failed", "failing"),
             [f"the failing retrieve failed, and {forked[0]} it wrote came back without its resource fork and came "
              "back without its Finder information"]),
            # What an archive registers.
            ("an archive that met no fault and failed",
             lambda: self.record.archive.update({"judged": True, "status": "failed"}),
             ["the job's archive met no fault, but it ended failed"]),
            ("a resource file archived as a file of its own",
             lambda: self.archived_as("Soak Job\\Seiten\\.rsrc\\x.pdf"),
             ["the archive took the fork file Soak Job/Seiten/.rsrc/x.pdf for a file of its own"]),
            # The purge's last fork edges.
            # (The clean run's purge counted its 8 files.)
            ("files on disk counted purged", lambda: self.purge_message(1054507, count=100),
             ["the purge counted 108 files purged, but only "]),
            ("a fork file saved during the purge deleted", lambda: self.record.fork_files_saved.append(
                {"file": gone, "entry": "Seiten/._gerettet.pdf", "inode": 1, "sha256": "0", "restarted": False}),
             ["the fork file Seiten/._gerettet.pdf saved during the purge is gone"]),
            ("a file with two fork files in letter cases purged, one of them changed", lambda: self.case_twins(gone),
             [f"{gone} was purged though its fork files "
              f"{' and '.join(sorted(self.relative(f, gone) for f in (check.companion_of, self.other_case_companion)))}"
              " differ only in letter case",
              f"the fork file {self.relative(check.companion_of, gone)}, one of two that differ only in letter case, "
              "was changed"]),
            ("a purged file's companion left in another letter case",
             lambda: self.beside(self.other_case_companion, another),
             [f"{another} was purged, but its fork file {self.relative(self.other_case_companion, another)} stayed"]),
            # Fork files of files that stay, fork files no archive holds, twins
            # a retrieve leaves.
            ("a fork file deleted while its file stays", lambda: self.fork_file_gone("Seiten/ohne Gabel.pdf"),
             ["the purge deleted the fork file Seiten/._ohne Gabel.pdf, though its file Seiten/ohne Gabel.pdf stayed"]),
            ("a registered fork file kept without naming its file", lambda: self.registered("Seiten/eingetragen.pdf"),
             ["the registered fork file Seiten/.rsrc/EINGETRAGEN.PDF stays with Seiten/eingetragen.pdf, but no "
              "1054698 of the purge names it with that file"]),
            ("a fork file saved during the purge gone after a later purge", lambda: self.record.fork_files_saved.append(
                {"file": gone, "entry": "Seiten/._nochmals.pdf", "inode": 1, "sha256": "0", "restarted": True}),
             ["the fork file Seiten/._nochmals.pdf saved during the purge is gone after a later purge task"]),
            # (A later purge that named it, first: the next case's purge names
            # neither.)
            ("a later purge that named the fork file no archive holds",
             lambda: self.left_fork("._gemeldet.pdf", named=True), []),
            ("a later purge that left a fork file no archive holds unnamed", lambda: self.left_fork("._verlassen.pdf"),
             ["the purge task 77 left the fork file Seiten/._verlassen.pdf, which no archive holds, without a message "
              "naming it"]),
            ("a retrieve that left two fork files in letter cases", lambda: self.twins_retrieved([]),
             ["the twins retrieve left the fork files Zwillinge/._A.PDF and Zwillinge/._a.pdf, which differ only in "
              "letter case"]),
            ("a retrieve with overwriting that left a file it found as it was",
             lambda: self.retrieved(soak.APPLE_DOUBLE, name="overwriting", overwrite=True),
             [f"the overwriting retrieve ended successful, but {forked[1]} came back with another resource fork"]),
            # The clean run's purge recorded the job purged, as the call log of
            # the workflow's servers holds it: with its folder out of sight it
            # may not have.
            ("a purge that recorded the job purged while its folder was out of sight",
             lambda: self.record.out_of_sight.append({"when": "before", "how": "renamed", "lay": "", "tasks": [1],
                                                      "files": [gone]}),
             ["the purge task 1 recorded the job purged (set offline) while its folder was out of sight (renamed, "
              "before the purge), holding 1 file"]),
            # And the clean run's archive ended successful: with the job share
            # out of reach it may not have.
            ("an archive that ended successful while the job share could not be reached",
             lambda: self.record.out_of_reach.append({"service": "Archive", "program": "Cellarer", "when": "before",
                                                      "how": "share-missing", "lay": "", "files": [gone],
                                                      "tasks": [self.record.archive["task"]]}),
             [f"the Archive task {self.record.archive['task']} ended successful while the job share could not be "
              "reached (share-missing, before the job's archive)"]),
            # What a sound run leaves: none of these is a violation.
            ("a fork file gone with its file", lambda: self.record.fork_files_before.append(
                self.relative(check.companion_of, gone)), []),
            ("a fork file the run itself removed", lambda: self.fork_file_gone("Seiten/entfernt.pdf", moved=True), []),
            ("a registered fork file kept and named with its file",
             lambda: self.registered("Seiten/benannt.pdf", named=1054698), []),
            ("a registered fork file kept for a reason of its own before its turn came",
             lambda: self.registered("Seiten/nicht im Pool.pdf", named=1054587), []),
            ("a registered fork file archived as a file of its own", lambda: self.registered_archived(), []),
            ("a purged file's companion put back by a purge started again", lambda: self.put_back(third), []),
            ("a retrieve beside two fork files in letter cases that were there",
             lambda: self.twins_retrieved(["Zwillinge/._B.PDF", "Zwillinge/._b.pdf"], "b"), []),
        ]
        self.assertEqual(check.check(self.record), [], "the clean run keeps every invariant")
        for name, plant, expected in cases:
            with self.subTest(name):
                before = check.check(self.record)
                plant()
                self.record.save()
                new = [f for f in check.check(check.Record.load(self.root)) if f not in before]
                for text in expected:
                    self.assertTrue(any(text in f for f in new), f"{text!r} not among {new}")
                if not expected:
                    self.assertEqual(new, [], "a sound state is no violation")

    def deleted_unarchived(self, relative: str):
        path = Path(self.record.job) / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"a version nobody archived")
        self.record.recorded[relative] = soak.fingerprint(path)
        path.unlink()
        self.record.gone.append(relative)

    def saved_fork(self, relative: str, what: str):
        self.record.saved_forks.append({"file": relative, "what": what, "stream": check.RESOURCE_FORK,
                                        "sha256": "a fork nobody has", "restarted": False})

    def kept_file(self) -> str:
        """A file the purge kept, with a resource fork in its companion."""
        path = Path(self.record.job) / "Seiten/geblieben.pdf"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"kept")
        check.companion_of(path).write_bytes(check.apple_double(b"the old fork"))
        return "Seiten/geblieben.pdf"

    def purge_message(self, code: int, *relatives: str, count: int | None = None, task: int = 1):
        """A task message of the purge (naming job files, or a count), as the
        coordinator's log holds it."""
        texts = ["\\\\FILER\\JobsOnA\\Soak Job\\" + relative.replace("/", "\\") for relative in relatives]
        write_purge_message(self.root, code, *texts, *([str(count)] if count is not None else []), task=task)

    def crash_report(self, log: str):
        with open(self.root / "logs" / log, "a", encoding="utf-8") as out:
            out.write(f"2026-12-17 13:01:42.000 E [1.2] LCMN_ExceptionInfo(454): {check.CRASH_REPORT}, dumping unhandled "
                      "exception...\n")

    def relative(self, fork_file, relative: str) -> str:
        """A job file's fork file (check.companion_of, check.resource_file_of)
        below the job folder."""
        return fork_file(Path(relative)).as_posix()

    def sibling(self, relative: str, name: str) -> str:
        return (Path(relative).parent / name).as_posix()

    def beside(self, fork_file, relative: str):
        path = Path(self.record.job) / self.relative(fork_file, relative)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(check.helios_resource_file(b"the fork of a file gone"))

    def odd_fork(self, relative: str):
        """A file with a companion that is a folder: purged, the folder gone."""
        self.record.odd_forks.append({"file": relative, "entry": self.relative(check.companion_of, relative),
                                      "odd": "folder", "look": "folder 1: Inhalt.txt=-"})

    def recorded_file(self, relative: str):
        """A job file recorded before the purge and still there, with a companion."""
        path = Path(self.record.job) / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"kept without a word")
        check.companion_of(path).write_bytes(check.apple_double(b"its fork"))
        self.record.recorded[relative] = soak.fingerprint(path, soak.APPLE_DOUBLE)

    def aside(self, relative: str, name: str):
        """An entry under an aside name of a dead process, known as a job file."""
        path = Path(self.record.job) / self.sibling(relative, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"moved aside")
        self.record.inodes[str(path.lstat().st_ino)] = relative

    def aside_left(self, relative: str):
        """What a kill left aside, gone since without its file."""
        self.record.aside_left.append({"aside": self.sibling(relative, ".~velmo-delete-999999999-3"), "of": relative,
                                       "inode": 1, "taken": False})

    @staticmethod
    def other_case_companion(path: Path) -> Path:
        return path.with_name("._" + soak.other_case(path.name))

    def retrieved(self, fork_kind: int, status: str = "successful", name: str = "", overwrite: bool = False):
        """A retrieve of the job into a share of the fork kind: the files with
        a fork come back, the first without it, the second with another
        (found there by one with overwriting on); the third is missing."""
        name = name or {soak.APPLE_DOUBLE: "companions", soak.HELIOS: "resource files"}[fork_kind]
        folder = self.root / "shares" / name / "Soak Job"
        forked = sorted(key.partition("/")[2] for key, wanted in self.record.archived.items()
                        if key.startswith("Soak Job/") and wanted["mac"]["resource"])
        self.record.retrieves.append({"name": name, "folder": str(folder), "fork_kind": fork_kind,
                                      "coordinator": "coordinator-cellarer", "task": 999, "status": status,
                                      "before": [forked[1]] if overwrite else [], "overwrite": overwrite})
        final = Path(self.record.final)
        for relative in (key.partition("/")[2] for key in self.record.archived if key.startswith("Soak Job/")):
            (folder / relative).parent.mkdir(parents=True, exist_ok=True)
            (folder / relative).write_bytes((final / relative).read_bytes())
        soak.write_fork(folder / forked[1], b"another fork", fork_kind)
        (folder / forked[2]).unlink()

    def archived_as(self, path_name: str):
        """An archived file of the job's archive to the .bkf medium under
        another path (not one of the raw archives, whose copy the cases
        above hold to account)."""
        self.catalogue("INSERT INTO dbcs_archivefile (physicalarchiveid, regfileid, archivefilemodifieddtm, "
                       "archivefilecrc, archivefilemedmloc, archivefilesizegb, archivefilesizegbremainder, "
                       "archivefilepathid, archivefileservername, archivefilesharename, archivefilepathname, "
                       "archivefilepathkind, archivefileownerpathid) SELECT physicalarchiveid, regfileid, "
                       "archivefilemodifieddtm, archivefilecrc, archivefilemedmloc, archivefilesizegb, "
                       "archivefilesizegbremainder, archivefilepathid, archivefileservername, archivefilesharename, "
                       f"'{path_name}', archivefilepathkind, archivefileownerpathid FROM dbcs_archivefile f WHERE "
                       "f.physicalarchiveid IN (SELECT p.physicalarchiveid FROM dbcs_physicalarchive p JOIN "
                       "dbcs_archmedm m ON m.archivemedmid = p.physicalarchivemedmid WHERE m.archivemedmname = "
                       "'\\\\FILER\\arch1\\') LIMIT 1")

    def case_twins(self, relative: str):
        """A purged file that had two companions whose names differ only in
        letter case: one of them gone, one still there."""
        job = Path(self.record.job)
        twin = job / self.relative(self.other_case_companion, relative)
        twin.write_bytes(check.apple_double(b"the other fork"))
        self.record.case_twins.append({"file": relative, "looks": {
            self.relative(check.companion_of, relative): "file 1",
            self.relative(self.other_case_companion, relative): check.look_of(twin)}})

    def fork_file_gone(self, relative: str, moved: bool = False):
        """A job file still there whose companion, there before the purge, is
        gone (removed by the run itself, when told)."""
        path = Path(self.record.job) / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"stays")
        entry = self.relative(check.companion_of, relative)
        self.record.fork_files_before.append(entry)
        if moved:
            self.record.forks_moved.append(entry)

    def registered(self, relative: str, named: int | None = None):
        """A job file still there with its resource file (in another letter
        case), registered as a file of its own and as registered; the purge
        names it, when told, with the message of that code (with its file,
        1054698)."""
        path = Path(self.record.job) / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"stays")
        fork = path.parent / check.HELIOS_FOLDER / soak.other_case(path.name)
        fork.parent.mkdir(exist_ok=True)
        fork.write_bytes(check.helios_resource_file(b"its fork"))
        entry = fork.relative_to(self.record.job).as_posix()
        self.record.registered_forks.append({"file": relative, "entry": entry,
                                             "sha256": hashlib.sha256(fork.read_bytes()).hexdigest()})
        if named:
            self.purge_message(named, entry, *([relative] if named == check.FORK_FILE_STAYS_WITH_ITS_FILE else []))

    def put_back(self, relative: str):
        """A purged file's companion that a killed deletion had moved aside
        after it unlinked the file, put back by the next purge."""
        self.beside(check.companion_of, relative)
        companion = self.relative(check.companion_of, relative)
        self.purge_message(1054690, companion, self.sibling(companion, ".~velmo-delete-999999999-4"), task=2)

    def registered_archived(self):
        """A resource file registered as a file of its own, archived so (and
        there, its file gone)."""
        self.beside(check.resource_file_of, "Seiten/weg.pdf")
        self.record.registered_forks.append({"file": "Seiten/weg.pdf", "entry": "Seiten/.rsrc/weg.pdf", "sha256": "0"})
        self.archived_as("Soak Job\\Seiten\\.rsrc\\weg.pdf")

    def left_fork(self, name: str, named: bool = False):
        """A fork file saved during the purge without its file, still there
        after a later purge that ended successful (and named it, when told)."""
        fork = Path(self.record.job) / "Seiten" / name
        fork.parent.mkdir(parents=True, exist_ok=True)
        fork.write_bytes(check.apple_double(b"a fork no archive holds"))
        entry = fork.relative_to(self.record.job).as_posix()
        self.record.fork_files_saved.append({"file": check.file_of_fork(entry), "entry": entry,
                                             "inode": fork.lstat().st_ino, "restarted": True,
                                             "sha256": hashlib.sha256(fork.read_bytes()).hexdigest()})
        task = 78 if named else 77
        self.record.later_purges.append({"task": task, "status": "successful"})
        if named:
            self.purge_message(1054699, entry, check.file_of_fork(entry), task=task)

    def twins_retrieved(self, before: list[str], name: str = "a"):
        """A retrieve's folder that holds two companions whose names differ
        only in letter case (there before it, as told)."""
        folder = self.root / "shares/twins" / name / "Soak Job"
        for twin in (f"._{name.upper()}.PDF", f"._{name}.pdf"):
            (folder / "Zwillinge").mkdir(parents=True, exist_ok=True)
            (folder / "Zwillinge" / twin).write_bytes(check.apple_double(b"a fork"))
        self.record.retrieves.append({"name": "twins", "folder": str(folder), "fork_kind": soak.APPLE_DOUBLE,
                                      "coordinator": "coordinator-cellarer", "task": 998, "status": "failed",
                                      "before": [], "forks_before": before})

    def orphan(self):
        """A companion found without its file, replaced since."""
        path = self.root / "shares/orphans/Soak Job/Seiten/._verwaist.pdf"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(check.apple_double(b"the archived fork"))
        found = check.apple_double(b"the fork found")
        self.record.orphans.append({"path": str(path), "name": "Soak Job/Seiten/._verwaist.pdf",
                                    "sha256": hashlib.sha256(found).hexdigest()})

    def raw_copy(self, relative: str) -> Path:
        return self.root / "shares/arch2/Soak Job/1" / relative

    def rename_raw_archive(self):
        meta = self.root / "shares/arch2/Soak Job/meta1.1.txt"
        lines = meta.read_text("utf-8-sig").splitlines()
        meta.write_text("\n".join("Physical Archive Id=00000000-0000-0000-0000-000000000001"
                                  if line.startswith("Physical Archive Id=") else line for line in lines), "utf-8")

    def copied(self, status: str):
        # (The tape's archive names no medium since a case above.)
        self.record.copy = {"source": "\\\\FILER\\arch2\\", "target": "\\\\FILER\\arch3\\", "status": status}

    def second_writer(self):
        """A second installation (its catalogue here the run's own) whose
        archive ended successful and whose retrieve failed."""
        final = self.root / "second-final"
        self.record.second = {"root": str(self.root), "final": str(final), "files": {
            "Seiten/zweite.pdf": {"sha256": "0" * 64, "streams": {}}}, "tasks": {
            "Archive": "successful", "MediumVerify": "successful", "Retrieve": "failed"}}

    def unnamed_archive(self):
        folder = self.root / "shares/arch2/Soak Job/7"
        folder.mkdir(parents=True)
        (folder / "übrig.pdf").write_bytes(b"left by a writer")

    def drop_lines(self, log: str, text: str):
        path = self.root / "logs" / f"{log}.jsonl"
        lines = path.read_text("utf-8").splitlines(keepends=True)
        path.write_text("".join(line for line in lines if text not in line), "utf-8")

    def touch_outside(self):
        watched = sorted(p for p in Path(self.record.watched[0]).rglob("*") if p.is_file())
        with open(watched[0], "ab") as out:
            out.write(b"changed")

    def test_a_seed_plans_the_same_run_in_every_process(self):
        def plan(seed: int, hash_seed: str) -> str:
            done = subprocess.run([sys.executable, "-B", soak.__file__, "--plan-only", "--seed", str(seed)],
                                  capture_output=True, text=True, env={**os.environ, "PYTHONHASHSEED": hash_seed})
            self.assertEqual(done.returncode, 0, done.stderr)
            return done.stdout

        self.assertEqual(plan(11, "1"), plan(11, "2"))
        self.assertIn("fault", plan(11, "3"))
        self.assertNotEqual(plan(11, "1"), plan(12, "1"))

    def test_the_seeds_kept_as_findings_still_plan_what_they_found(self):
        # Faults added later are drawn after the first ones: a seed that
        # once broke an invariant plans the same faults as when it did.
        kept = {
            1242: ["Archive: \\\\FILER\\arch1 --disk-read 5000,1", "Retrieve: \\\\FILER\\arch1 --read 5000,2",
                   "Retrieve: cut the catalogue's connections after the task's frame 2"],
            1262: ["Retrieve: \\\\FILER\\arch1 --disk-write 10000,1",
                   "Purge: cut the catalogue's connections after the task's frame 2"],
            240: ["Retrieve: hold \\\\.\\Tape0 at delay point 3, kill -9, restart",
                  "Retrieve: after the final retrieve, one without overwriting into a share of AppleDouble companions "
                  "that holds the fork files of ['Seiten/Überarbeitet/Umschlag 1.pdf'] without their files",
                  "Retrieve: velmo-peers stopped after the task's frame 6, started again when the task ended"],
            1160: ["MediumVerify: hold \\\\FILER\\arch1 at delay point 2, kill -9, restart",
                   "Archive: kill -9 after the task's frame 6, restart",
                   "Retrieve: kill -9 after the task's frame 4, restart"],
            # A registered resource file deleted while its file, whose data
            # changed alone, stayed; a retrieve with overwriting on that left
            # resource files in two letter cases.
            21: ["MediumVerify: hold \\\\.\\Tape0 at delay point 2, kill -9, restart",
                 "Retrieve: hold \\\\FILER\\arch1 at delay point 3, kill -9, restart",
                 "Archive: before it, links in the job folder: Verweis and Verweis.pdf to outside",
                 "Purge: kill -9 while the deletion has Bilder/façade/校正 1.jdf aside (name-taken; 2 of its names), "
                 "then the next purge",
                 "Retrieve: after the final retrieve, one without overwriting into a share of Helios resource files "
                 "that holds the fork files of ['プルーフ/校正 2/校正 0.jdf', 'プルーフ/校正 2/Ørsted 3.tif', "
                 "'Bilder/Notiz 5.txt'] without their files",
                 "Archive: before it, the fork files of ['Seiten/Überarbeitet/Umschlag 2.pdf', 'Bilder/Notiz 5.txt'] "
                 "named in another letter case",
                 "Archive: the job registers the resource files of ['プルーフ/校正 2/校正 0.jdf', "
                 "'Seiten/Überarbeitet/Umschlag 2.pdf', 'Bilder/Notiz 5.txt'] as files of their own",
                 "Purge: before it, the data of Seiten/Überarbeitet/Umschlag 2.pdf alone changed (rename-over), its "
                 "registered resource file as archived",
                 "Retrieve: at the end, one with overwriting into a share of Helios resource files that holds the fork "
                 "files of ['プルーフ/校正 2/校正 0.jdf', 'Bilder/façade/校正 1.jdf', 'Seiten/Überarbeitet/Umschlag 2.pdf', "
                 "'Umschlag 6.pdf', 'Bilder/校正 7.jdf'] in another letter case (the files there: ['プルーフ/校正 2/校正 0.jdf', "
                 "'Seiten/Überarbeitet/Umschlag 2.pdf', 'Umschlag 6.pdf', 'Bilder/校正 7.jdf'])"],
            # A companion (65) or resource file (152) saved under the free name
            # as its file went, then a second purge: it deleted the companion
            # as litter, left the resource file unreported.
            65: ["Archive: cut the catalogue's connections after the task's frame 5",
                 "Retrieve: the target's folder プルーフ/校正 2 is a link to outside",
                 "Copy: flip the .bkf in Other Job/Seiten/Innenteil.pdf (0.52 of its data), then copy the medium to "
                 "raw:\\\\FILER\\arch3\\, skip on error False",
                 "Retrieve: at the end, one more without overwriting from every pool into the job's folder as the "
                 "purge left it on a share of AppleDouble companions",
                 "Purge: write a new companion of Seiten/Umschlag 4.pdf under the free name once its deletion moved "
                 "both aside",
                 "Purge: after it, the job purged once more"],
            152: ["Archive: cut the catalogue's connections after the task's frame 6",
                  "Retrieve: cut the catalogue's connections after the task's frame 6",
                  "Purge: write a new resource file of Notiz 1.txt under the free name once its deletion moved both "
                  "aside",
                  "Archive: the tape pool's new tape written in the Velmo 1.0 format",
                  "Purge: after it, the job purged once more"],
            # The checker's own mistakes: a purged file's resource file put
            # back by the purge started again after a kill (5); a registered
            # resource file kept, with its file, for a reason of its own (93);
            # the purge that could not reach velmo-peers (154).
            5: ["Archive: \\\\.\\Tape0 --write 1000,2",
                "Retrieve: cut the catalogue's connections after the task's frame 2",
                "Purge: kill -9 after the task's frame 8, restart",
                "Purge: save a new resource file AFP_Resource of プルーフ/校正 2/naïve café 0.eps after its close 2",
                "Purge: save a new resource file AFP_Resource of Seiten/Ørsted 6.tif after its close 1",
                "Purge: velmo-peers stopped after the task's frame 1, started again when the task ended",
                "Purge: write a new resource file of Bilder/Ørsted 4.tif under the free name once its deletion moved "
                "both aside",
                "Purge: after it, the job purged once more"],
            93: ["Archive: \\\\.\\Tape0 --write 1000,3",
                 "Retrieve: the target's folder Seiten is a link to outside",
                 "Archive: a second installation archives 5 files of a job of the same name to "
                 "raw:\\\\FILER\\arch2\\ at the same time",
                 "Copy: grow the .bkf in Other Job/Seiten/Innenteil.pdf (0.36 of its data), then copy the medium to "
                 "raw:\\\\FILER\\arch3\\, skip on error False",
                 "Purge: kill -9 while the deletion has プルーフ/校正 2/Notiz 0.txt aside (put-back; 2 of its names), then "
                 "the next purge",
                 "Retrieve: at the end, one more without overwriting from every pool into an empty folder on a share "
                 "of Helios resource files",
                 "Archive: before it, the fork files of ['プルーフ/校正 2/Notiz 0.txt'] named in another letter case",
                 "Purge: before it, a second fork file of プルーフ/校正 2/Umschlag 2.pdf whose name differs only in letter "
                 "case",
                 "Archive: the tape pool's new tape written in the Velmo 1.0 format",
                 "Archive: the job registers the resource files of ['プルーフ/校正 2/Notiz 0.txt', "
                 "'プルーフ/校正 2/Umschlag 2.pdf'] as files of their own",
                 "Purge: before it, the data of プルーフ/校正 2/Notiz 0.txt alone changed (rename-over), its registered "
                 "resource file as archived"],
            154: ["Retrieve: the target's folder Bilder/façade is a link to outside",
                  "Copy: grow the .bkf in Soak Job/Bilder/façade/Ärger 2.ps (0.46 of its data), then copy the medium "
                  "to raw:\\\\FILER\\arch3\\, skip on error False",
                  "Purge: before it, the fork file of Ørsted 6.tif is a fifo",
                  "Retrieve: after the final retrieve, one without overwriting into a share of Helios resource files "
                  "that holds the fork files of ['Bilder/校正 0.jdf', 'Bilder/façade/Ärger 2.ps', "
                  "'Bilder/façade/校正 4.jdf', 'Ørsted 5.tif'] without their files",
                  "Archive: before it, the fork files of ['Ørsted 6.tif'] named in another letter case",
                  "Purge: velmo-peers stopped after the task's frame 0, started again after 3 more of its frames",
                  "Archive: the job registers the resource files of ['Bilder/校正 0.jdf', 'Ørsted 7.tif'] as files of "
                  "their own",
                  "Purge: before it, the data of Bilder/校正 0.jdf alone changed (rename-over), its registered resource "
                  "file as archived"],
            # A fork file saved anew after its file's archive, its file then
            # removed, deleted as litter by a purge in a zone 26 hours behind
            # the archive's (253); the job recorded purged while its share's
            # folder was emptied during the purge (24).
            253: ["Archive: \\\\FILER\\arch1 --write 5000,3", "MediumVerify: \\\\FILER\\arch1 --read 5000,2",
                  "MediumVerify: kill -9 after the task's frame 6, restart",
                  "Purge: save a new stream AFP_AfpInfo of Seiten/校正 0.jdf after its close 2",
                  "Copy: flip the .bkf in Soak Job/Seiten/Ärger 4.ps (0.72 of its data), then copy the medium to "
                  "raw:\\\\FILER\\arch3\\, skip on error False",
                  "Retrieve: at the end, one more without overwriting from \\Archive\\DLT into the job's folder as the "
                  "purge left it on a share of AppleDouble companions",
                  "Run: Cellarer runs in Etc/GMT-14, Gleaner in Etc/GMT+12",
                  "Purge: before it, the files ['Seiten/校正 0.jdf', 'Seiten/Überarbeitet/Ørsted 1.tif', "
                  "'Seiten/naïve café 2.eps', 'Bilder/naïve café 3.eps', 'Seiten/Ärger 4.ps', 'Ørsted 5.tif'] removed, "
                  "after the fork files of ['Seiten/校正 0.jdf', 'Bilder/naïve café 3.eps'] were saved anew"],
            24: ["MediumVerify: kill -9 after the task's frame 3, restart",
                 "Retrieve: kill -9 after the task's frame 6, restart",
                 "Archive: the tape pool's new tape written in the Velmo 1.0 format",
                 "Purge: velmo-peers stopped after the task's frame 6, started again after 2 more of its frames",
                 "Purge: write a new resource file of naïve café 6.eps under the free name once its deletion moved both "
                 "aside",
                 "Purge: after it, the job purged once more",
                 "Purge: before it, the files ['プルーフ/校正 2/Ärger 3.ps'] removed, after the fork files of "
                 "['プルーフ/校正 2/Ärger 3.ps'] were saved anew",
                 "Purge: the job folder out of sight from the close 2 of Seiten/Notiz 0.txt in it (the share's folder "
                 "emptied, after a new file Seiten/Nachtrag.pdf), then back"],
        }
        for seed, faults in kept.items():
            with self.subTest(seed=seed):
                planned = [f.text() for f in soak.make_plan(seed, "postgres").faults]
                self.assertEqual(planned[:len(faults)], faults)

if __name__ == "__main__":
    unittest.main(verbosity=2)
