"""The first-archive demo, run whole on a tiny job: every step succeeds and
no process of the run is left afterwards, also when a server cannot start,
the set-up fails or the run is interrupted; its sample job has as many
files as asked for, of any size."""

import importlib.util
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

DEMO = os.environ.get("VELMO_DEMO_SCRIPT", str(Path(__file__).resolve().parents[3] / "scripts/demo.py"))
TINY = ["--files", "4", "--large-mb", "1"]


def load_demo():
    """The demo script as a module, for its job maker."""
    spec = importlib.util.spec_from_file_location("demo", DEMO)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def processes_of(root: Path) -> list[int]:
    """The processes whose environment names the product root."""
    wanted = f"VELMO_ROOT={root}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            if wanted in (entry / "environ").read_bytes().split(b"\0"):
                found.append(int(entry.name))
        except OSError:
            pass
    return found


class Demo(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="demo-test-")
        self.root = Path(self.scratch.name) / "root"

    def tearDown(self):
        for pid in processes_of(self.root):
            os.kill(pid, signal.SIGKILL)
        self.scratch.cleanup()

    def run_demo(self, *arguments):
        return subprocess.run([sys.executable, "-B", DEMO, "--root", str(self.root), *arguments],
                              capture_output=True, text=True)

    def test_every_step_does_its_work_and_nothing_is_left_running(self):
        result = self.run_demo(*TINY)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        steps = [line.split()[:2] for line in result.stdout.splitlines()[1:]]
        self.assertEqual(steps[:8], [["set-up", "ok"], ["servers", "ok"], ["Archive", "successful"],
                                     ["MediumVerify", "successful"], ["MediumVerify", "successful"],
                                     ["Retrieve", "successful"], ["MediumLogicalCopy", "successful"],
                                     ["Purge", "successful"]], result.stdout)
        self.assertIn("All servers stopped.", result.stdout)
        self.assertEqual(processes_of(self.root), [])
        # Stopped in order, not killed: each program took its leave of its
        # coordinator before that went.
        for program in ("cellarer", "gleaner"):
            frames = (self.root / f"logs/coordinator-{program}.jsonl").read_text()
            self.assertIn('"type":"BYE"', frames, program)
        # A given root is kept, with the programs' logs.
        self.assertTrue((self.root / "logs/Cellarer.log").is_file())

    def test_a_server_that_cannot_start_fails_the_run_naming_its_step(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            result = self.run_demo(*TINY, "--naming-port", str(taken.getsockname()[1]))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("demo: step naming service failed", result.stderr)
        self.assertNotIn("Archive", result.stdout)
        self.assertEqual(processes_of(self.root), [])

    def test_an_interrupted_run_stops_every_server_it_started(self):
        demo = subprocess.Popen([sys.executable, "-B", DEMO, "--root", str(self.root), *TINY],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        with demo:
            for line in demo.stdout:
                if line.startswith("servers"):
                    break
            self.assertNotEqual(processes_of(self.root), [], "the servers run")
            demo.send_signal(signal.SIGINT)
            rest, error = demo.communicate()
        self.assertEqual(demo.returncode, 128 + signal.SIGINT, rest + error)
        self.assertIn("stopped by SIGINT", error)
        self.assertIn("All servers stopped.", rest)
        self.assertEqual(processes_of(self.root), [])

    def test_a_set_up_that_fails_keeps_its_folder_and_says_where_it_is(self):
        # The sample job cannot be written (a full disk, say).
        failing = ("import sys; sys.path.insert(0, sys.argv[1]); import demo\n"
                   "def full(*_): raise OSError(28, 'No space left on device')\n"
                   "demo.make_job = full\n"
                   "sys.exit(demo.main(sys.argv[2:]))")
        result = subprocess.run([sys.executable, "-B", "-c", failing, str(Path(DEMO).parent), "--root",
                                 str(self.root), *TINY], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("No space left on device", result.stderr)
        self.assertIn("demo: step set-up failed", result.stderr)
        self.assertIn(f"Product root: {self.root}", result.stdout)
        self.assertIn("All servers stopped.", result.stdout)
        self.assertEqual(processes_of(self.root), [])

    def test_every_file_of_the_sample_job_is_its_own_at_any_count_and_size(self):
        demo = load_demo()
        job = Path(self.scratch.name) / "job"
        # Past the names' common cycle of 42, and a large file of more bytes
        # than one call of the generator gives (2**31 bits).
        for files, large_mb in ((127, 0), (2, 269)):
            with self.subTest(files=files, large_mb=large_mb):
                relatives = demo.make_job(job, files, large_mb)
                self.assertEqual(len(set(relatives)), files)
                self.assertEqual(sum(1 for p in job.rglob("*") if p.is_file()), files)
                self.assertEqual((job / relatives[0]).stat().st_size, large_mb * 1000 * 1000)
                self.assertEqual(relatives, demo.make_job(Path(self.scratch.name) / "again", files, 0),
                                 "the same names every run")
                for folder in (job, Path(self.scratch.name) / "again"):
                    shutil.rmtree(folder)

    def test_a_wrong_command_line_is_refused_before_anything_is_made(self):
        (self.root / "mine.txt").parent.mkdir()
        (self.root / "mine.txt").write_text("a file of the user's")
        for arguments in (["--files", "1"], []):
            result = self.run_demo(*arguments)
            self.assertEqual(result.returncode, 2, arguments)
            self.assertIn("usage: demo.py", result.stderr)
        self.assertEqual([p.name for p in self.root.iterdir()], ["mine.txt"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
