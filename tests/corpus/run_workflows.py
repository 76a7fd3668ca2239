#!/usr/bin/env python3
"""The workflows of a user at the scale of the shared corpus of real files: every LandXML, GeoJSON,
IFC and IFCX file of it in one workspace, and the files of each kind in one workspace each.

  run_workflows.py BRELO CORPUS

For each workspace: `convert` of its files, `validate` and `inspect` of the workspace (inspect ends
with the parsed totals when every source is one the reader takes), `transform` of several of its
documents, `extract`, `pack` of the extracted folder and `extract` again. Every source extracted
must be byte for byte the file it came from; the manifest after the transforms must be the one
`convert` wrote with the placements changed and nothing else, and `pack` must keep it. No run may
crash, take longer than the timeout or use more than 2 GiB. Exits 77 (skipped) when the corpus
is absent.
"""
import json
import pathlib
import shutil
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from run_corpus import KINDS, MALFORMED, MEMORY_LIMIT, TIMEOUT_SECONDS, arguments, run  # noqa: E402

# Placements given to three documents of each workspace (the first, one in the middle, the
# last), each value exact in binary so that the manifest holds it as given.
TRANSFORMS = [
    (["--yaw", "1.5"], {"manual_yaw_deg": 1.5}),
    (["--scale", "2", "--offset-up", "-3.25"], {"manual_scale": 2.0, "manual_offset_up": -3.25}),
    (["--offset-n", "10.5", "--offset-e", "-20.125"], {"manual_offset_n": 10.5, "manual_offset_e": -20.125}),
]


