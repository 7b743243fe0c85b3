"""A whole Velmo system on this machine, for demos and soak runs.

Standard library only. One `Stack` owns a product root and every server it
starts there: omniNames, velmo-peers, fake coordinators and the programs,
each on a free port of 127.0.0.1 and in a process group of its own, so that
a Ctrl-C at the terminal reaches only the caller, which stops them in
order. `Stack.close()` (also the end of a `with` block, the end of the
interpreter and SIGINT, SIGTERM and SIGHUP once `install_signal_handlers()`
ran) stops every server it started: SIGTERM, then SIGKILL to its process
group. A server is also killed when the thread that started it ends, so
start servers from a thread that outlives them (the main thread).

    with velmostack.Stack(root) as stack:
        stack.setup_product()
        stack.add_share("FILER", "JobsOnA", stack.root / "shares/jobs")
        naming = stack.start_naming()
        peers = stack.start_peers({"jackets": [...]})
        stack.init_catalogue()
        ticket = stack.ticket(stack.root / "archive.pdf", {"KVR_LockJob": False, ...})
        cellarer = stack.start_program("Cellarer")
        result = cellarer.run_task("Archive", ticket)
        result.failed, result.messages, result.seconds

`Program.queue` and `Program.wait` split a task's run (to act on a
program while it works); `start_program(name, restart_of=program)` starts
a stopped or killed program again with ":restart" against its coordinator;
`Stack.tool` runs any tool of the build (velmo-inject, velmo-rsm, ...) with
the stack's environment. Every failure to set something up or to start a server raises
`StackError`, whose `step` names what failed.
"""

from __future__ import annotations

import atexit
import ctypes
import json
import os
import re
import signal
import socket
import subprocess
import tempfile
import threading
import time
import uuid
from dataclasses import dataclass, field
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parent.parent

# The coordinator's service numbers: each program's services in the order
# it registers them.
SERVICES = {
    "Cellarer": ["Archive", "MediumLogicalCopy", "MediumVerify", "Retrieve"],
    "Gleaner": ["Purge"],
}

# velmo-inject's line once a program waits at a held delay point.
DELAY_REACHED = "a program waits at"

# The lines that say a server serves.
_READY = {
    "omniNames": "Root context is",
    "velmo-peers": "velmo-peers ready on ",
}

SETTINGS = "HKLM\\Software\\Vesk\\Velmo\\Settings\\Default"
SERVERS = "HKLM\\Software\\Vesk\\Velmo\\Platform\\Servers"


class StackError(Exception):
    """A step of the set-up that failed: `step` names it."""

    def __init__(self, step: str, message: str):
        super().__init__(f"{step}: {message}")
        self.step = step
        self.message = message


class Interrupted(Exception):
    """A stop signal arrived while the stack ran."""

    def __init__(self, signum: int):
        super().__init__(f"stopped by {signal.Signals(signum).name}")
        self.signum = signum


