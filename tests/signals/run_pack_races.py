#!/usr/bin/env python3
"""What another process does to the files pack and convert read, or to the folder a workspace
is written in, never gives a workspace that mixes them, nor leaves a file unnamed.

  run_pack_races.py BRELO CASE

Each command runs traced (ptrace) and is held as it enters or leaves the system call that
matters: the open of a source it is about to read or has just opened, or the rename that puts
the finished workspace in place. The other process acts (an extract fills the folder, a source
is replaced, rewritten, touched or made unreadable, the output folder is renamed or made
read-only) and the command goes on untraced. A workspace written is extracted again and
compared, file by file, with what the folder held; a refusal names its path and cause, and
whatever it leaves. Where tracing, or a user without privileges for the rows that need one,
cannot be had, those rows are skipped (status 77 when all are).
"""
import os
import pathlib
import platform
import re
import shutil
import subprocess
import sys
import zipfile

from run_races import (NAME_ARGUMENT, NOBODY, SKIPPED, SOURCES, SYSCALLS, Traced, Unavailable, brelo_run,
                       folder_contents, for_nobody)
from run_signals import TIMEOUT_SECONDS, ending, many_documents, run_named, start, wait_until

# The rename that puts a workspace in place: renameat, which the C library makes renameat2
# where the system has no other.
RENAME = "renameat"
SYSCALLS["x86_64"][RENAME] = 264
SYSCALLS["aarch64"][RENAME] = 276
NAME_ARGUMENT[RENAME] = 3

# flock, where a second extract waits for the pack that holds the folder.
FLOCK = {"x86_64": 73, "aarch64": 32}
TMP = re.compile(r"\.w\.bwk\.[0-9a-f]+\.tmp")
DENIED = "Permission denied (os error 13)"


def extracted(brelo: pathlib.Path, cwd: pathlib.Path, workspace: str) -> dict:
    """The files of `workspace`, extracted into a folder of their own."""
    out = cwd / "check"
    shutil.rmtree(out, ignore_errors=True)
    status, _, err = brelo_run(brelo, cwd, "extract", workspace, "-o", "check")
    if status != 0:
        return {"extract failed": err}
    files = {k: v for k, v in folder_contents(out).items() if v != "folder"}
    shutil.rmtree(out)
    return files


def sources_of(folder: pathlib.Path) -> dict:
    return {k: v for k, v in folder_contents(folder).items() if v != "folder" and not k.startswith(".brelo-extract")}


def other_workspace(cwd: pathlib.Path) -> None:
    """w2.bwk: the same names and lengths as w.bwk, other contents."""
    with zipfile.ZipFile(cwd / "w.bwk") as old, zipfile.ZipFile(cwd / "w2.bwk", "w", zipfile.ZIP_STORED) as new:
        for info in old.infolist():
            data = old.read(info)
            new.writestr(info.filename, data.upper() if info.filename.startswith("sources/") else data)


def a_folder(brelo: pathlib.Path, cwd: pathlib.Path) -> None:
    many_documents(cwd, "w.bwk", 3, "listed")
    subprocess.run([str(brelo), "extract", "w.bwk", "-o", "folder"], cwd=cwd, capture_output=True, check=True,
                   timeout=TIMEOUT_SECONDS)


# read, where a source is held between two of its slices.
READ = {"x86_64": 0, "aarch64": 63}


def hold_read(command: Traced, path: pathlib.Path, nth: int) -> None:
    """Runs `command`, which has just opened `path`, until it enters its `nth` read of it (the
    writer reads a source a slice of 1 MiB at a time), where it waits."""
    fds = pathlib.Path(f"/proc/{command.pid}/fd")
    fd = next(int(n) for n in os.listdir(fds) if os.readlink(fds / n) == str(path.resolve()))
    number, seen = READ[platform.machine()], 0
    while True:
        ptrace_syscall(command)
        if command.entering:
            fields = pathlib.Path(f"/proc/{command.pid}/syscall").read_text().split()
            command.entering = False
            if int(fields[0]) == number and int(fields[1], 16) == fd:
                seen += 1
                if seen == nth:
                    return
        else:
            command.entering = True


def ptrace_syscall(command: Traced) -> None:
    """Lets `command` run to its next system call stop."""
    from run_races import PTRACE_SYSCALL, ptrace
    import signal
    while True:
        ptrace(PTRACE_SYSCALL, command.pid, command.signal)
        command.signal = 0
        _, status = os.waitpid(command.pid, 0)
        if not os.WIFSTOPPED(status):
            raise RuntimeError(f"ended ({ending(os.waitstatus_to_exitcode(status))}) before it was held")
        if os.WSTOPSIG(status) == signal.SIGTRAP | 0x80:
            return
        command.signal = os.WSTOPSIG(status)