def main() -> int:
    args = arguments()
    if args is None:
        return 77
    brelo, corpus, sanitized, must_fail, may_fail = args

    by_kind = {}
    for kind, suffixes in KINDS.items():
        folder = corpus / kind
        if folder.is_dir():
            files = [p for p in sorted(folder.iterdir()) if p.suffix.lower() in suffixes]
            if files:
                by_kind[kind] = files
    if not by_kind:
        print(f"skipped: no LandXML, GeoJSON or IFC files in {corpus}")
        return 77

    def parses(path: pathlib.Path):
        """True when the reader takes the file, False when it refuses it, None when either is right."""
        rel = f"{path.parent.name}/{path.name}"
        if path.name in may_fail:
            return None
        return not (rel in MALFORMED or path.name in must_fail)

    problems = []
    spent = {}  # seconds by command, for the closing line

    def check(what: str, r, ok: bool, detail: str = "unexpected outcome") -> bool:
        command = what.split()[0]
        spent[command] = spent.get(command, 0.0) + r.seconds
        if r.status < 0 or r.status in (86, 87) or r.seconds >= TIMEOUT_SECONDS:
            ok, detail = False, f"crashed or hung (status {r.status}, {r.seconds:.0f} s)"
        if r.peak_rss > MEMORY_LIMIT:
            ok, detail = False, f"peak resident set {r.peak_rss >> 20} MiB"
        if not ok:
            problems.append(f"{what}: {detail}\n  stdout: {r.out[-600:]!r}\n  stderr: {r.err[:600]!r}")
        return ok

    def same_sources(what: str, folder: pathlib.Path, manifest: dict, files: list) -> None:
        docs = manifest.get("documents", [])
        if len(docs) != len(files):
            problems.append(f"{what}: {len(docs)} documents, expected {len(files)}")
            return
        listed = {"manifest.json"}
        for doc, original in zip(docs, files):
            name = doc.get("source_filename", "")
            listed.add(name)
            extracted = folder / name
            if not extracted.is_file() or extracted.read_bytes() != original.read_bytes():
                problems.append(f"{what}: {name} is not the bytes of {original}")
        present = {str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file()}
        if present != listed:
            problems.append(f"{what}: files {sorted(present ^ listed)} beyond or missing from the manifest")

    def manifest_of(folder: pathlib.Path) -> dict:
        try:
            return json.loads((folder / "manifest.json").read_text(encoding="utf-8"))
        except (OSError, ValueError) as e:
            problems.append(f"{folder.name}/manifest.json: {e}")
            return {}

    with tempfile.TemporaryDirectory(prefix="brelo-workflows-") as scratch:
        scratch = pathlib.Path(scratch)
        workspaces = [("all", [p for files in by_kind.values() for p in files])] + list(by_kind.items())
        for name, files in workspaces:
            bwk = scratch / f"{name}.bwk"
            r = run(brelo, ["convert"] + [str(p) for p in files] + ["--out", str(bwk)], scratch, sanitized)
            added = r.out.count(b"\n  + [")
            if not check(f"convert {name}", r, r.status == 0 and r.err == b"" and added == len(files),
                         f"expected status 0 and {len(files)} sources added, saw {added}"):
                continue

            r = run(brelo, ["validate", str(bwk)], scratch, sanitized)
            check(f"validate {name}", r, r.status == 0 and r.out == f"{bwk}: OK\n".encode() and r.err == b"")

            r = run(brelo, ["inspect", str(bwk)], scratch, sanitized)
            verdicts = [parses(p) for p in files]
            totals = f"Parsed totals across {len(files)} document(s):\n".encode()
            summary = f"Documents:   {len(files)} (".encode()
            every = all(v is True for v in verdicts)
            if every:
                ok = r.status == 0 and r.err == b"" and summary in r.out and totals in r.out
            else:
                # A source the reader refuses leaves the totals out; one that may go either way, either.
                ok = r.status == 0 and summary in r.out and (False not in verdicts or totals not in r.out)
            check(f"inspect {name}", r, ok, "expected the summary, and the parsed totals where every source parses")

            original = scratch / f"{name}-0"
            r = run(brelo, ["extract", str(bwk), "--out", str(original)], scratch, sanitized)
            if not check(f"extract {name}", r, r.status == 0 and r.err == b""):
                continue
            expected = manifest_of(original)
            same_sources(f"extract {name}", original, expected, files)
            for doc, path in zip(expected.get("documents", []), files):
                if doc.get("original_path") != str(path):
                    problems.append(f"extract {name}: document {doc.get('id')} came from {doc.get('original_path')!r}, not {str(path)!r}")

            # Transforms one after another, the first to a new file and the rest in place.
            moved = scratch / f"{name}-moved.bwk"
            ids = sorted({0, len(files) // 2, len(files) - 1})
            for n, (doc_id, (args, fields)) in enumerate(zip(ids, TRANSFORMS)):
                target = [str(bwk), "--out", str(moved)] if n == 0 else [str(moved)]
                r = run(brelo, ["transform"] + target + ["--id", str(doc_id)] + args, scratch, sanitized)
                check(f"transform {name} --id {doc_id}", r, r.status == 0 and r.err == b"" and
                      f"Transformed doc {doc_id} (".encode() in r.out)
                for doc in expected.get("documents", []):
                    if doc.get("id") == doc_id:
                        doc.update(fields)

            moved_out = scratch / f"{name}-1"
            r = run(brelo, ["extract", str(moved), "--out", str(moved_out)], scratch, sanitized)
            if not check(f"extract {name} after transform", r, r.status == 0 and r.err == b""):
                continue
            manifest = manifest_of(moved_out)
            if manifest != expected:
                problems.append(f"transform {name}: the manifest is not the converted one with the new placements")
            same_sources(f"extract {name} after transform", moved_out, manifest, files)
            shutil.rmtree(original)

            packed = scratch / f"{name}-packed.bwk"
            r = run(brelo, ["pack", str(moved_out), "--out", str(packed)], scratch, sanitized)
            if not check(f"pack {name}", r, r.status == 0 and r.err == b""):
                continue
            again = scratch / f"{name}-2"
            r = run(brelo, ["extract", str(packed), "--out", str(again)], scratch, sanitized)
            if not check(f"extract {name} after pack", r, r.status == 0 and r.err == b""):
                continue
            if manifest_of(again) != expected:
                problems.append(f"pack {name}: the manifest changed")
            same_sources(f"extract {name} after pack", again, expected, files)
            for leftover in (moved_out, again):
                shutil.rmtree(leftover)
            for leftover in (bwk, moved, packed):
                leftover.unlink()

    for p in problems:
        print(p)
    print("seconds: " + ", ".join(f"{c} {t:.1f}" for c, t in spent.items()))
    print(f"{len(workspaces)} workspaces of {sum(len(f) for f in by_kind.values())} files, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
