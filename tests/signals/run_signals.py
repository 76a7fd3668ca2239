#!/usr/bin/env python3
"""Commands stopped part-way the ways a user or a system stops them leave nothing behind.

  run_signals.py BRELO CASE

Each case starts a writing command on inputs made here, large enough that writing takes a while,
waits until its temporary file exists or its staging folder holds its first file (polling for
it; extract has printed its first line by then), sends a signal, and checks how the command
ended and what is left in its folder. SIGINT, SIGTERM and SIGHUP end it
by that same signal with nothing of its work left; the CPU limit's signal ends it with its line
and status 1, nothing left either. An existing output, or what a folder extracted into held, is
afterwards exactly as it was (or, for `transform`, whole and new). The folder is compared file by
file, hidden ones included.

A signal that comes once the result is in place, while the report waits for a reader that does
not read, ends the command at once by that signal, its result whole. An extract at work in a
folder keeps a second one out of it, and one that was killed is told from one at work.
"""
import fcntl
import hashlib
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

# Children start with these signals' default handling whatever the runner was started with (a
# background job of a script starts with SIGINT ignored, which brelo keeps).
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

# Every wait is bounded; no case comes near it.
TIMEOUT_SECONDS = 300


def write_landxml(path: pathlib.Path, points: int) -> None:
    """A LandXML file of `points` CgPoints (about 70 bytes each)."""
    lines = [b'<?xml version="1.0"?>\n<LandXML xmlns="http://www.landxml.org/schema/LandXML-1.2" version="1.2">\n'
             b'<Units><Metric linearUnit="meter"/></Units>\n<CgPoints>\n']
    for i in range(points):
        lines.append(b'<CgPoint name="P%d">%.3f %.3f %.2f</CgPoint>\n'
                     % (i, 5000000 + i * 0.125, 300000 + (i * 7919 % 100000) * 0.01, 100 + (i % 977) * 0.01))
    lines.append(b"</CgPoints>\n</LandXML>\n")
    path.write_bytes(b"".join(lines))