def free_port() -> int:
    """A port of 127.0.0.1 that nobody listened on a moment ago."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def windows_path(path: Path | str) -> str:
    """The Windows form of a Linux path, as the programs take it."""
    return str(path).replace("/", "\\")


def find_build(build: Path | str | None = None) -> Path:
    """The build folder: the argument, $VELMO_BUILD_DIR or <checkout>/build."""
    folder = Path(build or os.environ.get("VELMO_BUILD_DIR") or REPOSITORY / "build")
    if not (folder / "CMakeCache.txt").exists():
        raise StackError("build", f"no build in {folder} (run scripts/build.sh first)")
    return folder.resolve()


def _tool_paths(build: Path) -> dict[str, Path]:
    tools = {name: build / "tools" / name / name for name in (
        "velmo-reg", "velmo-ticket", "velmo-catalogue", "velmo-rsm", "velmo-peers", "velmo-fake-coordinator",
        "velmo-inject")}
    tools["Cellarer"] = build / "src/cellarer/Cellarer/Cellarer"
    tools["Gleaner"] = build / "src/gleaner/Gleaner/Gleaner"
    return tools


# Children die with the thread that started them (PR_SET_PDEATHSIG), so
# that a caller killed outright leaves no server behind. The call is looked
# up before any fork: the child only calls it.
_PR_SET_PDEATHSIG = 1
try:
    _prctl = ctypes.CDLL(None, use_errno=True).prctl
except (OSError, AttributeError):  # pragma: no cover - not Linux
    _prctl = None


def _die_with_parent():
    if _prctl is not None:
        _prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


@dataclass
class PostgresServer:
    """The machine's PostgreSQL server of scripts/services.sh: where it
    listens and the login that may make and drop databases."""

    host: str
    port: str
    user: str
    password: str

    @staticmethod
    def read() -> PostgresServer | None:
        """The server that scripts/services.sh started, when it answers."""
        folder = Path(os.environ.get("VELMO_SERVICES_DIR") or f"/tmp/velmo-services-{os.getuid()}")
        try:
            lines = (folder / "postgresql.conn").read_text().splitlines()
        except OSError:
            return None
        values = dict(line.split("=", 1) for line in lines if "=" in line)
        try:
            server = PostgresServer(values["host"], values["port"], values["user"], values["password"])
        except KeyError:
            return None
        try:
            server.query("postgres", "SELECT 1")
        except StackError:
            return None
        return server

    def query(self, database: str, sql: str) -> list[list[str]]:
        """The rows of a statement, each a list of texts, through psql."""
        try:
            done = subprocess.run(["psql", "-X", "-A", "-t", "-q", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-h", self.host,
                                   "-p", self.port, "-U", self.user, "-d", database, "-c", sql],
                                  capture_output=True, text=True, env={**os.environ, "PGPASSWORD": self.password},
                                  timeout=120)
        except (OSError, subprocess.TimeoutExpired) as error:
            raise StackError("PostgreSQL", str(error)) from error
        if done.returncode != 0:
            raise StackError("PostgreSQL", done.stderr.strip())
        return [line.split("\t") for line in done.stdout.splitlines() if line]


class Catalogue:
    """Read and change a stack's catalogue from outside the programs, as
    any client of its database would: Python's sqlite3 or psql."""

    def __init__(self, sqlite_file: Path | None = None, postgres: PostgresServer | None = None,
                 database: str | None = None):
        self.sqlite_file = sqlite_file
        self.postgres = postgres
        self.database = database

    @property
    def backend(self) -> str:
        return "postgresql" if self.postgres else "sqlite"

    def query(self, sql: str, parameters: tuple = ()) -> list[list[str]]:
        """The rows of a statement as lists of texts (None for null).
        Parameters only on SQLite; PostgreSQL statements take none."""
        if self.postgres:
            if parameters:
                raise StackError("catalogue", "PostgreSQL statements take no parameters here")
            return self.postgres.query(self.database, sql)
        import sqlite3
        connection = sqlite3.connect(self.sqlite_file, timeout=30)
        try:
            with connection:
                rows = connection.execute(sql, parameters).fetchall()
        except sqlite3.Error as error:
            raise StackError("catalogue", f"{sql}: {error}") from error
        finally:
            connection.close()
        return [[None if v is None else str(v) for v in row] for row in rows]

    def cut_connections(self) -> int:
        """Ends every session of the programs on a PostgreSQL catalogue
        (what a lost network does); the number ended. Only the client
        sessions of the programs' login: the server's own workers on the
        database (autovacuum) are not ours to end, and only a superuser
        may."""
        if not self.postgres:
            return 0
        rows = self.postgres.query("postgres", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                               f"datname = '{self.database}' AND usename = current_user AND "
                                               "backend_type = 'client backend' AND pid <> pg_backend_pid()")
        return sum(1 for row in rows if row and row[0] == "t")


