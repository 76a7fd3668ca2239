#!/usr/bin/env python3
"""What another process does in the folder an extract is filling never loses either one's work.

  run_races.py BRELO CASE

An extract is held at the moment that matters: its standard output is a pipe with no room, so it
waits at its first line, which it prints once it has looked at its folder and opened the
workspace, and before it moves a file there. The runner knows it is there when the workspace is
among its open files; the other process acts, then the pipe is emptied and the extract goes on.
Without --force nothing that came into the folder meanwhile is replaced: the extract ends with
status 1 naming it, the folder as the other left it. A second extract into the folder, one that
existed or one the first made, is refused, and the first ends whole. With --force, a file the
workspace names is replaced, as it is when it was there from the start.

Between two of its moves an extract writes nothing a pipe could hold it at. There it is held at
the system call itself: it runs traced (ptrace) and stops as it enters or leaves the move of a
chosen file; the other process acts (makes a folder where a file goes, puts its own file where
one was moved, renames the folders made, takes away the right to write, removes the folder) and
the extract goes on untraced. Whatever it came to, nothing of the other's is moved or deleted,
only the extract's own files and folders are taken back or removed, and what stays is named with
status 1: every file's content in the case's folder is checked afterwards. `pack` is held the
same way as it opens a source to read it, which then changes; `inspect` and `validate` as they
have mapped a source, or looked at its length, which another process then shortens. Where
tracing, or a user without privileges for the cases that need one, cannot be had, those cases
are skipped (status 77 when all are).
"""
import ctypes
import hashlib
import os
import pathlib
import platform
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

from run_signals import (STOP_SIGNALS, TIMEOUT_SECONDS, ending, extracted_whole, many_documents, run_named,
                         snapshot, start, unread_pipe, wait_until, write_landxml)


def has_open(pid: int, path: pathlib.Path) -> bool:
    """Whether process `pid` holds `path` open."""
    folder = pathlib.Path(f"/proc/{pid}/fd")
    want = str(path.resolve())
    for fd in os.listdir(folder):
        try:
            if os.readlink(folder / fd) == want:
                return True
        except FileNotFoundError:
            continue
    return False


class Held:
    """`brelo extract WORKSPACE -o OUT [--force]`, waiting at its first line."""

    def __init__(self, brelo: pathlib.Path, cwd: pathlib.Path, workspace: str, out: str, force=False):
        self.room = 4096
        self.read_end, write_end = unread_pipe(self.room)
        self.proc = start([brelo, "extract", workspace, "-o", out, *(["--force"] if force else [])], cwd,
                          stdout=write_end)
        os.close(write_end)
        wait_until(self.proc, lambda: has_open(self.proc.pid, cwd / workspace), f"{workspace} open")

    def release(self) -> tuple:
        """Empties the pipe and lets the extract end: its status, standard output and error."""
        out = b""
        try:
            while chunk := os.read(self.read_end, 65536):
                out += chunk
        finally:
            os.close(self.read_end)
        _, err = self.proc.communicate(timeout=TIMEOUT_SECONDS)
        return self.proc.returncode, out[self.room:], err


def brelo_run(brelo: pathlib.Path, cwd: pathlib.Path, *args) -> tuple:
    done = subprocess.run([str(brelo), *args], cwd=cwd, capture_output=True, timeout=TIMEOUT_SECONDS)
    return done.returncode, done.stdout, done.stderr


def outcome(name: str, got: tuple, want: tuple) -> list:
    if got == want:
        return []
    return [f"{name}: {ending(got[0])}, {got[1]!r}, {got[2]!r}; expected {ending(want[0])}, {want[1]!r}, {want[2]!r}"]


def succeeded(name: str, got: tuple) -> list:
    """An extract that ended 0 with its report whole and nothing on standard error."""
    status, stdout, stderr = got
    if (status, stderr) == (0, b"") and stdout.endswith(b"Done.\n"):
        return []
    return [f"{name}: {ending(status)}, {stdout[-100:]!r}, {stderr!r}; expected status 0 and Done."]


def extracting(workspace: str, out: str, count: int) -> bytes:
    return f"Extracting {workspace} → {out} ({count} document(s))\n".encode()


# Another process writes "my notes" into the folder while the extract waits: (where, in the
# output folder; the output folder; whether it was there before; --force; the place the extract
# names; what the folder holds afterwards, or None for the workspace whole).
NOTES = b"my notes\n"
APPEARS = [
    ("manifest.json", "u", True, False, "u/manifest.json", {"manifest.json": NOTES}),
    ("manifest.json", "new/u", False, False, "new/u/manifest.json", {"manifest.json": NOTES}),
    # A file where a folder goes: the manifest, moved already, is taken back.
    ("sources", "u", True, False, "u/sources", {"sources": NOTES}),
    ("sources/0001-listed.xml", "u", True, False, "u/sources/0001-listed.xml",
     {"sources": None, "sources/0001-listed.xml": NOTES}),
    ("manifest.json", "u", True, True, None, None),
]


