#!/usr/bin/env python3
"""Commands stopped part-way the ways a user or a system stops them leave nothing behind.

  run_signals.py BRELO CASE

Each case starts a writing command on inputs made here, large enough that writing takes a while,
waits until its temporary file or staging folder exists (polling for it), sends a signal, and
checks how the command ended and what is left in its folder. SIGINT, SIGTERM and SIGHUP end it
by that same signal with nothing of its work left; the CPU limit's signal ends it with its line
and status 1, nothing left either. An existing output, or what a folder extracted into held, is
afterwards exactly as it was (or, for `transform`, whole and new). The folder is compared file by
file, hidden ones included.
"""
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


def start(command: list, cwd: pathlib.Path, ignore=None, group=False) -> subprocess.Popen:
    def prepare():
        for s in STOP_SIGNALS:
            signal.signal(s, signal.SIG_IGN if s == ignore else signal.SIG_DFL)
    return subprocess.Popen([str(c) for c in command], cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=prepare, start_new_session=group)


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
EXTRACTING_FORCED = "Extracting all.bwk → out (4 document(s))\n".encode()

CASES = {
    "convert-sigint": Case(setup_convert, ".all.bwk.*.tmp", signal.SIGINT, CONVERTING),
    "convert-sigterm": Case(setup_convert, ".all.bwk.*.tmp", signal.SIGTERM, CONVERTING),
    "convert-sighup": Case(setup_convert, ".all.bwk.*.tmp", signal.SIGHUP, CONVERTING),
    "convert-force-sigterm": Case(setup_convert_force, ".all.bwk.*.tmp", signal.SIGTERM, CONVERTING),
    "pack-sigint": Case(setup_pack, ".p.bwk.*.tmp", signal.SIGINT, PACKING),
    "transform-sigterm": Case(setup_transform, ".all.bwk.*.tmp", signal.SIGTERM, TRANSFORMED,
                              after=transformed_or_kept),
    "extract-sigint": Case(setup_extract, "deep/out/.brelo-extract.*", signal.SIGINT, EXTRACTING),
    "extract-force-sigterm": Case(setup_extract_force, "out/.brelo-extract.*", signal.SIGTERM, EXTRACTING_FORCED),
    "extract-cpu-limit": Case(setup_extract_cpu, "deep/out/.brelo-extract.*", signal.SIGXCPU, EXTRACTING,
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


SCRIPTS = {"shell-loop-ctrl-c": shell_loop, "ignored-hangup": ignored_hangup}


def main() -> int:
    brelo, name = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    for s in STOP_SIGNALS:
        signal.signal(s, signal.SIG_DFL)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="brelo-signals-"))
    try:
        problems = SCRIPTS[name](brelo, scratch) if name in SCRIPTS else run_case(brelo, CASES[name], scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for problem in problems:
        print(f"{name}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