class Server:
    """A server in a child process of its own group; its standard output
    and error go, line by line, to its log file and to `lines`."""

    def __init__(self, name: str, argv: list[str], log: Path, env: dict[str, str], stdin: bool = False):
        self.name = name
        self.port: int | None = None
        self.argv = [str(a) for a in argv]
        self.log = log
        self.lines: list[str] = []
        self._changed = threading.Condition()
        self._ended = False
        log.parent.mkdir(parents=True, exist_ok=True)
        self._log_file = open(log, "ab")
        try:
            self.process = subprocess.Popen(
                self.argv, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, env=env, start_new_session=True, preexec_fn=_die_with_parent)
        except OSError as error:
            self._log_file.close()
            raise StackError(name, f"cannot run {self.argv[0]}: {error.strerror}") from error
        self._reader = threading.Thread(target=self._read, name=f"{name} output", daemon=True)
        self._reader.start()

    @property
    def pid(self) -> int:
        return self.process.pid

    def _read(self):
        for raw in self.process.stdout:
            self._log_file.write(raw)
            self._log_file.flush()
            self._take_line(raw.decode("utf-8", "replace").rstrip("\r\n"))
        with self._changed:
            self._ended = True
            self._changed.notify_all()
        self._log_file.close()

    def _take_line(self, line: str):
        with self._changed:
            self.lines.append(line)
            self._changed.notify_all()

    def wait_for(self, predicate, timeout: float):
        """Waits until predicate(lines) answers something true, and answers
        it; None when the output ends or the time runs out first."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = predicate(self.lines)
                if found:
                    return found
                left = deadline - time.monotonic()
                if self._ended or left <= 0:
                    return None
                self._changed.wait(left)

    def wait_for_line(self, text: str, timeout: float) -> str | None:
        """The first line holding the text."""
        return self.wait_for(lambda lines: next((line for line in lines if text in line), None), timeout)

    def running(self) -> bool:
        return self.process.poll() is None

    def tail(self, count: int = 15) -> str:
        with self._changed:
            return "\n".join(self.lines[-count:])

    def stop(self, timeout: float = 20) -> int:
        """SIGTERM to the server (then SIGKILL to its group after the
        time); answers its exit status (negative: the signal)."""
        if self.process.poll() is None:
            self._signal(signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        # Whatever the server started goes with it.
        self._signal(signal.SIGKILL, group=True)
        return self._ended_with(self.process.wait())

    def kill(self) -> int:
        """SIGKILL to the server's process group at once (kill -9, no
        clean-up of its own); its exit status."""
        self._signal(signal.SIGKILL, group=True)
        return self._ended_with(self.process.wait())

    def _ended_with(self, status: int) -> int:
        self._reader.join(5)
        for pipe in (self.process.stdin, self.process.stdout):
            if pipe is not None:
                try:
                    pipe.close()
                except OSError:
                    pass
        return status

    def _signal(self, signum: int, group: bool = False):
        try:
            if group:
                os.killpg(self.process.pid, signum)
            else:
                self.process.send_signal(signum)
        except (ProcessLookupError, PermissionError):
            pass


@dataclass
class Message:
    """A task message as the coordinator received it, with its text and
    level ("Error", "Warning", "Info") from the message catalogue."""

    code: int
    severity: int
    parameters: list[str]
    text: str = ""
    level: str = ""


@dataclass
class TaskResult:
    task: int
    service: str
    failed: bool
    seconds: float
    messages: list[Message] = field(default_factory=list)
    percent: int | None = None

    def parameters(self, code: int) -> list[str] | None:
        """The parameters of the first message of the code."""
        return next((m.parameters for m in self.messages if m.code == code), None)

    def problems(self) -> list[Message]:
        """The messages the catalogue calls errors or warnings."""
        return [m for m in self.messages if m.level in ("Error", "Warning")]


# The object that every task message is sent to a second time.
SYSTEM_OBJECT = "66666666777777776666666677777777"


def decode_message(hexa: str) -> tuple[int, int, str, list[str]] | None:
    """Code, severity, object (its 32 characters, empty for none) and
    parameters of a task message's byte form (frame value "hex"); None for
    bytes of another form."""
    data = bytes.fromhex(hexa)
    at = data.find(b"\x01\x00")
    if at < 0 or at + 14 > len(data):
        return None
    at += 2
    try:
        code = int(data[at:at + 8], 16)
        severity = data[at + 8] - ord("0")
        kind = int(data[at + 10:at + 12], 16)
    except ValueError:
        return None
    at += 12
    target = ""
    if kind:
        target = data[at:at + 32].decode("ascii", "replace")
        at += 32
    parameters = []
    while data[at:at + 2] == b"\x06\x00":
        at += 2
        end = at
        while end + 1 < len(data) and data[end:end + 2] not in (b"\x00\x00", b"\x06\x00"):
            end += 2
        parameters.append(data[at:end].decode("utf-16-le", "replace"))
        at = end
    return code, severity, target, parameters


class MessageTexts:
    """The texts of the message catalogue (etc/HLOG.properties)."""

    def __init__(self, path: Path = REPOSITORY / "etc/HLOG.properties"):
        self._texts: dict[int, str] = {}
        self._levels: dict[int, str] = {}
        pattern = re.compile(r"^HistoryLog\.Detail\.(\d+)\.(String|Severity)\s*=\s*(.*)$")
        try:
            for line in path.read_text("utf-8").splitlines():
                found = pattern.match(line)
                if not found:
                    continue
                code, value = int(found.group(1)), found.group(3)
                if found.group(2) == "String":
                    self._texts[code] = value.replace("''", "'").replace("\\\\", "\\")
                else:
                    self._levels[code] = value
        except OSError:
            pass

    def level(self, code: int) -> str:
        return self._levels.get(code, "")

    def format(self, code: int, parameters: list[str]) -> str:
        text = self._texts.get(code)
        if text is None:
            return f"{code} " + " | ".join(parameters)
        return re.sub(r"\{(\d)\}", lambda m: parameters[int(m.group(1))] if int(m.group(1)) < len(parameters)
                      else "", text)


class Coordinator(Server):
    """velmo-fake-coordinator: its port, its frames (one JSON object per
    line of its output) and its task queue."""

    def __init__(self, name: str, argv: list[str], log: Path, env: dict[str, str], texts: MessageTexts):
        # The reader thread fills the frames from the start.
        self.frames: list[dict] = []
        self._texts = texts
        super().__init__(name, argv, log, env, stdin=True)
        self._next_task = 0
        self._commands = threading.Lock()
        first = self.wait_for(lambda lines: lines and lines[0], 30)
        try:
            self.port = int(json.loads(first)["port"])
        except (TypeError, ValueError, KeyError):
            self.stop()
            raise StackError(name, f"did not start: {self.tail() or 'no output'}") from None

    def _take_line(self, line: str):
        try:
            frame = json.loads(line)
        except ValueError:
            frame = None
        with self._changed:
            if isinstance(frame, dict) and "dir" in frame:
                self.frames.append(frame)
            self.lines.append(line)
            self._changed.notify_all()

    def incoming(self, kind: str) -> list[dict]:
        """The incoming frames of the type so far."""
        with self._changed:
            return self.frames_of(kind)

    def frames_of(self, kind: str) -> list[dict]:
        return [f for f in self.frames if f.get("dir") == "in" and f.get("type") == kind]

    def wait_for_frame(self, predicate, timeout: float, alive=None) -> dict | None:
        """The first incoming frame the predicate accepts; None when the
        time runs out, the coordinator ends or alive() turns false."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = next((f for f in self.frames if f.get("dir") == "in" and predicate(f)), None)
                if found is not None:
                    return found
                left = deadline - time.monotonic()
                if self._ended or left <= 0 or (alive is not None and not alive()):
                    return None
                # A processor that ends sends no frame: look again now and then.
                self._changed.wait(min(left, 0.5) if alive is not None else left)

    def wait_until(self, predicate, timeout: float):
        """Waits until predicate(incoming frames) answers something true,
        and answers it; None when the time runs out or the coordinator ends."""
        # Frames come with their lines: the wait for lines sees them all.
        return self.wait_for(lambda lines: predicate([f for f in self.frames if f.get("dir") == "in"]), timeout)

    def add_task(self, service_index: int, ticket: Path | str) -> int:
        """Queues a task and answers its id (the fake numbers them 1, 2, ...
        in the order they come)."""
        ticket = str(ticket)
        if any(c.isspace() for c in ticket):
            raise StackError(self.name, f"a ticket path with blanks cannot be queued: {ticket}")
        with self._commands:
            self.process.stdin.write(f"task {service_index} {ticket}\n".encode())
            self.process.stdin.flush()
            self._next_task += 1
            return self._next_task

    def abort(self, task: int, reason: str = "aborted"):
        with self._commands:
            self.process.stdin.write(f"abort {task} {reason}\n".encode())
            self.process.stdin.flush()

    def result(self, task: int, service: str, started: float, finish: dict) -> TaskResult:
        messages = []
        percent = None
        with self._changed:
            frames = list(self.frames)
        for frame in frames:
            if frame.get("dir") != "in" or frame.get("task") != task:
                continue
            if frame.get("type") == "STATUS":
                percent = frame.get("percent")
            if frame.get("type") != "TASKMSG":
                continue
            decoded = decode_message(frame.get("hex", ""))
            if decoded is None:
                continue
            code, severity, target, parameters = decoded
            # A message about the job goes out a second time attached to
            # the system object: keep the first.
            if target == SYSTEM_OBJECT and messages and (messages[-1].code, messages[-1].parameters) == (
                    code, parameters):
                continue
            messages.append(Message(code, severity, parameters, self._texts.format(code, parameters),
                                    self._texts.level(code)))
        return TaskResult(task, service, bool(finish.get("failed")), time.monotonic() - started, messages, percent)