def appears(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    """A file appears in the folder, at a file's place or a folder's, after the extract looked."""
    problems = []
    for n, (name, out, there, force, line, left) in enumerate(APPEARS):
        case = cwd / f"case{n}"
        case.mkdir()
        contents = many_documents(case, "list.bwk", 200, "listed")
        if there:
            (case / out).mkdir(parents=True)
        held = Held(brelo, case, "list.bwk", out, force)
        place = case / out / name
        place.parent.mkdir(parents=True, exist_ok=True)
        place.write_bytes(NOTES)
        status, stdout, stderr = held.release()
        label = f"{name} into {out}{' --force' if force else ''}"
        if left is None:
            problems += succeeded(label, (status, stdout, stderr)) + extracted_whole(case, out, contents)
            continue
        problems += outcome(label, (status, stdout, stderr),
                            (1, extracting("list.bwk", out, 200),
                             f"error: {line} appeared while extracting; nothing was extracted\n".encode()))
        have = snapshot(case / out)
        want = {p: None if v is None else hashlib.sha256(v).hexdigest() for p, v in left.items()}
        if have != want:
            problems.append(f"{label}: {out} holds {sorted(have)}, expected only {sorted(want)} as written")
    return problems


def second_refused(made: bool):
    """A second extract into the folder the first is filling, one that was there or one the
    first made, is refused naming the first's staging folder; the first ends whole."""
    def check(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
        contents = many_documents(cwd, "list.bwk", 200, "listed")
        many_documents(cwd, "three.bwk", 3, "three")
        if not made:
            (cwd / "w").mkdir()
        first = Held(brelo, cwd, "list.bwk", "w")
        staging = [p.name for p in (cwd / "w").glob(".brelo-extract.*")]
        problems = [] if len(staging) == 1 else [f"staging folders {staging}"]
        want = (f"error: w is being extracted into by another brelo (w/{''.join(staging)}); wait for it, "
                "or choose another folder\n").encode()
        problems += outcome("the second", brelo_run(brelo, cwd, "extract", "three.bwk", "-o", "w"), (1, b"", want))
        return problems + succeeded("the first", first.release()) + extracted_whole(cwd, "w", contents)
    return check


def started_together(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    """Two extracts of different workspaces started at once into a folder that does not exist:
    the first to look at it goes on, the other is refused; the folder holds the one workspace
    whole. Several rounds, as which one is first is up to the system."""
    workspaces = {"list.bwk": many_documents(cwd, "list.bwk", 588, "listed"),
                  "four.bwk": many_documents(cwd, "four.bwk", 4, "four")}
    problems = []
    for round_ in range(5):
        out = f"x{round_}"
        procs = {name: subprocess.Popen([str(brelo), "extract", name, "-o", out], cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE) for name in workspaces}
        ended = {name: (proc.communicate(timeout=TIMEOUT_SECONDS), proc.returncode) for name, proc in procs.items()}
        # Refused while the other is at work, or, should it be done by then, for what it put there.
        refusal = re.compile(f"error: {out} is being extracted into by another brelo \\({out}/\\.brelo-extract\\.[0-9a-f]{{12}}\\); "
                             f"wait for it, or choose another folder\n|error: {out} is not empty; pass --force to overwrite\n")
        won = [name for name, (_, status) in ended.items() if status == 0]
        refused = [name for name, ((stdout, stderr), status) in ended.items()
                   if status == 1 and stdout == b"" and refusal.fullmatch(stderr.decode())]
        if len(won) != 1 or len(refused) != 1:
            problems.append(f"round {round_}: {[(n, s, e) for n, ((_, e), s) in ended.items()]}; expected one to "
                            "succeed and the other to be refused")
            continue
        problems += extracted_whole(cwd, out, workspaces[won[0]])
    return problems


# --- Held at a system call ----------------------------------------------------------------------

SKIPPED = 77
# The numbers of the calls a command is held at, and the argument that names where each leads:
# renameat2's new name (a move puts the file under it), openat's path.
SYSCALLS = {"x86_64": {"renameat2": 316, "openat": 257, "madvise": 28, "pread64": 17},
            "aarch64": {"renameat2": 276, "openat": 56, "madvise": 233, "pread64": 67}}
NAME_ARGUMENT = {"renameat2": 3, "openat": 1}
PTRACE_TRACEME, PTRACE_DETACH, PTRACE_SYSCALL, PTRACE_SETOPTIONS = 0, 17, 24, 0x4200
PTRACE_O_TRACESYSGOOD, PTRACE_O_EXITKILL = 0x1, 0x100000
TRACE_REFUSED = 121
# The user an extract runs as where taking away the right to write must stop it: root writes
# anywhere.
NOBODY = 65534


class Unavailable(Exception):
    """Tracing, or running as another user, cannot be had here."""


LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.ptrace.restype = ctypes.c_long
LIBC.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]


def ptrace(request: int, pid: int, data: int = 0) -> int:
    return LIBC.ptrace(request, pid, None, ctypes.c_void_p(data))


class Traced:
    """`brelo ARGS` run in `cwd` under trace, as the user `uid` when given; standard output and
    error are pipes, read once it is let go."""

    def __init__(self, brelo: pathlib.Path, cwd: pathlib.Path, args: list, uid=None):
        self.numbers = SYSCALLS.get(platform.machine())
        if self.numbers is None:
            raise Unavailable(f"no system call numbers for {platform.machine()}")

        def prepare():
            for s in STOP_SIGNALS:
                signal.signal(s, signal.SIG_DFL)
            if uid is not None:
                os.setgroups([])
                os.setresgid(uid, uid, uid)
                os.setresuid(uid, uid, uid)
            if ptrace(PTRACE_TRACEME, 0) != 0:
                os._exit(TRACE_REFUSED)

        try:
            self.proc = subprocess.Popen([str(brelo), *args], cwd=cwd, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=prepare)
        except (subprocess.SubprocessError, OSError) as e:
            raise Unavailable(f"cannot start as user {uid}: {e}")
        self.pid = self.proc.pid
        _, status = os.waitpid(self.pid, 0)
        if not os.WIFSTOPPED(status):
            self.proc.returncode = os.waitstatus_to_exitcode(status)
            self.proc.communicate()
            raise Unavailable("ptrace refused")
        ptrace(PTRACE_SETOPTIONS, self.pid, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)
        self.entering = True
        self.signal = 0

    def name_at(self, address: int) -> bytes:
        with open(f"/proc/{self.pid}/mem", "rb") as mem:
            mem.seek(address)
            return mem.read(256).split(b"\0")[0]

    def hold(self, call: str, name, leaving=False, nth=1) -> None:
        """Runs the command until it enters (with `leaving`, leaves) the `nth` `call` that leads to
        `name` (None: the `nth` `call`, whatever it names), where it waits."""
        number, argument, seen, under_way = self.numbers[call], NAME_ARGUMENT.get(call), 0, False
        while True:
            ptrace(PTRACE_SYSCALL, self.pid, self.signal)
            self.signal = 0
            _, status = os.waitpid(self.pid, 0)
            if not os.WIFSTOPPED(status):
                self.proc.returncode = os.waitstatus_to_exitcode(status)
                out, err = self.proc.communicate()
                raise RuntimeError(f"ended ({ending(self.proc.returncode)}: {err!r}) before {call} {name}")
            if os.WSTOPSIG(status) != signal.SIGTRAP | 0x80:
                self.signal = os.WSTOPSIG(status)  # passed on as it goes on
                continue
            if self.entering:
                fields = pathlib.Path(f"/proc/{self.pid}/syscall").read_text().split()
                if int(fields[0]) == number and (name is None or
                                                 self.name_at(int(fields[1 + argument], 16)) == name.encode()):
                    seen += 1
                    if seen == nth and not leaving:
                        self.entering = False
                        return
                    under_way = seen == nth
                self.entering = False
            else:
                self.entering = True
                if under_way:
                    return

    def release(self) -> tuple:
        """Lets the command go on untraced to its end: its status, standard output and error."""
        ptrace(PTRACE_DETACH, self.pid, self.signal)
        out, err = self.proc.communicate(timeout=TIMEOUT_SECONDS)
        return self.proc.returncode, out, err

    def kill(self) -> None:
        if self.proc.returncode is None:
            self.proc.kill()
            self.proc.communicate()


def folder_contents(folder: pathlib.Path, leave_out=()) -> dict:
    """Every path below `folder` but `leave_out`, by what it is: a file by its bytes, a folder as
    "folder", anything else by its kind."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = pathlib.Path(root) / name
            relative = str(path.relative_to(folder))
            if relative in leave_out:
                continue
            mode = path.lstat().st_mode
            seen[relative] = (path.read_bytes() if stat.S_ISREG(mode) else "folder" if stat.S_ISDIR(mode)
                              else "fifo" if stat.S_ISFIFO(mode) else "other")
    return seen


LATER = b"a later file\n"
KEEP = b"keep\n"
SOURCES = [f"sources/{i:04d}-listed.xml" for i in range(3)]
STAGING = re.compile(r"\.brelo-extract\.[0-9a-f]{12}")


def earlier_extraction(out: pathlib.Path) -> dict:
    """Files at the workspace's names, as an earlier extraction left them (other contents)."""
    files = {"manifest.json": b"earlier manifest\n", **{name: b"earlier %d\n" % i for i, name in enumerate(SOURCES)}}
    for name, content in files.items():
        (out / name).parent.mkdir(parents=True, exist_ok=True)
        (out / name).write_bytes(content)
    return files


def with_folders(files: dict) -> dict:
    """`files` with every folder that holds them."""
    full = dict(files)
    for name in files:
        for parent in pathlib.PurePath(name).parents:
            if str(parent) != ".":
                full.setdefault(str(parent), "folder")
    return full


class AtCall:
    """One extract held at a system call while another process acts. `setup(case)`
    makes what the folder holds before; `hold` is (call, name, leaving, nth); `act(case)` is the
    other process; `want(case, whole)` gives the status, standard error (the staging folder's
    name as {staging}) and the case folder's contents afterwards, `whole` being the extracted
    workspace's files; `report` says the report is printed whole but for "Done."."""

    def __init__(self, label, args, setup, hold, act, want, as_nobody=False, report=False, signal=None):
        self.label, self.args, self.setup, self.hold, self.act, self.want = label, args, setup, hold, act, want
        self.as_nobody, self.report, self.signal = as_nobody, report, signal


def nothing(case):
    pass


def put(path: pathlib.Path, content: bytes) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)


def mkdir_keep(path: pathlib.Path) -> None:
    if path.exists():
        path.unlink()
    path.mkdir(parents=True)
    (path / "keep.txt").write_bytes(KEEP)


def notes_out(case):
    (case / "out").mkdir()
    (case / "out" / "notes.txt").write_bytes(NOTES)


def earlier(case):
    earlier_extraction(case / "out")


def earlier_and_notes(case):
    earlier(case)
    (case / "notes.txt").write_bytes(NOTES)


def renamed_and_made_again(case):
    (case / "new").rename(case / "new.moved")
    (case / "new" / "deeper" / "out").mkdir(parents=True)


def for_nobody(folder: pathlib.Path) -> None:
    """Gives `folder` and all it holds to the user the extract runs as, where that is another."""
    if os.geteuid() != 0:
        return
    for root, dirs, files in os.walk(folder):
        for name in [".", *dirs, *files]:
            os.chown(pathlib.Path(root) / name, NOBODY, NOBODY)


def out_for_nobody(case):
    (case / "out").mkdir()
    for_nobody(case / "out")


def earlier_for_nobody(case):
    earlier(case)
    for_nobody(case / "out")


EXTRACT = ["extract", "w.bwk", "-o", "out"]
FORCE = [*EXTRACT, "--force"]
NOT_REPLACED = "is a folder, which --force does not replace"
APPEARED = "appeared while extracting; nothing was extracted"
REPLACED = "was left as it is: another process put something else there"
DENIED = "Permission denied (os error 13)"
MOVE = ("renameat2", "manifest.json", False, 1)
MOVED = ("renameat2", "manifest.json", True, 1)
# With --force over a file, the move that would replace nothing fails first, and the trade follows.
TRADED = ("renameat2", "manifest.json", True, 2)


def move_of(n: int, leaving=False) -> tuple:
    return ("renameat2", SOURCES[n].split("/")[1], leaving, 1)


# The rows, in groups of one kind each (a CTest test each, kept short under the sanitizers).
HELD = {
    "extract-held-in-the-way": [
        # A folder where a file goes, whenever it came, is refused with --force as at the look, and
        # stays as it is with what it holds; what was moved is taken back, and what was there before
        # is as it was.
        AtCall("a folder at the manifest's name, --force", FORCE, notes_out, MOVE,
               lambda case: mkdir_keep(case / "out" / "manifest.json"),
               lambda case, whole: (1, f"error: out/manifest.json {NOT_REPLACED}\n",
                                    {"out": "folder", "out/notes.txt": NOTES, "out/manifest.json": "folder",
                                     "out/manifest.json/keep.txt": KEEP})),
        AtCall("a folder at a source's name, --force over an earlier extraction", FORCE, earlier, move_of(1),
               lambda case: mkdir_keep(case / "out" / SOURCES[1]),
               lambda case, whole: (1, f"error: out/{SOURCES[1]} {NOT_REPLACED}\n",
                                    with_folders({**{"out/" + k: v for k, v in earlier_files().items() if k != SOURCES[1]},
                                                  f"out/{SOURCES[1]}/keep.txt": KEEP}))),
        AtCall("a FIFO at a source's name, --force over an earlier extraction", FORCE, earlier, move_of(2),
               lambda case: ((case / "out" / SOURCES[2]).unlink(), os.mkfifo(case / "out" / SOURCES[2])),
               lambda case, whole: (1, f"error: out/{SOURCES[2]} is a FIFO, which --force does not replace\n",
                                    with_folders({**{"out/" + k: v for k, v in earlier_files().items() if k != SOURCES[2]},
                                                  f"out/{SOURCES[2]}": "fifo"}))),
        AtCall("a folder at a source's name", EXTRACT, nothing, move_of(1),
               lambda case: mkdir_keep(case / "out" / SOURCES[1]),
               lambda case, whole: (1, f"error: out/{SOURCES[1]} {APPEARED}\n",
                                    with_folders({f"out/{SOURCES[1]}/keep.txt": KEEP}))),
        # --force over an earlier extraction replaces its files as before, one rewritten meanwhile too.
        AtCall("--force over an earlier extraction, a file rewritten meanwhile", FORCE, earlier, move_of(0),
               lambda case: (case / "out" / SOURCES[1]).write_bytes(NOTES),
               lambda case, whole: (0, None, with_folders({"out/" + k: v for k, v in whole.items()}))),
    ],
    "extract-held-replaced": [
        # The user's own file put where the extract had moved one is not taken back: it stays, named.
        AtCall("the manifest replaced by the user's file, then a file at a later name", EXTRACT,
               lambda case: (case / "notes.txt").write_bytes(NOTES), MOVED,
               lambda case: ((case / "notes.txt").rename(case / "out" / "manifest.json"),
                             put(case / "out" / SOURCES[2], LATER)),
               lambda case, whole: (1, f"error: out/{SOURCES[2]} {APPEARED}; out/manifest.json {REPLACED}\n",
                                    with_folders({"out/manifest.json": NOTES, f"out/{SOURCES[2]}": LATER}))),
        # With --force the file the manifest replaced cannot go back to its name, which the user's
        # file holds now: it is kept, and named.
        AtCall("--force: the manifest replaced by the user's file, then a folder at a later name", FORCE,
               earlier_and_notes, TRADED,
               lambda case: ((case / "notes.txt").rename(case / "out" / "manifest.json"),
                             mkdir_keep(case / "out" / SOURCES[2])),
               lambda case, whole: (1, f"error: out/{SOURCES[2]} {NOT_REPLACED}; out/manifest.json {REPLACED}; the file that was at "
                                       "out/manifest.json is kept as out/{staging}/0\n",
                                    with_folders({"out/manifest.json": NOTES, "out/{staging}/0": b"earlier manifest\n",
                                                  f"out/{SOURCES[0]}": b"earlier 0\n", f"out/{SOURCES[1]}": b"earlier 1\n",
                                                  f"out/{SOURCES[2]}/keep.txt": KEEP}))),
    ],
    "extract-held-renamed": [
        # The folders made for the output renamed, and made again by the user: the user's stay as they
        # are, and the message tells where the file appeared.
        AtCall("the folders made renamed and made again, a file in the real output", ["extract", "w.bwk", "-o", "new/deeper/out"],
               nothing, MOVE,
               lambda case: (renamed_and_made_again(case),
                             put(case / "new.moved/deeper/out" / SOURCES[1], NOTES)),
               lambda case, whole: (1, f"error: new/deeper/out was moved while extracting, to {case / 'new.moved/deeper/out'}, "
                                       f"and {SOURCES[1]} appeared in it; "
                                       "nothing was extracted\n",
                                    with_folders({"new/deeper/out": "folder", f"new.moved/deeper/out/{SOURCES[1]}": NOTES}))),
        AtCall("--force: the folders made renamed and made again, a folder in the real output",
               ["extract", "w.bwk", "-o", "new/deeper/out", "--force"], nothing, MOVE,
               lambda case: (renamed_and_made_again(case), mkdir_keep(case / "new.moved/deeper/out" / SOURCES[1])),
               lambda case, whole: (1, f"error: new/deeper/out was moved while extracting, to {case / 'new.moved/deeper/out'}; "
                                       f"{case / 'new.moved/deeper/out' / SOURCES[1]} {NOT_REPLACED}\n",
                                    with_folders({"new/deeper/out": "folder",
                                                  f"new.moved/deeper/out/{SOURCES[1]}/keep.txt": KEEP}))),
    ],
    "extract-held-no-rights": [
        # The right to write taken away once the manifest is in place: the moves into the folders held
        # open go on, and what cannot be removed or taken back is named, with status 1.
        AtCall("read-only after the manifest", EXTRACT, out_for_nobody, MOVED,
               lambda case: (case / "out").chmod(0o555),
               lambda case, whole: (1, f"error: out was extracted whole; out/{{staging}} could not be removed: {DENIED}\n",
                                    with_folders({"out/{staging}": "folder", **{"out/" + k: v for k, v in whole.items()}})),
               as_nobody=True, report=True),
        AtCall("no rights at all after the manifest", EXTRACT, out_for_nobody, MOVED,
               lambda case: (case / "out").chmod(0o000),
               lambda case, whole: (1, f"error: out was extracted whole; out/{{staging}} could not be removed: {DENIED}\n",
                                    with_folders({"out/{staging}": "folder", **{"out/" + k: v for k, v in whole.items()}})),
               as_nobody=True, report=True),
        AtCall("read-only after the manifest, then a file at a later name", EXTRACT, out_for_nobody, MOVED,
               lambda case: ((case / "out").chmod(0o555), put(case / "out" / SOURCES[2], LATER)),
               lambda case, whole: (1, f"error: out/{SOURCES[2]} appeared while extracting; out/manifest.json could not be "
                                       f"taken back: {DENIED}; out/sources could not be removed: {DENIED}; "
                                       f"out/{{staging}} could not be removed: {DENIED}\n",
                                    with_folders({"out/{staging}": "folder", "out/manifest.json": whole["manifest.json"],
                                                  f"out/{SOURCES[2]}": LATER})),
               as_nobody=True),
        # A folder made for the sources made read-only while the files go in: the move that fails
        # names its file, and what could not be taken back is named after it.
        AtCall("a folder made read-only during the moves", EXTRACT, out_for_nobody, move_of(1),
               lambda case: (case / "out" / "sources").chmod(0o555),
               lambda case, whole: (1, f"error: out/{SOURCES[1]}: {DENIED}; out/{SOURCES[0]} could not be taken back: "
                                       f"{DENIED}\n",
                                    with_folders({f"out/{SOURCES[0]}": whole[SOURCES[0]]})),
               as_nobody=True),
        AtCall("--force over an earlier extraction, read-only after the manifest", FORCE, earlier_for_nobody, TRADED,
               lambda case: (case / "out").chmod(0o555),
               lambda case, whole: (1, f"error: out was extracted whole; out/{{staging}} could not be removed: {DENIED}\n",
                                    with_folders({"out/{staging}": "folder", **{"out/" + k: v for k, v in whole.items()}})),
               as_nobody=True, report=True),
    ],
    "extract-held-removed": [
        # The output folder removed: the message names it.
        AtCall("the output folder removed", EXTRACT, nothing, MOVE, lambda case: shutil.rmtree(case / "out"),
               lambda case, whole: (1, "error: out was removed while extracting; nothing was extracted\n", {})),
    ],
    "extract-held-moved": [
        # The output folder, a folder above it or a folder made in it moved away while the files go
        # in: the files would be where no path given leads, so all are taken back, and the message
        # says where the folder went. It stays there, as the other process put it.
        AtCall("the output folder moved", EXTRACT, nothing, move_of(1),
               lambda case: (case / "out").rename(case / "out.moved"),
               lambda case, whole: (1, f"error: out was moved while extracting, to {case / 'out.moved'}; "
                                       "nothing was extracted\n", {"out.moved": "folder"})),
        AtCall("a folder above the output moved", ["extract", "w.bwk", "-o", "new/deeper/out"], nothing, move_of(1),
               lambda case: (case / "new").rename(case / "new.moved"),
               lambda case, whole: (1, f"error: new/deeper/out was moved while extracting, to "
                                       f"{case / 'new.moved/deeper/out'}; nothing was extracted\n",
                                    with_folders({"new.moved/deeper/out": "folder"}))),
        AtCall("a folder made in the output moved", EXTRACT, nothing, move_of(1),
               lambda case: (case / "out" / "sources").rename(case / "out" / "elsewhere"),
               lambda case, whole: (1, f"error: out/sources was moved while extracting, to {case / 'out/elsewhere'}; "
                                       "nothing was extracted\n", {"out": "folder", "out/elsewhere": "folder"})),
        AtCall("--force over an earlier extraction, the output folder moved", FORCE, earlier, move_of(1),
               lambda case: (case / "out").rename(case / "out.moved"),
               lambda case, whole: (1, f"error: out was moved while extracting, to {case / 'out.moved'}; "
                                       "nothing was extracted\n",
                                    with_folders({"out.moved/" + k: v for k, v in earlier_files().items()}))),
    ],
    "extract-held-signal": [
        # Stopped by SIGTERM once the right to write the output folder is gone: what stays is named
        # on standard error before the signal ends the command, as it is without a signal.
        AtCall("SIGTERM while staging, the output read-only", EXTRACT, out_for_nobody, ("openat", "1", True, 1),
               lambda case: (case / "out").chmod(0o555),
               lambda case, whole: (-signal.SIGTERM, f"error: stopped by SIGTERM; out/{{staging}} could not be removed: "
                                                     f"{DENIED}\n", {"out": "folder", "out/{staging}": "folder"}),
               as_nobody=True, signal=signal.SIGTERM),
        AtCall("SIGTERM during the moves, the output read-only", EXTRACT, out_for_nobody, MOVED,
               lambda case: (case / "out").chmod(0o555),
               lambda case, whole: (-signal.SIGTERM, f"error: out was extracted whole; out/{{staging}} could not be "
                                                     f"removed: {DENIED}\n",
                                    with_folders({"out/{staging}": "folder", **{"out/" + k: v for k, v in whole.items()}})),
               as_nobody=True, signal=signal.SIGTERM),
    ],
}


def earlier_files() -> dict:
    with tempfile.TemporaryDirectory() as folder:
        return earlier_extraction(pathlib.Path(folder))


def held_extracts(group: str):
    """Each row of the group: the extract held while another process acts, then what it came to:
    its status, its report and message, and every file and folder of the case's folder."""
    return lambda brelo, cwd: run_held(HELD[group], brelo, cwd)


def run_held(rows: list, brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    problems, skipped = [], []
    os.chmod(cwd, 0o755)
    many_documents(cwd, "w.bwk", 3, "listed")
    # The report of a whole extraction, from a run of its own.
    lines = subprocess.run([str(brelo), "extract", "w.bwk", "-o", "trial"], cwd=cwd, capture_output=True,
                           timeout=TIMEOUT_SECONDS).stdout
    whole = folder_contents(cwd / "trial")
    shutil.rmtree(cwd / "trial")
    whole = {k: v for k, v in whole.items() if v != "folder"}
    for n, held in enumerate(rows):
        case = cwd / f"case{n}"
        case.mkdir(mode=0o755)
        shutil.copy(cwd / "w.bwk", case / "w.bwk")
        held.setup(case)
        try:
            traced = Traced(brelo, case, held.args, NOBODY if held.as_nobody and os.geteuid() == 0 else None)
        except Unavailable as e:
            skipped.append(f"{held.label}: {e}")
            continue
        try:
            traced.hold(*held.hold)
            held.act(case)
            if held.signal is not None:
                # Sent while the command waits at its call: it comes as the command goes on.
                os.kill(traced.pid, held.signal)
            status, stdout, stderr = traced.release()
        finally:
            traced.kill()
            for root, dirs, _ in os.walk(case):
                for name in dirs:
                    os.chmod(pathlib.Path(root) / name, 0o755)
        want_status, want_stderr, want_left = held.want(case, whole)
        left = folder_contents(case, leave_out=("w.bwk",))
        # A staging folder left is named by its random name.
        found = [m.group(0) for m in map(STAGING.search, left) if m]
        staging = found[0] if found else "{staging}"
        want_left = {k.replace("{staging}", staging): v for k, v in want_left.items()}
        if want_status == 0:
            want_stdout, want_stderr = lines.replace(b"trial", b"out"), ""
        elif held.report:
            want_stdout = lines[:-len(b"Done.\n")].replace(b"trial", b"out")
        else:
            want_stdout = f"Extracting w.bwk → {held.args[3]} (3 document(s))\n".encode()
        want = (want_status, want_stdout, want_stderr.replace("{staging}", staging).encode())
        if (status, stdout, stderr) != want:
            problems.append(f"{held.label}: {ending(status)}, {stdout!r}, {stderr!r}; expected {ending(want[0])}, "
                            f"{want[1]!r}, {want[2]!r}")
        if left != want_left:
            wrong = sorted(k for k in set(left) | set(want_left) if left.get(k) != want_left.get(k))
            problems.append(f"{held.label}: the folder differs at {wrong}: holds "
                            f"{[(k, left.get(k)) for k in wrong]}, expected {[(k, want_left.get(k)) for k in wrong]}")
    for line in skipped:
        print(f"skipped: {line}")
    if len(skipped) == len(rows) and not problems:
        sys.exit(SKIPPED)
    return problems


def pack_source_changes(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    """A source that grows or shrinks after pack looked at it, while it reads it, fails the pack
    with a message that names the source; nothing is written."""
    many_documents(cwd, "w.bwk", 3, "listed")
    subprocess.run([str(brelo), "extract", "w.bwk", "-o", "folder"], cwd=cwd, capture_output=True, check=True)
    source = cwd / "folder" / SOURCES[1]
    original = source.read_bytes()
    problems = []
    for label, change in (("grows", original + b"<!-- more -->\n"), ("shrinks", original[:5])):
        source.write_bytes(original)
        try:
            traced = Traced(brelo, cwd, ["pack", "folder", "-o", "p.bwk"])
        except Unavailable as e:
            print(f"skipped: {e}")
            sys.exit(SKIPPED)
        try:
            # The second open: the first only looks at its length.
            traced.hold("openat", f"folder/{SOURCES[1]}", leaving=True, nth=2)
            source.write_bytes(change)
            status, stdout, stderr = traced.release()
        finally:
            traced.kill()
        want = f"error: i/o error: folder/{SOURCES[1]} changed while it was read\n".encode()
        if (status, stderr) != (1, want) or not stdout.startswith(b"Packing folder"):
            problems.append(f"{label}: {ending(status)}, {stdout!r}, {stderr!r}; expected status 1, {want!r}")
        left = sorted(p.name for p in cwd.iterdir() if p.name not in ("w.bwk", "folder"))
        if left:
            problems.append(f"{label}: left {left}")
    return problems


def write_ifc(path: pathlib.Path, points: int) -> None:
    """A STEP file of a project and `points` points (about 50 bytes each)."""
    lines = [b"ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n",
             b"#1=IFCPROJECT('0123456789abcdefghijkl',$,'P',$,$,$,$,$,$);\n"]
    for i in range(points):
        lines.append(b"#%d=IFCCARTESIANPOINT((%.3f,%.3f,%.3f));\n" % (i + 2, i * 0.5, i * 0.25, i * 0.125))
    lines.append(b"ENDSEC;\nEND-ISO-10303-21;\n")
    path.write_bytes(b"".join(lines))


def write_geojson(path: pathlib.Path, points: int) -> None:
    """A FeatureCollection of `points` points (about 90 bytes each)."""
    features = [b'{"type":"Feature","properties":{"n":%d},"geometry":{"type":"Point","coordinates":[%.6f,%.6f]}}'
                % (i, 8 + i * 1e-5, 47 + i * 1e-5) for i in range(points)]
    path.write_bytes(b'{"type":"FeatureCollection","features":[' + b",\n".join(features) + b"]}\n")


# Where a reader is held before the other process shortens its file: an IFC or GeoJSON file once
# it is mapped (the advice on how it will be read follows the mapping) and before a byte of it
# is read; a LandXML file once its length was looked at, before its first read.
SHRINKING = [("model.ifc", write_ifc, "madvise"), ("roads.geojson", write_geojson, "madvise"),
             ("plan.xml", write_landxml, "pread64")]
SHORTENED_TO = 100000


def source_shrinks(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    """A source that another process shortens while `inspect` or `validate` reads it (an editor
    saving over it, `truncate -s`) ends the command with status 1 naming it, never by SIGBUS nor
    with a document of what was left."""
    problems = []
    for name, write, call in SHRINKING:
        write(cwd / name, 20000)
        original = (cwd / name).read_bytes()
        for command in ("inspect", "validate"):
            (cwd / name).write_bytes(original)
            try:
                traced = Traced(brelo, cwd, [command, name])
            except Unavailable as e:
                print(f"skipped: {e}")
                sys.exit(SKIPPED)
            try:
                traced.hold("openat", name, leaving=True)
                traced.hold(call, None)
                os.truncate(cwd / name, SHORTENED_TO)
                got = traced.release()
            finally:
                traced.kill()
            lead = "error" if command == "inspect" else name
            want = (1, b"", f"{lead}: I/O error: {name} changed while it was read\n".encode())
            problems += outcome(f"{command} {name}", got, want)
        # Untouched, the same file is read whole.
        (cwd / name).write_bytes(original)
        problems += outcome(f"validate {name} untouched", brelo_run(brelo, cwd, "validate", name),
                            (0, f"{name}: OK\n".encode(), b""))
    return problems


CASES = {"extract-appears": appears, "extract-second-refused": second_refused(False),
         "extract-second-into-made": second_refused(True), "extract-started-together": started_together,
         **{group: held_extracts(group) for group in HELD}, "pack-source-changes": pack_source_changes,
         "source-shrinks-while-read": source_shrinks}


if __name__ == "__main__":
    sys.exit(run_named(lambda name, brelo, cwd: CASES[name](brelo, cwd), "brelo-races-"))