def traced(brelo, cwd, args, uid=None):
    try:
        return Traced(brelo, cwd, args, uid)
    except Unavailable as e:
        print(f"skipped: {e}")
        sys.exit(SKIPPED)


def pack_beside_extract(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    """A pack of a folder that an extract --force of another workspace (same names and lengths)
    is filling is refused while the extract moves its files; an extract that starts while a pack
    reads the folder waits for it. Either way the workspace is the folder whole, old or new."""
    a_folder(brelo, cwd)
    other_workspace(cwd)
    old = sources_of(cwd / "folder")
    problems = []

    # The extract moves its files while the pack would read them.
    extract = traced(brelo, cwd, ["extract", "w2.bwk", "-o", "folder", "--force"])
    try:
        extract.hold("renameat2", SOURCES[1].split("/")[1])
        staging = [p.name for p in (cwd / "folder").iterdir() if p.name.startswith(".brelo-extract.")]
        got = brelo_run(brelo, cwd, "pack", "folder", "-o", "p.bwk")
        want = (1, b"", f"error: folder is being extracted into by another brelo (folder/{staging[0] if staging else '?'}); "
                        "wait for it, then pack again\n".encode())
        if got != want:
            problems.append(f"pack beside a live extract: {got!r}; expected {want!r}")
        status, stdout, stderr = extract.release()
    finally:
        extract.kill()
    if status != 0 or not stdout.endswith(b"Done.\n"):
        problems.append(f"the extract: {ending(status)}, {stderr!r}")
    if (cwd / "p.bwk").exists():
        problems.append("p.bwk was written")
        (cwd / "p.bwk").unlink()
    new = sources_of(cwd / "folder")

    # The pack reads the folder (held before its second source) while an extract starts.
    pack = traced(brelo, cwd, ["pack", "folder", "-o", "p.bwk"])
    extract = None
    try:
        pack.hold("openat", f"folder/{SOURCES[1]}", nth=2)
        extract = start([brelo, "extract", "w.bwk", "-o", "folder", "--force"], cwd)
        flock = FLOCK.get(platform.machine())
        wait_until(extract, lambda: pathlib.Path(f"/proc/{extract.pid}/syscall").read_text().split()[0] == str(flock),
                   "the extract waiting for the folder's lock")
        if sources_of(cwd / "folder") != new:
            problems.append("the extract did not wait for the pack")
        status, stdout, stderr = pack.release()
        extract_out, extract_err = extract.communicate(timeout=TIMEOUT_SECONDS)
    finally:
        pack.kill()
        if extract is not None and extract.poll() is None:
            extract.kill()
            extract.communicate()
    if (status, stderr) != (0, b"") or not stdout.startswith(b"Packing folder"):
        problems.append(f"pack while an extract waits: {ending(status)}, {stdout!r}, {stderr!r}")
    elif extracted(brelo, cwd, "p.bwk") != new:
        problems.append("p.bwk is not the folder as it was before the second extract")
    if extract.returncode != 0 or not extract_out.endswith(b"Done.\n"):
        problems.append(f"the waiting extract: {ending(extract.returncode)}, {extract_err!r}")
    if sources_of(cwd / "folder") != old:
        problems.append("the waiting extract did not put its files in place")
    return problems


def replace(path: pathlib.Path) -> None:
    """Another file, as long, moved to `path`, as an extract or an editor's save does."""
    path.with_name(path.name + ".new").write_bytes(path.read_bytes().swapcase())
    os.replace(path.with_name(path.name + ".new"), path)


def rewrite(path: pathlib.Path) -> None:
    """The same file, as long, one byte changed in place."""
    with open(path, "r+b") as f:
        first = f.read(1)
        f.seek(0)
        f.write(b"(" if first != b"(" else b")")


def touch(path: pathlib.Path) -> None:
    os.utime(path, ns=(1_000_000_000, 1_000_000_000))


def unreadable(path: pathlib.Path) -> None:
    os.chmod(path, 0)


CHANGED = "error: i/o error: {} changed while it was read{}\n"
ELSEWHERE = " (another file is at its name now)"
PACK = ["pack", "folder", "-o", "p.bwk"]
CONVERT = ["convert", "a.xml", "-o", "p.bwk"]
# The pack opens each source twice, to look at it and to read it: held as it enters the second
# open of the last source, the others are read; as it leaves the second open of the middle one
# and then enters its second read, one slice of 1 MiB of it is read (that source is 3 MiB long,
# as is a.xml).
AFTER = ("openat", f"folder/{SOURCES[2]}", False, 2, None)
WITHIN = ("openat", f"folder/{SOURCES[1]}", True, 2, 2)
# Each row: label, command, where it is held (call, name, leaving, nth, and the read of that
# file), what the other process does (to the path named, below the case's folder), the standard
# error expected (empty: the command succeeds, its workspace the folder or input as it was read)
# and whether it runs as a user without privileges.
READS = [
    ("a source read already is replaced", PACK, AFTER,
     replace, f"folder/{SOURCES[0]}", CHANGED.format(f"folder/{SOURCES[0]}", ELSEWHERE), False),
    ("the manifest is replaced", PACK, AFTER,
     replace, "folder/manifest.json", CHANGED.format("folder/manifest.json", ELSEWHERE), False),
    ("the source about to be read is replaced", PACK, AFTER,
     replace, f"folder/{SOURCES[2]}", CHANGED.format(f"folder/{SOURCES[2]}", ELSEWHERE), False),
    ("a source read already is rewritten in place", PACK, AFTER,
     rewrite, f"folder/{SOURCES[0]}", CHANGED.format(f"folder/{SOURCES[0]}", ""), False),
    ("the source being read is rewritten in place", PACK, WITHIN,
     rewrite, f"folder/{SOURCES[1]}", CHANGED.format(f"folder/{SOURCES[1]}", ""), False),
    ("a source read already is touched", PACK, AFTER, touch, f"folder/{SOURCES[0]}", "", False),
    ("the source being read is touched", PACK, WITHIN, touch, f"folder/{SOURCES[1]}", "", False),
    ("the manifest is touched", PACK, AFTER, touch, "folder/manifest.json", "", False),
    ("the input being read is touched", CONVERT, ("openat", "a.xml", True, 2, 2), touch, "a.xml", "", False),
    ("the input being read is rewritten in place", CONVERT, ("openat", "a.xml", True, 2, 2),
     rewrite, "a.xml", CHANGED.format("a.xml", ""), False),
    ("a source made unreadable after the look", PACK, ("openat", f"folder/{SOURCES[1]}", False, 2, None),
     unreadable, f"folder/{SOURCES[1]}", f"error: i/o error: reading folder/{SOURCES[1]}: {DENIED}\n", True),
]

# 3 MiB of a source, so that it is read in three slices.
LARGE = b"<LandXML>" + b"<P>1 2 3</P>\n" * (3 * 1024 * 1024 // 13) + b"</LandXML>\n"


def sources_read(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    """A source or manifest replaced, rewritten, touched or made unreadable while pack or convert
    reads: a time alone is no change; anything else fails the command naming the file, and
    nothing is written."""
    problems, skipped = [], []
    os.chmod(cwd, 0o755)
    for n, (label, args, hold, act, path, want_err, as_nobody) in enumerate(READS):
        case = cwd / f"case{n}"
        case.mkdir(mode=0o755)
        a_folder(brelo, case)
        (case / "folder" / SOURCES[1]).write_bytes(LARGE)
        (case / "a.xml").write_bytes(LARGE)
        if as_nobody:
            if os.geteuid() != 0:
                skipped.append(f"{label}: needs a user other than root to run as")
                continue
            for_nobody(case)
        before = {**sources_of(case / "folder"), "a.xml": (case / "a.xml").read_bytes()}
        try:
            command = Traced(brelo, case, args, NOBODY if as_nobody else None)
        except Unavailable as e:
            skipped.append(f"{label}: {e}")
            continue
        try:
            command.hold(*hold[:4])
            if hold[4] is not None:
                hold_read(command, case / hold[1], hold[4])
            act(case / path)
            status, stdout, stderr = command.release()
        finally:
            command.kill()
            os.chmod(case / path, 0o644)
        want_status = 1 if want_err else 0
        first = b"Packing folder" if args[0] == "pack" else b"Converting"
        if (status, stderr) != (want_status, want_err.encode()) or not stdout.startswith(first):
            problems.append(f"{label}: {ending(status)}, {stdout!r}, {stderr!r}; expected {ending(want_status)}, "
                            f"{want_err!r}")
            continue
        if want_status == 0:
            got = extracted(brelo, case, "p.bwk")
            if args[0] == "pack":
                want = {k: v for k, v in before.items() if k != "a.xml"}
            else:
                got = {k: v for k, v in got.items() if k != "manifest.json"}
                want = {"sources/0000-a.xml": before["a.xml"]}
            if got != want:
                problems.append(f"{label}: p.bwk holds other than what was read ({sorted(got)})")
        left = sorted(p.name for p in case.iterdir() if p.name not in ("w.bwk", "folder", "a.xml", "p.bwk"))
        if left or (want_status == 1 and (case / "p.bwk").exists()):
            problems.append(f"{label}: left {left}")
    for line in skipped:
        print(f"skipped: {line}")
    if len(skipped) == len(READS) and not problems:
        sys.exit(SKIPPED)
    return problems


def moved_away(case: pathlib.Path) -> None:
    (case / "out").rename(case / "out.moved")


def read_only(case: pathlib.Path) -> None:
    os.chmod(case / "out", 0o555)


MOVED = "error: i/o error: out/w.bwk: the folder out was moved or removed while the workspace was written; it was not put in place\n"
LEFT = (f"error: i/o error: out/w.bwk: the workspace could not be put in place: {DENIED}; "
        f"out/{{tmp}} is left: {DENIED}\n")
# Each row: the command, writing out/w.bwk; what happens to the folder as it enters the rename
# that would put the workspace in place; the standard error expected ({tmp}: the temporary
# file's name); whether the temporary file is left, in out or out.moved; whether it runs as a
# user without privileges.
WRITES = [
    (["convert", "a.xml", "-o", "out/w.bwk"], moved_away, MOVED, None, False),
    (["pack", "folder", "-o", "out/w.bwk"], moved_away, MOVED, None, False),
    (["transform", "out/w.bwk", "--id", "0", "--yaw", "1"], moved_away, MOVED, None, False),
    (["convert", "a.xml", "-o", "out/w.bwk"], read_only, LEFT, "out", True),
    (["pack", "folder", "-o", "out/w.bwk"], read_only, LEFT, "out", True),
    (["transform", "out/w.bwk", "--id", "0", "--yaw", "1"], read_only, LEFT, "out", True),
]


def rename_fails(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    """The rename that puts a written workspace in place fails: its folder was moved away, or
    made read-only. The temporary file is removed, or named with why it stays; a workspace that
    was there is as it was."""
    problems, skipped = [], []
    os.chmod(cwd, 0o755)
    for n, (args, act, want_err, left_in, as_nobody) in enumerate(WRITES):
        label = f"{args[0]}, {act.__name__}"
        case = cwd / f"case{n}"
        case.mkdir(mode=0o755)
        a_folder(brelo, case)
        shutil.copy(case / "folder" / SOURCES[0], case / "a.xml")
        (case / "out").mkdir()
        shutil.copy(case / "w.bwk", case / "out" / "w.bwk")
        if as_nobody:
            if os.geteuid() != 0:
                skipped.append(f"{label}: needs a user other than root to run as")
                continue
            for_nobody(case)
        before = (case / "out" / "w.bwk").read_bytes()
        try:
            command = Traced(brelo, case, [*args, "--force"] if args[0] != "transform" else args,
                             NOBODY if as_nobody else None)
        except Unavailable as e:
            skipped.append(f"{label}: {e}")
            continue
        try:
            command.hold(RENAME, "out/w.bwk")
            act(case)
            status, stdout, stderr = command.release()
        finally:
            command.kill()
            for folder in ("out", "out.moved"):
                if (case / folder).exists():
                    os.chmod(case / folder, 0o755)
        folder = case / ("out.moved" if act is moved_away else "out")
        temporary = sorted(p.name for p in folder.iterdir() if TMP.fullmatch(p.name))
        want = want_err.replace("{tmp}", temporary[0] if temporary else "{tmp}").encode()
        if (status, stderr) != (1, want):
            problems.append(f"{label}: {ending(status)}, {stdout!r}, {stderr!r}; expected status 1, {want!r}")
        if bool(temporary) != bool(left_in):
            problems.append(f"{label}: temporary files {temporary}, expected {'one' if left_in else 'none'}")
        if (folder / "w.bwk").read_bytes() != before:
            problems.append(f"{label}: the workspace there was changed")
    for line in skipped:
        print(f"skipped: {line}")
    if len(skipped) == len(WRITES) and not problems:
        sys.exit(SKIPPED)
    return problems


CASES = {"pack-beside-extract": pack_beside_extract, "pack-convert-sources-read": sources_read,
         "write-rename-fails": rename_fails}


if __name__ == "__main__":
    sys.exit(run_named(lambda name, brelo, cwd: CASES[name](brelo, cwd), "brelo-pack-races-"))