class Program:
    """Cellarer or Gleaner in coordinator mode, with a fake coordinator of
    its own (the fake keeps one queue, and service numbers are per program)."""

    def __init__(self, name: str, server: Server, coordinator: Coordinator):
        self.name = name
        self.server = server
        self.coordinator = coordinator
        self._queued: dict[int, tuple[str, float]] = {}

    @property
    def services(self) -> list[str]:
        return SERVICES[self.name]

    def queue(self, service: str, ticket: Path | str) -> int:
        """Queues a task of the service (a name of `services`); its id."""
        task = self.coordinator.add_task(self.services.index(service), ticket)
        self._queued[task] = (service, time.monotonic())
        return task

    def wait(self, task: int, timeout: float = 600) -> TaskResult:
        """Waits for the task's FINISH and answers its status and messages.
        A program that ends first, or a task that takes longer than the
        time, raises StackError."""
        service, started = self._queued[task]
        finish = self.coordinator.wait_for_frame(lambda f: f.get("type") == "FINISH" and f.get("task") == task,
                                                 timeout, alive=self.server.running)
        if finish is None:
            why = "ended" if not self.server.running() else f"did not finish it within {timeout:.0f} s"
            raise StackError(f"{service} task {task}", f"{self.name} {why}; its last lines:\n{self.server.tail()}")
        return self.coordinator.result(task, service, started, finish)

    def run_task(self, service: str, ticket: Path | str, timeout: float = 600) -> TaskResult:
        """queue, then wait."""
        return self.wait(self.queue(service, ticket), timeout)

    def stop(self) -> int:
        """Stops the program (SIGTERM: it aborts its running task); its
        exit status. Its coordinator stays."""
        return self.server.stop()

    def kill(self) -> int:
        """kill -9 of the program; its coordinator stays, holding the
        program's tasks for a start with ":restart"."""
        return self.server.kill()


