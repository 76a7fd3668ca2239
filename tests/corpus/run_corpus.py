#!/usr/bin/env python3
"""Runs `brelo validate` and `brelo inspect` on every LandXML, GeoJSON, IFC and IFCX file of the shared
corpus of real files from other tools, then `brelo convert` of all the well-formed ones into one
workspace and `brelo inspect` of that workspace.

  run_corpus.py BRELO CORPUS

A well-formed file loads: status 0, "{path}: OK" from validate, a report beginning with "File:"
from inspect, nothing on standard error; so do the files listed in MUST_LOAD below, whatever
SOURCES.md marks them. A malformed one (listed below, or marked NEGATIVE in the corpus's
SOURCES.md) fails with status 1 and one line on standard error: "{path}: {reason}" from
validate, "error: {reason}" from inspect, nothing on standard output. No run may crash, take
longer than the timeout or use more than 2 GiB. Exits 77 (skipped) when the corpus is absent.
"""
import os
import pathlib
import re
import resource
import subprocess
import sys
import tempfile
import time

TIMEOUT_SECONDS = 300
MEMORY_LIMIT = 2 << 30

# Files that are not GeoJSON at all, or break its object model: the reader must refuse them.
# (The corpus's other lint fixtures, such as a polygon wound the wrong way or a ring that does
# not close, are GeoJSON that the reader takes as it is.)
MALFORMED = {
    "geojson/hint_bad_bad-json.geojson",                    # not JSON: a missing comma
    "geojson/hint_bad_bad-polygonloop.geojson",             # polygon rings one level too shallow
    "geojson/hint_bad_bad-properties-as-array.geojson",     # properties neither object nor null
    "geojson/hint_bad_featurecollection-type-case.geojson",  # type names are case-sensitive
    "geojson/hint_bad_notype.geojson",                      # no type
    "geojson/hint_bad_rootstring.geojson",                  # null at the top
    "geojson/hint_bad_stringcoord.geojson",                 # a coordinate given as a string
    "geojson/hint_bad_unknowntype.geojson",                 # type FooBar
}

# Files that must load whatever the corpus's SOURCES.md says of them: marked there as allowed
# to fail, they load now, and a refusal of any of them is a fault again.
MUST_LOAD = {
    "ifc/xbim_revit2022_advbrep_512b.ifc",  # 484 advanced faces; once refused by its work budget
}

KINDS = {"landxml": (".xml",), "geojson": (".geojson", ".json"), "ifc": (".ifc",), "ifcx": (".ifcx",)}


def negative_in_sources(corpus: pathlib.Path) -> tuple[set, set]:
    """Names marked NEGATIVE (must fail) and EDGE/NEGATIVE (may fail) in SOURCES.md."""
    must, may = set(), set()
    sources = corpus / "SOURCES.md"
    if not sources.exists():
        return must, may
    for line in sources.read_text(encoding="utf-8").splitlines():
        m = re.match(r"\|\s*`([^`]+)`\s*\|", line)
        if not m or "NEGATIVE" not in line:
            continue
        (may if "EDGE/NEGATIVE" in line else must).add(m.group(1))
    return must, may


def is_sanitized(brelo: pathlib.Path) -> bool:
    return b"__asan_init" in brelo.read_bytes()


class Run:
    def __init__(self, status, out, err, seconds, peak_rss):
        self.status, self.out, self.err = status, out, err
        self.seconds, self.peak_rss = seconds, peak_rss


