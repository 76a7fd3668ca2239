#!/usr/bin/env python3
"""Whole-process benchmark of the built readers, side by side with reference programs.

  bench/process_rows.py BUILD-DIR [--runs N] [--inputs DIR] [--only ROW,...]

BUILD-DIR is a release build with the benchmarks (build/bench: `make bench` makes it), holding
src/app/brelo and the reference programs of bench/reference. The inputs are generated once
into DIR (default: $TMPDIR/brelo-bench-inputs) and kept for later runs:

  tin.xml        a TIN of 1,000,000 points and 2,000,000 faces (about 114 MB)
  cgpoints.xml   200,000 CgPoints with id, name, code and desc attributes (about 17.6 MB)
  features.json  a FeatureCollection of points, lines and polygons with properties (about 100 MB)
  tin.bwk        a workspace holding tin.xml (made with brelo convert)
  tanks.ifc      2,000 tanks of curved advanced faces (bench/ifc_model_writer OUT advanced; 10.7 MB)
  spheres.ifc    2,450 spheres of radius 1 m, two hemispheres each (ifc_model_writer OUT spheres; 2.1 MB)

Each row runs brelo and its reference one after the other, N times over (interleaved, so that
a change in the machine's load touches both), and reports the best wall time of each as MB/s of
input and the peak resident memory of each in MiB. The FeatureCollection is measured against
two DOM parsers: rapidjson (row geojson) and simdjson (row geojson-simdjson). The IFC rows
(ifc-tanks, ifc-spheres) are measured against web-ifc 0.0.78 under Node, which
scripts/install-deps --bench puts in build/web-ifc (bench/reference/web_ifc_triangles.mjs opens
the model and counts the triangles of every mesh); they report CPU seconds (user + system, the
least of the runs) besides, and the ratio of those.
"""
import argparse
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


def write_tin(path: pathlib.Path) -> None:
    points = 1_000_000
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<LandXML xmlns="http://www.landxml.org/schema/LandXML-1.2" version="1.2">\n'
                '  <Units><Metric linearUnit="meter" areaUnit="squareMeter" volumeUnit="cubicMeter"/></Units>\n'
                '  <Surfaces>\n    <Surface name="Terrain">\n      <Definition surfType="TIN">\n'
                '        <Pnts>\n')
        side = 1000
        lines = []
        for r in range(side):
            for c in range(side):
                pid = r * side + c + 1
                lines.append(f'    <P id="{pid}">{6780000.0 + r * 1.25 + (c % 7) * 0.001:.3f} '
                             f'{21530000.0 + c * 1.25 + (r % 5) * 0.001:.3f} '
                             f'{15.0 + ((r * 31 + c * 17) % 1000) * 0.013:.3f}</P>\n')
            if len(lines) > 50_000:
                f.write("".join(lines))
                lines.clear()
        f.write("".join(lines))
        lines.clear()
        f.write("        </Pnts>\n        <Faces>\n")
        for n in range(1, 2 * points + 1):
            a = n % points + 1
            lines.append(f"  <F>{a} {a % points + 1} {(a + side - 1) % points + 1}</F>\n")
            if len(lines) > 50_000:
                f.write("".join(lines))
                lines.clear()
        f.write("".join(lines))
        f.write("        </Faces>\n      </Definition>\n    </Surface>\n  </Surfaces>\n</LandXML>\n")


def write_cgpoints(path: pathlib.Path) -> None:
    codes = ["TREE", "MH", "LP", "FH", "BM", "SIGN", "KERB", "WALL"]
    descs = ["oak", "cover", "lamp", "hydrant", "mark", "sign", "kerb", "wall"]
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<LandXML xmlns="http://www.landxml.org/schema/LandXML-1.2" version="1.2">\n'
                '  <CgPoints name="Survey 2024">\n')
        lines = []
        for i in range(1, 200_001):
            k = i % len(codes)
            lines.append(f'<CgPoint id="{i}" name="P{i}" code="{codes[k]}" desc="{descs[k]}">'
                         f'{1000.0 + (i % 997) * 0.731:.3f} {2000.0 + (i % 7919) * 0.129:.3f} '
                         f'{15.0 + (i % 97) * 0.01:.3f}</CgPoint>\n')
        f.write("".join(lines))
        f.write("  </CgPoints>\n</LandXML>\n")


