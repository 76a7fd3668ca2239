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
"""
import hashlib
import os
import pathlib
import re
import subprocess
import sys

from run_signals import (TIMEOUT_SECONDS, ending, extracted_whole, many_documents, run_named, snapshot,
                         start, unread_pipe, wait_until)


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


CASES = {"extract-appears": appears, "extract-second-refused": second_refused(False),
         "extract-second-into-made": second_refused(True), "extract-started-together": started_together}


if __name__ == "__main__":
    sys.exit(run_named(lambda name, brelo, cwd: CASES[name](brelo, cwd), "brelo-races-"))