def run(brelo: pathlib.Path, args: list, cwd: pathlib.Path, sanitized: bool) -> Run:
    env = dict(os.environ)
    env.pop("BRELO_LOG", None)
    # A sanitizer report must not pass for our own failure status 1.
    env["ASAN_OPTIONS"] = "exitcode=86:detect_leaks=1:max_allocation_size_mb=2048:allocator_may_return_null=0"
    env["UBSAN_OPTIONS"] = "exitcode=87:print_stacktrace=1"

    def limit():
        # The address sanitizer needs far more address space than it uses, so its runs are
        # judged by their peak resident set instead.
        if not sanitized:
            resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))

    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.monotonic()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([str(brelo)] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err, preexec_fn=limit)
        try:
            proc.wait(timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        seconds = time.monotonic() - start
        # The largest peak of any child so far: when it grew, it grew in this run.
        after = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        out.seek(0)
        err.seek(0)
        return Run(proc.returncode, out.read(), err.read(), seconds, after * 1024 if after > before else 0)


def arguments():
    """BRELO and CORPUS from the command line, whether brelo is a sanitized build, and the corpus
    files that must and may fail; None (after saying so) when the corpus is absent."""
    brelo = pathlib.Path(sys.argv[1]).resolve()
    corpus = pathlib.Path(sys.argv[2]).resolve()
    if not corpus.is_dir():
        print(f"skipped: no corpus at {corpus}")
        return None
    return (brelo, corpus, is_sanitized(brelo)) + negative_in_sources(corpus)


def main() -> int:
    args = arguments()
    if args is None:
        return 77
    brelo, corpus, sanitized, must_fail, may_fail = args
    problems = []
    well_formed = []
    count = 0

    def check(what: str, r: Run, ok: bool, detail: str) -> None:
        if r.status < 0 or r.status in (86, 87) or r.seconds >= TIMEOUT_SECONDS:
            ok, detail = False, f"crashed or hung (status {r.status}, {r.seconds:.0f} s)"
        if r.peak_rss > MEMORY_LIMIT:
            ok, detail = False, f"peak resident set {r.peak_rss >> 20} MiB"
        if not ok:
            problems.append(f"{what}: {detail}\n  stdout: {r.out[:300]!r}\n  stderr: {r.err[:600]!r}")

    with tempfile.TemporaryDirectory(prefix="brelo-corpus-") as scratch:
        scratch = pathlib.Path(scratch)
        for kind, suffixes in KINDS.items():
            folder = corpus / kind
            if not folder.is_dir():
                continue
            for path in sorted(folder.iterdir()):
                if path.suffix.lower() not in suffixes:
                    continue
                count += 1
                rel = f"{kind}/{path.name}"
                fails = (rel in MALFORMED or path.name in must_fail) and rel not in MUST_LOAD
                either = path.name in may_fail and rel not in MUST_LOAD
                shown = str(path).encode()

                v = run(brelo, ["validate", str(path)], scratch, sanitized)
                i = run(brelo, ["inspect", str(path)], scratch, sanitized)
                v_loaded = v.status == 0 and v.out == shown + b": OK\n" and v.err == b""
                v_refused = (v.status == 1 and v.out == b"" and v.err.startswith(shown + b": ")
                             and v.err.count(b"\n") == 1 and v.err.endswith(b"\n"))
                i_loaded = i.status == 0 and i.out.startswith(b"File:        " + shown + b"\n") and i.err == b""
                i_refused = (i.status == 1 and i.out == b"" and i.err.startswith(b"error: ")
                             and i.err.count(b"\n") == 1 and i.err.endswith(b"\n"))
                if either:
                    check(f"validate {rel}", v, v_loaded or v_refused, "neither loaded nor refused cleanly")
                    check(f"inspect {rel}", i, i_loaded or i_refused, "neither loaded nor refused cleanly")
                elif fails:
                    check(f"validate {rel}", v, v_refused, "expected one failure line and status 1")
                    check(f"inspect {rel}", i, i_refused, "expected one \"error: \" line and status 1")
                else:
                    check(f"validate {rel}", v, v_loaded, "expected \"{path}: OK\" and status 0")
                    check(f"inspect {rel}", i, i_loaded, "expected a report and status 0")
                if not fails and not either:
                    well_formed.append(path)

        # Every well-formed file once more, embedded in a workspace and parsed from memory.
        if well_formed:
            bwk = scratch / "corpus.bwk"
            c = run(brelo, ["convert"] + [str(p) for p in well_formed] + ["--out", str(bwk)], scratch, sanitized)
            check("convert of the well-formed files", c, c.status == 0 and c.err == b"", "expected status 0")
            if c.status == 0:
                w = run(brelo, ["inspect", str(bwk)], scratch, sanitized)
                totals = f"Parsed totals across {len(well_formed)} document(s):\n".encode()
                check("inspect of their workspace", w, w.status == 0 and w.err == b"" and totals in w.out,
                      "expected the parsed totals of every document")

    if count == 0:
        print(f"skipped: no LandXML, GeoJSON or IFC files in {corpus}")
        return 77
    for p in problems:
        print(p)
    print(f"{count} files, {len(well_formed)} well-formed, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