def write_features(path: pathlib.Path) -> None:
    rng = random.Random(30)

    def pos() -> str:
        # Full precision, as most writers give coordinates.
        return f"[{rng.uniform(5.0, 15.0)!r},{rng.uniform(45.0, 55.0)!r}]"

    def props(i: int) -> str:
        return (f'{{"name":"feature {i}","kind":"{("road", "river", "plot", "well")[i % 4]}",'
                f'"height":{rng.uniform(0, 80):.2f},"lanes":{i % 5},"open":{"true" if i % 2 else "false"}}}')

    target = 100 * 1000 * 1000
    with open(path, "w") as f:
        f.write('{"type":"FeatureCollection","features":[\n')
        written = 0
        i = 0
        chunk = []
        while written < target:
            kind = i % 3
            if kind == 0:
                geometry = f'{{"type":"Point","coordinates":{pos()}}}'
            elif kind == 1:
                geometry = '{"type":"LineString","coordinates":[' + ",".join(pos() for _ in range(20)) + "]}"
            else:
                ring = [pos() for _ in range(30)]
                ring.append(ring[0])
                geometry = '{"type":"Polygon","coordinates":[[' + ",".join(ring) + "]]}"
            line = ("," if i else "") + f'{{"type":"Feature","id":{i},"geometry":{geometry},"properties":{props(i)}}}\n'
            chunk.append(line)
            written += len(line)
            i += 1
            if len(chunk) > 10_000:
                f.write("".join(chunk))
                chunk.clear()
        f.write("".join(chunk))
        f.write("]}\n")


# The inputs each row reads: only those of the rows chosen are generated.
NEEDS = {"tin": {"tin.xml"}, "cgpoints": {"cgpoints.xml"}, "geojson": {"features.json"},
         "geojson-simdjson": {"features.json"}, "workspace": {"tin.xml", "tin.bwk"}, "convert": {"tin.xml"},
         "ifc-tanks": {"tanks.ifc"}, "ifc-spheres": {"spheres.ifc"}}


def ensure_inputs(directory: pathlib.Path, brelo: pathlib.Path, wanted: set) -> None:
    directory.mkdir(parents=True, exist_ok=True)
    for name, writer in (("tin.xml", write_tin), ("cgpoints.xml", write_cgpoints), ("features.json", write_features)):
        target = directory / name
        if name in wanted and not target.exists():
            print(f"generating {target} ...", flush=True)
            partial = target.with_suffix(".partial")
            writer(partial)
            partial.rename(target)
    for name, kind in (("tanks.ifc", ["advanced"]), ("spheres.ifc", ["spheres"])):
        target = directory / name
        if name in wanted and not target.exists():
            subprocess.run([str(brelo.parents[2] / "bench/ifc_model_writer"), str(target), *kind], check=True,
                           stdout=subprocess.DEVNULL)
    bwk = directory / "tin.bwk"
    if "tin.bwk" in wanted and not bwk.exists():
        subprocess.run([str(brelo), "convert", str(directory / "tin.xml"), "-o", str(bwk)], check=True,
                       stdout=subprocess.DEVNULL)


def size_of(path: pathlib.Path) -> int:
    """A file's size; 0 while it is not there (an input of a row not chosen)."""
    return path.stat().st_size if path.exists() else 0