def snapshot(folder: pathlib.Path) -> dict:
    """Every path below `folder`, hidden ones included: a folder as None, a file by its digest."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs:
            seen[os.path.relpath(os.path.join(root, name), folder)] = None
        for name in files:
            path = os.path.join(root, name)
            seen[os.path.relpath(path, folder)] = hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()
    return seen


def run(brelo: pathlib.Path, args: list, cwd: pathlib.Path) -> subprocess.CompletedProcess:
    done = subprocess.run([str(brelo), *args], cwd=cwd, capture_output=True, timeout=TIMEOUT_SECONDS)
    if done.returncode != 0:
        raise RuntimeError(f"brelo {' '.join(args)}: status {done.returncode}: {done.stderr.decode()}")
    return done


def start(command: list, cwd: pathlib.Path, ignore=None, group=False, stdout=subprocess.PIPE,
          stderr=subprocess.PIPE) -> subprocess.Popen:
    def prepare():
        for s in STOP_SIGNALS:
            signal.signal(s, signal.SIG_IGN if s == ignore else signal.SIG_DFL)
    return subprocess.Popen([str(c) for c in command], cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=stderr, preexec_fn=prepare, start_new_session=group)


def wait_for(proc: subprocess.Popen, cwd: pathlib.Path, pattern: str, may_end=False):
    """The first path matching `pattern` below `cwd` once it exists, while `proc` runs; None
    when `proc` ended first and `may_end`."""
    deadline = time.monotonic() + TIMEOUT_SECONDS
    while time.monotonic() < deadline:
        found = sorted(cwd.glob(pattern))
        if found:
            return found[0]
        if proc.poll() is not None:
            if may_end:
                return None
            out, err = proc.communicate()
            raise RuntimeError(f"ended ({proc.returncode}) before {pattern} appeared: {err.decode()}")
        time.sleep(0.001)
    raise RuntimeError(f"{pattern} did not appear")


def wait_until(proc: subprocess.Popen, done, what: str) -> None:
    """Polls until `done()` holds, while `proc` runs."""
    deadline = time.monotonic() + TIMEOUT_SECONDS
    while time.monotonic() < deadline:
        if done():
            return
        if proc.poll() is not None:
            raise RuntimeError(f"ended ({proc.returncode}) before {what}")
        time.sleep(0.001)
    raise RuntimeError(f"{what}: not within {TIMEOUT_SECONDS} s")


def ending(code: int) -> str:
    return f"killed by {signal.Signals(-code).name}" if code < 0 else f"status {code}"


def manifest_json(documents: list) -> bytes:
    return json.dumps({
        "bwk_version": 2, "brelo_version": "0.7.2", "created_at": "2026-01-01T00:00:00Z",
        "documents": [{"id": i, "source_filename": name, "original_path": name, "display_name": f"doc{i}",
                       "kind": "land_xml", "crs_status": {"kind": "reference" if i == 0 else "match"}}
                      for i, name in enumerate(documents)],
        "reference_doc_id": 0, "next_doc_id": len(documents)}, indent=2).encode()


class Case:
    """One command stopped by one signal. `setup` makes the inputs in the scratch folder and
    returns the command's arguments; `wait` names what to wait for; `expect` is the ending
    (a signal, or a status and a standard error); `stdout` the report lines printed by then;
    `after` judges the folder when it may differ from before; `may_end` lets the command end
    before `wait` appears (the CPU limit's own timer)."""

    def __init__(self, setup, wait, sent, stdout, expect=None, stderr=b"", after=None, may_end=False):
        self.setup, self.wait, self.sent, self.stdout = setup, wait, sent, stdout
        self.expect = expect if expect is not None else -sent
        self.stderr, self.after, self.may_end = stderr, after, may_end


BIG_POINTS = 300_000  # about 18 MiB: seconds at level 19, a good part of a second at level 1 to 6
BIG_SIZE = "18.2 MiB"


def big(cwd, name="big.xml"):
    write_landxml(cwd / name, BIG_POINTS)


def setup_convert(brelo, cwd):
    big(cwd)
    return ["convert", "big.xml", "-o", "all.bwk", "--compression-level", "19"]


def setup_convert_force(brelo, cwd):
    big(cwd)
    write_landxml(cwd / "old.xml", 10)
    run(brelo, ["convert", "old.xml", "-o", "all.bwk"], cwd)
    return ["convert", "big.xml", "-o", "all.bwk", "--compression-level", "19", "--force"]


def setup_pack(brelo, cwd):
    folder = cwd / "folder"
    (folder / "sources").mkdir(parents=True)
    write_landxml(folder / "sources" / "0000-big.xml", BIG_POINTS)
    (folder / "manifest.json").write_bytes(manifest_json(["sources/0000-big.xml"]))
    return ["pack", "folder", "-o", "p.bwk", "--compression-level", "19"]


def setup_transform(brelo, cwd):
    # Stored entries are compressed anew, at level 6: writing takes a while.
    big(cwd)
    names = ["sources/0000-a.xml", "sources/0001-b.xml"]
    with zipfile.ZipFile(cwd / "all.bwk", "w", zipfile.ZIP_STORED) as z:
        z.writestr("mimetype", "application/x.brelo-bwk")
        z.writestr("manifest.json", manifest_json(names))
        for name in names:
            z.write(cwd / "big.xml", name)
    (cwd / "big.xml").unlink()
    return ["transform", "all.bwk", "--id", "1", "--yaw", "7"]


def transformed_or_kept(brelo, cwd, before, now):
    """The old workspace byte for byte, or the new one, whole, with the new yaw."""
    if now == before:
        return None
    if set(now) != set(before):
        return f"files differ: {sorted(set(now) ^ set(before))}"
    done = subprocess.run([str(brelo), "validate", "all.bwk"], cwd=cwd, capture_output=True)
    if done.returncode != 0:
        return f"all.bwk is neither the old workspace nor a whole new one: {done.stderr.decode()}"
    with zipfile.ZipFile(cwd / "all.bwk") as z:
        yaw = json.loads(z.read("manifest.json"))["documents"][1]["manual_yaw_deg"]
    return None if yaw == 7.0 else f"new workspace with yaw {yaw}"


def workspace(brelo, cwd, documents=4):
    """A workspace of `documents` copies of a big LandXML, extracted for a good part of a second."""
    big(cwd)
    run(brelo, ["convert", *["big.xml"] * documents, "-o", "all.bwk", "--compression-level", "1"], cwd)
    (cwd / "big.xml").unlink()


def setup_extract(brelo, cwd):
    workspace(brelo, cwd)
    return ["extract", "all.bwk", "-o", "deep/out"]


def setup_extract_into_empty(brelo, cwd):
    workspace(brelo, cwd)
    (cwd / "out").mkdir()
    return ["extract", "all.bwk", "-o", "out"]


def setup_extract_force(brelo, cwd):
    workspace(brelo, cwd)
    (cwd / "out" / "sources").mkdir(parents=True)
    (cwd / "out" / "manifest.json").write_text("the user's own\n")
    (cwd / "out" / "sources" / "0000-big.xml").write_text("kept\n")
    (cwd / "out" / "notes.txt").write_text("kept too\n")
    return ["extract", "all.bwk", "-o", "out", "--force"]


def setup_extract_cpu(brelo, cwd):
    # The limit's own signal is sent once the staging folder exists: the timer sends the same
    # one, but when it fires depends on the machine's speed. Should it fire first, the ending
    # is the same.
    return ["--cpu-limit", "1"] + setup_extract(brelo, cwd)


CONVERTING = f"Converting 1 source(s) → all.bwk\n  + [0] big.xml  (LandXml, {BIG_SIZE})\n".encode()
PACKING = f"Packing folder → p.bwk (1 document(s))\n  sources/0000-big.xml  ({BIG_SIZE})\n".encode()
TRANSFORMED = ("Transformed doc 1 (doc1):\n"
               "  yaw°:        0.000 →     7.000\n"
               "  scale:      1.0000 →    1.0000\n"
               "  Δ N (m):     0.000 →     0.000\n"
               "  Δ E (m):     0.000 →     0.000\n"
               "  Δ Up (m):    0.000 →     0.000\n").encode()
EXTRACTING = "Extracting all.bwk → deep/out (4 document(s))\n".encode()
EXTRACTING_OUT = "Extracting all.bwk → out (4 document(s))\n".encode()

CASES = {
    "convert-sigint": Case(setup_convert, ".all.bwk.*.tmp", signal.SIGINT, CONVERTING),
    "convert-sigterm": Case(setup_convert, ".all.bwk.*.tmp", signal.SIGTERM, CONVERTING),
    "convert-sighup": Case(setup_convert, ".all.bwk.*.tmp", signal.SIGHUP, CONVERTING),
    "convert-force-sigterm": Case(setup_convert_force, ".all.bwk.*.tmp", signal.SIGTERM, CONVERTING),
    "pack-sigint": Case(setup_pack, ".p.bwk.*.tmp", signal.SIGINT, PACKING),
    "transform-sigterm": Case(setup_transform, ".all.bwk.*.tmp", signal.SIGTERM, TRANSFORMED,
                              after=transformed_or_kept),
    "extract-sigint": Case(setup_extract, "deep/out/.brelo-extract.*/0", signal.SIGINT, EXTRACTING),
    "extract-sigterm": Case(setup_extract, "deep/out/.brelo-extract.*/0", signal.SIGTERM, EXTRACTING),
    "extract-sighup": Case(setup_extract_into_empty, "out/.brelo-extract.*/0", signal.SIGHUP, EXTRACTING_OUT),
    "extract-force-sigterm": Case(setup_extract_force, "out/.brelo-extract.*/0", signal.SIGTERM, EXTRACTING_OUT),
    "extract-cpu-limit": Case(setup_extract_cpu, "deep/out/.brelo-extract.*/0", signal.SIGXCPU, EXTRACTING,
                              expect=1, stderr=b"error: input takes more than 1 s of CPU\n", may_end=True),
}


def run_case(brelo: pathlib.Path, case: Case, cwd: pathlib.Path) -> list:
    args = case.setup(brelo, cwd)
    before = snapshot(cwd)
    proc = start([brelo, *args], cwd)
    if wait_for(proc, cwd, case.wait, case.may_end) is not None:
        proc.send_signal(case.sent)
    out, err = proc.communicate(timeout=TIMEOUT_SECONDS)
    problems = []
    if proc.returncode != case.expect:
        problems.append(f"ended with {ending(proc.returncode)}, expected {ending(case.expect)}")
    if out != case.stdout:
        problems.append(f"stdout {out!r}, expected {case.stdout!r}")
    if err != case.stderr:
        problems.append(f"stderr {err!r}, expected {case.stderr!r}")
    now = snapshot(cwd)
    if case.after is not None:
        fault = case.after(brelo, cwd, before, now)
        if fault:
            problems.append(fault)
    elif now != before:
        added = sorted(set(now) - set(before))
        gone = sorted(set(before) - set(now))
        changed = sorted(p for p in set(now) & set(before) if now[p] != before[p])
        problems.append(f"left behind {added}, removed {gone}, changed {changed}")
    return problems


def shell_loop(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    """Ctrl-C reaches the shell and the command it runs; the command ends by it, and so the loop
    stops: the second convert never starts and nothing after the loop runs."""
    big(cwd)
    before = snapshot(cwd)
    script = ('for n in 1 2; do brelo convert big.xml -o "all$n.bwk" --compression-level 19; done; '
              'echo after')
    env = dict(os.environ, PATH=f"{brelo.parent}{os.pathsep}{os.environ.get('PATH', '')}")
    proc = subprocess.Popen(["bash", "-c", script], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                            preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL) for s in STOP_SIGNALS])
    wait_for(proc, cwd, ".all1.bwk.*.tmp")
    os.killpg(proc.pid, signal.SIGINT)
    out, err = proc.communicate(timeout=TIMEOUT_SECONDS)
    problems = []
    if proc.returncode != -signal.SIGINT:
        problems.append(f"the loop ended with {ending(proc.returncode)}, expected killed by SIGINT")
    want = f"Converting 1 source(s) → all1.bwk\n  + [0] big.xml  (LandXml, {BIG_SIZE})\n".encode()
    if out != want:
        problems.append(f"stdout {out!r}, expected {want!r}")
    if err != b"":
        problems.append(f"stderr {err!r}")
    if snapshot(cwd) != before:
        problems.append(f"left behind {sorted(set(snapshot(cwd)) - set(before))}")
    return problems


