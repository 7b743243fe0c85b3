"""The test services' stop: a PostgreSQL server that another client is using
(the tests or soak of another checkout) is left running and the script says
so, unless forced; a server nobody uses stops. Each test runs a server of
its own in a services folder of its own, never the machine's shared one."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPT = os.environ.get("VELMO_SERVICES_SCRIPT",
                        str(Path(__file__).resolve().parents[3] / "scripts/services.sh"))


class Services(unittest.TestCase):
    # One server for the class: a start after a test's stop starts it again
    # on its data, which is quicker than a new cluster for every test.
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="services-test-")
        # Run as root, the server runs as postgres, which must reach its folder.
        os.chmod(cls.scratch.name, 0o755)
        cls.dir = Path(cls.scratch.name) / "services"
        cls.env = dict(os.environ, VELMO_SERVICES_DIR=str(cls.dir))

    @classmethod
    def tearDownClass(cls):
        subprocess.run([SCRIPT, "stop", "--force"], env=cls.env, capture_output=True)
        cls.scratch.cleanup()

    def setUp(self):
        self.clients = []
        started = self.services("start")
        self.assertEqual(started.returncode, 0, started.stderr)

    def tearDown(self):
        for client in self.clients:
            client.kill()
            client.wait()
            for stream in (client.stdin, client.stdout, client.stderr):
                stream.close()

    def services(self, *arguments):
        return subprocess.run([SCRIPT, *arguments], env=self.env, capture_output=True, text=True)

    def running(self) -> bool:
        return self.services("status").returncode == 0

    def connect_client(self):
        """A psql session that stays connected until its input is closed."""
        values = dict(line.split("=", 1) for line in (self.dir / "postgresql.conn").read_text().split())
        client = subprocess.Popen(
            ["psql", "-X", "-q", "-h", values["host"], "-p", values["port"], "-U", values["user"], "-d", "postgres"],
            env=dict(os.environ, PGPASSWORD=values["password"]),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.clients.append(client)
        client.stdin.write("\\echo connected\n")
        client.stdin.flush()
        self.assertEqual(client.stdout.readline().strip(), "connected")
        return client

    def test_a_server_nobody_else_uses_stops(self):
        stopped = self.services("stop")
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertFalse(self.running())
        self.assertFalse((self.dir / "postgresql.conn").exists())

    def test_a_server_with_another_client_is_left_running_unless_forced(self):
        client = self.connect_client()
        left = self.services("stop")
        self.assertEqual(left.returncode, 4)
        self.assertIn("left running: 1 other client session(s) connected", left.stderr)
        self.assertIn("stop --force", left.stderr)
        self.assertTrue(self.running())
        client.stdin.write("\\echo still\n")
        client.stdin.flush()
        self.assertEqual(client.stdout.readline().strip(), "still")

        forced = self.services("stop", "--force")
        self.assertEqual(forced.returncode, 0, forced.stderr)
        self.assertFalse(self.running())

    def test_a_client_gone_again_lets_the_server_stop(self):
        client = self.connect_client()
        self.assertEqual(self.services("stop").returncode, 4)
        client.stdin.close()
        client.wait()
        # The server ends a session after its client has gone; wait for that
        # event on the server's side before asking again.
        for _ in range(1000):
            stopped = self.services("stop")
            if stopped.returncode != 4:
                break
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertFalse(self.running())

    def test_a_wrong_word_after_stop_is_refused(self):
        refused = self.services("stop", "--forse")
        self.assertEqual(refused.returncode, 2)
        self.assertIn("usage", refused.stderr)
        self.assertTrue(self.running())


if __name__ == "__main__":
    unittest.main()