class Stack:
    """A product root and the servers of one run."""

    def __init__(self, root: Path | str, build: Path | str | None = None, keep: bool = False, say=None):
        self.root = Path(root).resolve()
        self.build = find_build(build)
        self.tools = _tool_paths(self.build)
        self.keep = keep
        self.say = say or (lambda text: None)
        self.servers: list[Server] = []
        self.naming_port: int | None = None
        self.texts = MessageTexts()
        self._closed = False
        self._lock = threading.Lock()
        self.catalogue: Catalogue | None = None
        self._drop_database = None
        self.root.mkdir(parents=True, exist_ok=True)
        (self.root / "logs").mkdir(exist_ok=True)
        atexit.register(self.close)

    # -- running things -------------------------------------------------

    def env(self, **more: str) -> dict[str, str]:
        """The environment of every process of the stack."""
        env = dict(os.environ)
        for name in ("VELMO_REGISTRY", "VELMO_LOG_FILE", "VELMO_SERVICES_DIR"):
            env.pop(name, None)
        env["VELMO_ROOT"] = str(self.root)
        env.update(more)
        return env

    def tool(self, name: str, *args: str, step: str | None = None, stdin: str | None = None) -> str:
        """Runs a tool of the build to its end; its standard output. A
        failure raises StackError naming the step (default: the tool)."""
        program = self.tools.get(name, name)
        try:
            done = subprocess.run([str(program), *map(str, args)], input=stdin, capture_output=True, text=True,
                                  env=self.env(), timeout=300)
        except (OSError, subprocess.TimeoutExpired) as error:
            raise StackError(step or name, str(error)) from error
        if done.returncode != 0:
            detail = (done.stderr or done.stdout).strip()
            raise StackError(step or name, f"{Path(str(program)).name} {' '.join(map(str, args))} exited with "
                                           f"{done.returncode}: {detail}")
        return done.stdout

    def start_server(self, name: str, argv: list, ready: str | None = None, timeout: float = 60,
                     log: Path | None = None, stdin: bool = False, env: dict[str, str] | None = None) -> Server:
        """Starts a server and waits for its ready line (when given); one
        that ends or stays silent raises StackError with its last lines.
        With stdin its input is a pipe (`process.stdin`); env adds to the
        stack's environment."""
        self._check_open()
        server = Server(name, argv, log or self.root / "logs" / f"{name}.out", self.env(**(env or {})), stdin=stdin)
        self._register(server)
        if ready is not None and server.wait_for_line(ready, timeout) is None:
            server.stop()
            raise StackError(name, f"did not start: {server.tail() or 'no output'}")
        return server

    def _register(self, server: Server):
        with self._lock:
            self.servers.append(server)

    def _check_open(self):
        if self._closed:
            raise StackError("stack", "closed")

    # -- the product root -----------------------------------------------

    def reg_set(self, key: str, name: str, kind: str, *data, step: str = "registry"):
        self.tool("velmo-reg", "set", key, name, kind, *map(str, data), step=step)

    def setup_product(self, node: str = "127.0.0.1"):
        """The registry values every program reads at start (the set-up
        script's), with the naming service's and file daemon's computer
        this one's loopback address."""
        try:
            done = subprocess.run(["bash", str(REPOSITORY / "scripts/setup-product.sh"), "--root", str(self.root),
                                   "--node", node, "--reg", str(self.tools["velmo-reg"])],
                                  capture_output=True, text=True, env=self.env())
        except OSError as error:
            raise StackError("product root", str(error)) from error
        if done.returncode != 0:
            raise StackError("product root", done.stderr.strip())

    def add_share(self, server: str, share: str, folder: Path | str, fork_kind: int = 1):
        """A share of the server on a folder, with its forks' kind (1 named
        streams, 2 AppleDouble, 3 Helios)."""
        folder = Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        self.reg_set(f"{SERVERS}\\{server}", share, "sz", folder, step=f"share {server}\\{share}")
        self.reg_set(f"{SERVERS}\\{server}\\ForkKinds", share, "dword", fork_kind, step=f"share {server}\\{share}")

    def set_setting(self, section: str, name: str, kind: str, *data):
        self.reg_set(f"{SETTINGS}\\{section}", name, kind, *data, step=f"setting {section} {name}")

    def init_catalogue(self, postgres: PostgresServer | None = None) -> Catalogue:
        """A catalogue with the latest schema: SQLite <root>/catalogue.db,
        or a new database of the PostgreSQL server (dropped when the stack
        closes, unless it keeps its root), whose login's password the
        registry then holds encrypted."""
        if postgres is None:
            self.tool("velmo-catalogue", "init", step="catalogue")
            self.catalogue = Catalogue(sqlite_file=self.root / "catalogue.db")
            return self.catalogue
        database = "velmo_" + uuid.uuid4().hex[:16]
        postgres.query("postgres", f"CREATE DATABASE {database}")
        self._drop_database = lambda: postgres.query("postgres", f"DROP DATABASE IF EXISTS {database} WITH (FORCE)")
        self.set_setting("DBIF", "SystemDatabaseName", "sz", f"postgresql:{postgres.host}:{postgres.port}/{database}")
        self.set_setting("DBIF", "SystemDatabaseLoginId", "sz", postgres.user)
        self.tool("velmo-catalogue", "set-password", step="catalogue", stdin=postgres.password + "\n")
        self.tool("velmo-catalogue", "init", step="catalogue")
        self.catalogue = Catalogue(postgres=postgres, database=database)
        return self.catalogue

    def init_tape_library(self, drives: int = 1, tapes: int = 2, capacity_mib: int | None = None):
        """The virtual tape library: drives \\\\.\\Tape0.., blank tapes VT0001.. in \\Free\\DLT."""
        args = ["init", "--drives", str(drives), "--tapes", str(tapes)]
        if capacity_mib:
            args += ["--capacity-mib", str(capacity_mib)]
        self.tool("velmo-rsm", *args, step="tape library")

    def add_jacket(self, jacket: str, name: str, root_folder: str):
        """The jacket's row in the catalogue (root folder \\\\SERVER\\share\\path)."""
        self.tool("velmo-catalogue", "add-jacket", jacket, name, root_folder, step="catalogue jacket")

    def media(self) -> list[dict]:
        """The catalogue's media: id, name, free MB."""
        media = []
        for line in self.tool("velmo-catalogue", "media", step="catalogue media").splitlines():
            parts = line.split("\t")
            if len(parts) == 3:
                media.append({"id": parts[0], "name": parts[1], "freeMB": parts[2]})
        return media

    def ticket(self, path: Path | str, settings: dict, step: str = "ticket") -> Path:
        """A new job ticket with the settings (a list value sets a list;
        "archiver.id" and the like set the archiver entry)."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        self.tool("velmo-ticket", "new", path, step=step)
        for key, value in settings.items():
            values = value if isinstance(value, (list, tuple)) else [value]
            values = [("true" if v else "false") if isinstance(v, bool) else str(v) for v in values]
            self.tool("velmo-ticket", "set", path, key, *values, step=step)
        return path

    # -- error injection ----------------------------------------------------

    def inject(self, device: str, *options: str):
        """Defines the device's entry of the error-injection table whole
        (velmo-inject set: --read, --write, --disk-read, --disk-write
        FREQUENCY,MAXIMUM and --delay POINTS); no options turn it off. The
        programs use the table only with "Archiver" "EnableErrorInjection" 1."""
        self.tool("velmo-inject", "set", device, *options, step="error injection")

    def hold_delay(self, device: str, point: int) -> Server:
        """Closes a delay point of the device's entry: a medium thread that
        reaches it waits until the holder's input closes
        (`release_delay`) or the holder ends."""
        return self.start_server(f"inject-hold-{point}", [self.tools["velmo-inject"], "hold", device, point],
                                 "holding", stdin=True)

    def watch_delay(self, device: str, point: int, timeout: float = 600) -> Server:
        """A watcher of a held delay point: its line `DELAY_REACHED` comes
        once a medium thread waits there (it ends after the time)."""
        return self.start_server(f"inject-wait-{point}", [self.tools["velmo-inject"], "wait", device, point,
                                                          "--timeout", int(timeout)])

    @staticmethod
    def release_delay(holder: Server):
        try:
            holder.process.stdin.close()
        except OSError:
            pass
        holder.stop()

    # -- servers ----------------------------------------------------------

    def start_naming(self, port: int | None = None) -> Server:
        """omniNames on 127.0.0.1 with a data folder of its own start (the
        data of an earlier start makes "-start" refuse), and the naming
        settings of the registry. Without a port, a free one."""
        data = Path(tempfile.mkdtemp(prefix="names-", dir=self._folder("names")))
        for attempt in range(5):
            chosen = port or free_port()
            try:
                server = self.start_server(
                    "omniNames", ["omniNames", "-start", chosen, "-always", "-datadir", data, "-nohostname",
                                  "-ORBendPoint", f"giop:tcp:127.0.0.1:{chosen}"], _READY["omniNames"])
                break
            except StackError:
                if port or attempt == 4:
                    raise StackError("naming service", f"omniNames did not start on 127.0.0.1:{chosen} "
                                                       f"(is the port taken?); see {self.root / 'logs/omniNames.out'}")
        server.port = self.naming_port = chosen
        self.set_setting("TORB", "DefaultNSPort", "dword", chosen)
        self.set_setting("TORB", "NameServiceObjectKey", "sz", "NameService")
        return server

    def start_peers(self, fixture: dict, port: int | None = None, node: str = "PEERNODE") -> Server:
        """velmo-peers serving the fixture, registered in the naming
        service started before."""
        if self.naming_port is None:
            raise StackError("peers", "start the naming service first")
        path = self.root / "peers.json"
        path.write_text(json.dumps(fixture, indent=1, ensure_ascii=False), "utf-8")
        for attempt in range(5):
            chosen = port or free_port()
            try:
                server = self.start_server(
                    "velmo-peers", [self.tools["velmo-peers"], "--fixture", path, "--port", chosen, "--naming",
                                    f"127.0.0.1:{self.naming_port}", "--node", node, "--log",
                                    self.root / "logs/peers-calls.jsonl"], _READY["velmo-peers"])
                server.port = chosen
                return server
            except StackError as error:
                if port or attempt == 4:
                    raise StackError("peers", f"velmo-peers did not start on 127.0.0.1:{chosen}: {error.message}")

    def start_coordinator(self, name: str = "coordinator") -> Coordinator:
        self._check_open()
        coordinator = Coordinator(name, [self.tools["velmo-fake-coordinator"]], self.root / "logs" / f"{name}.jsonl",
                                  self.env(), self.texts)
        self._register(coordinator)
        return coordinator

    def start_program(self, name: str, timeout: float = 120, subkey: str = "NONE",
                      restart_of: Program | None = None, env: dict[str, str] | None = None,
                      hand_back: bool = True) -> Program:
        """The program in coordinator mode against a fake coordinator of
        its own, once it has registered its services there. With
        restart_of (a stopped or killed Program) it starts again with
        ":restart" against the same coordinator, which then hands it the
        tasks the old process held first; without hand_back it starts
        there anew ("-"), and those tasks wait for a later start with
        ":restart". env adds to its environment."""
        coordinator = restart_of.coordinator if restart_of else self.start_coordinator(f"coordinator-{name.lower()}")
        seen = len(coordinator.incoming("REGISTER"))
        argv = [self.tools[name], "127.0.0.1", coordinator.port, "1", subkey,
                ":restart" if restart_of and hand_back else "-"]
        server = self.start_server(name, argv, log=self.root / "logs" / f"{name}.out", env=env)
        registered = coordinator.wait_for_frame(
            lambda f: f.get("type") == "REGISTER" and f in coordinator.frames_of("REGISTER")[seen:], timeout,
            alive=server.running)
        if registered is None or registered.get("bootFailure"):
            why = f"failed to boot: {registered['bootFailure']}" if registered else "did not register"
            tail = server.tail()
            server.stop()
            raise StackError(name, f"{why}; its last lines:\n{tail}\n(log: {self.root / 'logs' / name.lower()}.log)")
        program = Program(name, server, coordinator)
        if restart_of:
            program._queued = restart_of._queued
        return program

    # -- the end ------------------------------------------------------------

    def _folder(self, name: str) -> Path:
        folder = self.root / name
        folder.mkdir(parents=True, exist_ok=True)
        return folder

    def close(self):
        """Stops every server, the last started first. Idempotent."""
        with self._lock:
            if self._closed:
                return
            self._closed = True
            servers = list(reversed(self.servers))
        for server in servers:
            server.stop()
        if self._drop_database is not None and not self.keep:
            try:
                self._drop_database()
            except StackError as error:
                self.say(f"the catalogue's database stays: {error}")
        atexit.unregister(self.close)

    def pids(self) -> list[int]:
        return [server.pid for server in self.servers]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def install_signal_handlers():
    """SIGINT, SIGTERM and SIGHUP raise Interrupted in the main thread, so
    that `with Stack(...)` blocks and `finally` clauses stop the servers."""

    def handler(signum, frame):
        # One stop at a time: a second Ctrl-C during the clean-up waits.
        for name in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(name, signal.SIG_IGN)
        raise Interrupted(signum)

    for name in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(name, handler)


def new_id() -> str:
    return str(uuid.uuid4())
