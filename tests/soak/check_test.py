"""The soak's checker finds what it is there to find: one clean run of
the real programs, then violations planted in what the run left, each of
which the checker must name."""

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


class PlantedViolations(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        scratch = Path(os.environ.get("SOAK_SCRATCH") or tempfile.gettempdir())
        scratch.mkdir(parents=True, exist_ok=True)
        cls.scratch = tempfile.TemporaryDirectory(prefix="soak-check-", dir=scratch)
        lines = []
        cls.result = soak.run_seed(7, "sqlite", Path(cls.scratch.name), None, keep=True, say=lines.append,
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
        gone = self.record.gone[0]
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
             lambda: self.catalogue("UPDATE dbcs_physicalarchive SET physicalarchivemedmid = 'kein Medium' WHERE "
                                    "rowid = (SELECT MIN(rowid) FROM dbcs_physicalarchive)"),
             ["names the missing medium kein Medium"]),
            ("a task without a finish", lambda: self.drop_lines("coordinator-gleaner", finish),
             ["task 1 of coordinator-gleaner never finished"]),
            ("a retrieved file that differs", lambda: (Path(self.record.final) / gone).write_bytes(b"anders"),
             [f"{gone} was deleted and came back other than it was before the purge"]),
            ("a file outside the job changed", lambda: self.touch_outside(), ["outside the job, "]),
            ("a temporary restore file left", lambda: (Path(self.record.final) / ".~velmo-restore.1.1").touch(),
             ["a temporary restore file remains"]),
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

    def deleted_unarchived(self, relative: str):
        path = Path(self.record.job) / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"a version nobody archived")
        self.record.recorded[relative] = soak.fingerprint(path)
        path.unlink()
        self.record.gone.append(relative)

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

if __name__ == "__main__":
    unittest.main(verbosity=2)