def ignored_hangup(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    """A command started with SIGHUP ignored (`nohup`) keeps it ignored and runs to its end."""
    write_landxml(cwd / "small.xml", 30_000)
    proc = start([brelo, "convert", "small.xml", "-o", "all.bwk", "--compression-level", "19"], cwd,
                 ignore=signal.SIGHUP)
    wait_for(proc, cwd, ".all.bwk.*.tmp")
    proc.send_signal(signal.SIGHUP)
    out, err = proc.communicate(timeout=TIMEOUT_SECONDS)
    problems = []
    if proc.returncode != 0:
        problems.append(f"ended with {ending(proc.returncode)}: {err.decode()}")
    elif subprocess.run([str(brelo), "validate", "all.bwk"], cwd=cwd, capture_output=True).returncode != 0:
        problems.append("all.bwk is not a whole workspace")
    left = sorted(p for p in snapshot(cwd) if p.endswith(".tmp"))
    if left:
        problems.append(f"left behind {left}")
    return problems


# A command that ends by its signal does so at once; one that waits for its reader never ends.
# This guard only tells the two apart, far beyond what the first takes on a loaded machine.
ENDS_GUARD_SECONDS = 120


def unread_pipe(room=None, before=b""):
    """A pipe for standard output whose reader never reads, of a normal pipe's 64 KiB; with `room`,
    of that many bytes at most and filled but for the lines `before`, so that the next write
    waits."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, room or 65536)
    if room is not None:
        size = fcntl.fcntl(write_end, fcntl.F_GETPIPE_SZ)
        os.write(write_end, b"." * (size - len(before)))
    return read_end, write_end


def end_after_signal(proc: subprocess.Popen, sent: int, problems: list) -> None:
    proc.send_signal(sent)
    try:
        proc.wait(timeout=ENDS_GUARD_SECONDS)
    except subprocess.TimeoutExpired:
        problems.append(f"still running {ENDS_GUARD_SECONDS} s after {sent.name}, waiting for its reader")
        proc.kill()
        proc.wait()
        return
    if proc.returncode != -sent:
        problems.append(f"ended with {ending(proc.returncode)}, expected killed by {sent.name}")


def many_documents(cwd: pathlib.Path, name: str, count: int, stem: str = "a-document-with-a-rather-long-name") -> dict:
    """A workspace of `count` small documents under long names (`stem` in each), whose list of
    files is larger than a pipe holds; gives each stored name's content."""
    contents = {f"sources/{i:04d}-{stem}.xml": b"<LandXML>%d %s</LandXML>\n" % (i, stem.encode())
                for i in range(count)}
    with zipfile.ZipFile(cwd / name, "w", zipfile.ZIP_STORED) as z:
        z.writestr("mimetype", "application/x.brelo-bwk")
        z.writestr("manifest.json", manifest_json(list(contents)))
        for stored, content in contents.items():
            z.writestr(stored, content)
    return contents


def extracted_whole(cwd: pathlib.Path, out: str, contents: dict) -> list:
    """`out` holds manifest.json, listing the sources, and every source as stored, and nothing
    else."""
    folder = cwd / out
    want = {"manifest.json", "sources", *contents}
    have = set(snapshot(folder))
    if have != want:
        return [f"{out} holds {sorted(have ^ want)[:5]} (of {len(have ^ want)}) it should not, or lacks them"]
    listed = [d["source_filename"] for d in json.loads((folder / "manifest.json").read_bytes())["documents"]]
    if sorted(listed) != sorted(contents):
        return [f"{out}/manifest.json lists {listed[:3]} (of {len(listed)}), not the sources extracted"]
    wrong = [name for name, content in contents.items() if (folder / name).read_bytes() != content]
    return [f"{out} has {wrong[:3]} (of {len(wrong)}) not as stored"] if wrong else []


def extract_report_unread(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    """extract lists 1,500 files, more than a pipe holds, to a reader that never reads: SIGTERM,
    sent once the output holds the manifest, ends it by that signal, its output whole."""
    contents = many_documents(cwd, "many.bwk", 1500)
    read_end, write_end = unread_pipe()
    with tempfile.TemporaryFile() as err:
        proc = start([brelo, "extract", "many.bwk", "-o", "out"], cwd, stdout=write_end, stderr=err)
        os.close(write_end)
        problems = []
        try:
            wait_for(proc, cwd, "out/manifest.json")
            end_after_signal(proc, signal.SIGTERM, problems)
        finally:
            os.close(read_end)
        err.seek(0)
        if err.read():
            problems.append("wrote to standard error")
    return problems + extracted_whole(cwd, "out", contents)


def report_blocked(setup):
    """`setup` makes the inputs and gives the command, its output and how to tell that the output
    is in place. The pipe has room for the lines printed before the change, and not for the last:
    SIGTERM, sent once the output is in place, ends the command by that signal, the output whole
    and nothing else left."""
    def check(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
        args, output, placed = setup(brelo, cwd)
        # The report's lines, from a run on a copy.
        trial = pathlib.Path(tempfile.mkdtemp(prefix="brelo-signals-trial-"))
        try:
            shutil.copytree(cwd, trial, dirs_exist_ok=True)
            lines = run(brelo, args, trial).stdout.splitlines(keepends=True)
        finally:
            shutil.rmtree(trial, ignore_errors=True)
        before_change = b"".join(lines[:-1])
        read_end, write_end = unread_pipe(4096, before_change)
        problems = []
        with tempfile.TemporaryFile() as err:
            proc = start([brelo, *args], cwd, stdout=write_end, stderr=err)
            os.close(write_end)
            try:
                wait_until(proc, placed, f"{output} in place")
                end_after_signal(proc, signal.SIGTERM, problems)
            finally:
                os.close(read_end)
            err.seek(0)
            if err.read():
                problems.append("wrote to standard error")
        if subprocess.run([str(brelo), "validate", output], cwd=cwd, capture_output=True).returncode != 0:
            problems.append(f"{output} is not a whole workspace")
        left = [p for p in snapshot(cwd) if p.endswith(".tmp")]
        if left:
            problems.append(f"left behind {left}")
        return problems
    return check


def small_source(cwd: pathlib.Path) -> None:
    write_landxml(cwd / "small.xml", 100)


def blocked_convert(brelo, cwd):
    small_source(cwd)
    return ["convert", "small.xml", "-o", "c.bwk"], "c.bwk", lambda: (cwd / "c.bwk").exists()


def blocked_pack(brelo, cwd):
    small_source(cwd)
    run(brelo, ["convert", "small.xml", "-o", "w.bwk"], cwd)
    run(brelo, ["extract", "w.bwk", "-o", "folder"], cwd)
    return ["pack", "folder", "-o", "p.bwk"], "p.bwk", lambda: (cwd / "p.bwk").exists()


def blocked_transform(brelo, cwd):
    # In place: the new workspace is in place once the name holds another file than the old one.
    small_source(cwd)
    run(brelo, ["convert", "small.xml", "-o", "t.bwk"], cwd)
    old = os.stat(cwd / "t.bwk").st_ino
    return (["transform", "t.bwk", "--id", "0", "--yaw", "4"], "t.bwk",
            lambda: os.stat(cwd / "t.bwk").st_ino != old)


def staging_at_work(proc: subprocess.Popen, cwd: pathlib.Path, out: str) -> None:
    """Waits until the extract has staged its first file: its staging folder is locked by then."""
    wait_for(proc, cwd, f"{out}/.brelo-extract.*/0")


def extract_in_use(brelo: pathlib.Path, cwd: pathlib.Path) -> list:
    """A second extract into a folder a first one is extracting into is refused, with --force too,
    and leaves the first to end 0 with the folder whole; the folder an extract killed by SIGKILL
    leaves is named as left behind."""
    workspace(brelo, cwd)
    big(cwd, "truth.xml")
    truth = (cwd / "truth.xml").read_bytes()
    (cwd / "truth.xml").unlink()
    contents = {f"sources/{i:04d}-big.xml": truth for i in range(4)}
    problems = []
    first = start([brelo, "extract", "all.bwk", "-o", "out"], cwd)
    staging_at_work(first, cwd, "out")
    # Stopped, the first holds its staging folder for as long as the second takes.
    first.send_signal(signal.SIGSTOP)
    try:
        staging = wait_for(first, cwd, "out/.brelo-extract.*").name
        want = (f"error: out is being extracted into by another brelo (out/{staging}); wait for it, "
                "or choose another folder\n").encode()
        for extra in ([], ["--force"]):
            second = subprocess.run([str(brelo), "extract", "all.bwk", "-o", "out", *extra], cwd=cwd,
                                    capture_output=True, timeout=TIMEOUT_SECONDS)
            if (second.returncode, second.stdout, second.stderr) != (1, b"", want):
                problems.append(f"second extract {extra}: {ending(second.returncode)}, {second.stdout!r}, "
                                f"{second.stderr!r}; expected status 1, {want!r}")
    finally:
        first.send_signal(signal.SIGCONT)
    _, err = first.communicate(timeout=TIMEOUT_SECONDS)
    if first.returncode != 0 or err:
        problems.append(f"the first extract ended with {ending(first.returncode)}: {err!r}")
    problems += extracted_whole(cwd, "out", contents)

    killed = start([brelo, "extract", "all.bwk", "-o", "gone"], cwd)
    staging_at_work(killed, cwd, "gone")
    killed.kill()
    killed.communicate(timeout=TIMEOUT_SECONDS)
    left = [p.name for p in (cwd / "gone").glob(".brelo-extract.*")]
    after = subprocess.run([str(brelo), "extract", "all.bwk", "-o", "gone"], cwd=cwd, capture_output=True,
                           timeout=TIMEOUT_SECONDS)
    want = (f"error: gone is not empty: it holds gone/{''.join(left)}, left by an interrupted extract; "
            "remove it, or pass --force to overwrite\n").encode()
    if len(left) != 1 or (after.returncode, after.stderr) != (1, want):
        problems.append(f"after a SIGKILL, {left} left: {ending(after.returncode)}, {after.stderr!r}; "
                        f"expected {want!r}")
    return problems


SCRIPTS = {"shell-loop-ctrl-c": shell_loop, "ignored-hangup": ignored_hangup,
           "extract-report-unread": extract_report_unread,
           "convert-report-blocked": report_blocked(blocked_convert),
           "pack-report-blocked": report_blocked(blocked_pack),
           "transform-report-blocked": report_blocked(blocked_transform),
           "extract-in-use": extract_in_use}


def run_named(check, prefix: str) -> int:
    """Runs the case named on the command line (BRELO CASE) as `check(name, brelo, folder)` in a
    scratch folder of its own, prints its problems and gives the exit status."""
    brelo, name = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    for s in STOP_SIGNALS:
        signal.signal(s, signal.SIG_DFL)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
    try:
        problems = check(name, brelo, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for problem in problems:
        print(f"{name}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(run_named(lambda name, brelo, cwd: SCRIPTS[name](brelo, cwd) if name in SCRIPTS
                       else run_case(brelo, CASES[name], cwd), "brelo-signals-"))