def run(cmd, cwd: pathlib.Path) -> tuple:
    """Wall seconds, peak resident MiB and CPU seconds (user + system) of one run of `cmd` (a
    shell line when a string). GNU time starts it, so that the peak is the program's own, not
    that of this script's forked copy before the program replaced it."""
    if isinstance(cmd, str):
        cmd = ["sh", "-c", cmd]
    report = cwd / "time.txt"
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", str(report), *cmd], cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"failed: {cmd}\n{proc.stderr.decode(errors='replace')}")
    peak, user, system = report.read_text().split()[-3:]
    return seconds, int(peak) / 1024, float(user) + float(system)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--inputs", default=str(pathlib.Path(tempfile.gettempdir()) / "brelo-bench-inputs"))
    parser.add_argument("--only", default="")
    args = parser.parse_args()

    build = pathlib.Path(args.build).resolve()
    brelo = build / "src/app/brelo"
    ref = build / "bench"
    inputs = pathlib.Path(args.inputs).resolve()
    only = [r for r in NEEDS if not args.only or r in args.only.split(",")]
    ensure_inputs(inputs, brelo, set().union(*(NEEDS[r] for r in only)))
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="brelo-bench-process-"))

    tin = inputs / "tin.xml"

    node = ["env", f"WEB_IFC_DIR={pathlib.Path(__file__).resolve().parents[1] / 'build/web-ifc'}", "node",
            str(pathlib.Path(__file__).resolve().parent / "reference/web_ifc_triangles.mjs")]
    rows = {
        "tin": ("inspect of the TIN", size_of(tin),
                [str(brelo), "inspect", str(tin)], [str(ref / "reference_expat_tags"), str(tin)], "expat tag count"),
        "cgpoints": ("inspect of the CgPoints file", size_of(inputs / "cgpoints.xml"),
                     [str(brelo), "inspect", str(inputs / "cgpoints.xml")],
                     [str(ref / "reference_expat_cgpoints"), str(inputs / "cgpoints.xml")], "expat + from_chars arrays"),
        "geojson": ("inspect of the FeatureCollection", size_of(inputs / "features.json"),
                    [str(brelo), "inspect", str(inputs / "features.json")],
                    [str(ref / "reference_rapidjson_dom"), str(inputs / "features.json")], "rapidjson DOM"),
        "geojson-simdjson": ("inspect of the FeatureCollection", size_of(inputs / "features.json"),
                             [str(brelo), "inspect", str(inputs / "features.json")],
                             [str(ref / "reference_simdjson_dom"), str(inputs / "features.json")], "simdjson DOM"),
        "workspace": ("inspect of the workspace holding the TIN", size_of(tin),
                      [str(brelo), "inspect", str(inputs / "tin.bwk")],
                      [str(brelo), "inspect", str(tin)], "inspect of the plain TIN"),
        "convert": ("convert of the TIN at level 6", size_of(tin),
                    [str(brelo), "convert", str(tin), "-o", str(scratch / "out.bwk"), "--force"],
                    f"zstd -6 --single-thread -q -f {tin} -o {scratch / 'out.zst'} && sync", "zstd -6 && sync"),
        "ifc-tanks": ("inspect of 2,000 tanks of curved advanced faces", size_of(inputs / "tanks.ifc"),
                      [str(brelo), "inspect", str(inputs / "tanks.ifc")], [*node, str(inputs / "tanks.ifc")],
                      "web-ifc 0.0.78"),
        "ifc-spheres": ("inspect of 2,450 spheres of two hemispheres", size_of(inputs / "spheres.ifc"),
                        [str(brelo), "inspect", str(inputs / "spheres.ifc")], [*node, str(inputs / "spheres.ifc")],
                        "web-ifc 0.0.78"),
    }
    chosen = [r for r in rows if not args.only or r in args.only.split(",")]
    print(f"load before: {os.getloadavg()}", flush=True)
    best = {r: [float("inf"), 0.0, float("inf"), 0.0] for r in chosen}
    cpu = {r: [float("inf"), float("inf")] for r in chosen}
    for _ in range(args.runs):
        for r in chosen:
            _, _, mine, theirs, _ = rows[r]
            for k, cmd in ((0, mine), (2, theirs)):
                seconds, mib, cpu_seconds = run(cmd, scratch)
                best[r][k] = min(best[r][k], seconds)
                best[r][k + 1] = max(best[r][k + 1], mib)
                cpu[r][k // 2] = min(cpu[r][k // 2], cpu_seconds)
    print(f"load after: {os.getloadavg()}  (best of {args.runs} interleaved runs)")
    for r in chosen:
        title, size, _, _, ref_name = rows[r]
        t, m, rt, rm = best[r]
        print(f"{title}: brelo {size / t / 1e6:7.1f} MB/s {t:7.3f} s {m:7.1f} MiB | {ref_name} "
              f"{size / rt / 1e6:7.1f} MB/s {rt:7.3f} s {rm:7.1f} MiB | time ratio {t / rt:.3f}")
        if r.startswith("ifc-"):
            mc, rc = cpu[r]
            print(f"  CPU: brelo {mc:7.3f} s | {ref_name} {rc:7.3f} s | CPU ratio {mc / rc:.3f}")
    for leftover in scratch.iterdir():
        leftover.unlink()
    scratch.rmdir()
    return 0


if __name__ == "__main__":
    sys.exit(main())
