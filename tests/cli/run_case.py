#!/usr/bin/env python3
"""Runs one black-box case against the built brelo and compares its output exactly.

A case is a folder holding:
  cmd     a bash script, run in a fresh scratch folder with `brelo` on PATH and
          $FIXTURES naming tests/cli/fixtures (copy what the case needs from there);
  stdout  the exact expected standard output (absent: empty);
  stderr  the exact expected standard error (absent: empty);
  status  the expected exit status of the script (absent: 0);
  check   optional bash script run afterwards in the same folder; it must exit 0.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile


def read(path: pathlib.Path) -> bytes:
    return path.read_bytes() if path.exists() else b""


def show(name: str, expected: bytes, actual: bytes) -> None:
    import difflib
    sys.stdout.write(f"--- {name} differs\n")
    diff = difflib.unified_diff(
        expected.decode("utf-8", "replace").splitlines(keepends=True),
        actual.decode("utf-8", "replace").splitlines(keepends=True),
        "expected", "actual")
    sys.stdout.writelines(diff)
    sys.stdout.write("\n")


def main() -> int:
    brelo, case, fixtures = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="brelo-cli-"))
    env = dict(os.environ)
    env["PATH"] = f"{brelo.parent}{os.pathsep}{env.get('PATH', '')}"
    env["FIXTURES"] = str(fixtures)
    env["CASE"] = str(case)
    env.pop("BRELO_LOG", None)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
    try:
        # A guard against a hung case, not a speed test: the longest cases take about a minute
        # alone and several times that on a loaded machine.
        run = subprocess.run(["bash", str(case / "cmd")], cwd=scratch, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        ok = True
        want_status = int(read(case / "status").decode().strip() or "0")
        if run.returncode != want_status:
            print(f"--- status: expected {want_status}, got {run.returncode}")
            ok = False
        for name, actual in (("stdout", run.stdout), ("stderr", run.stderr)):
            expected = read(case / name)
            if expected != actual:
                show(name, expected, actual)
                ok = False
        if (case / "check").exists():
            chk = subprocess.run(["bash", str(case / "check")], cwd=scratch, env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            if chk.returncode != 0:
                print("--- check failed:")
                sys.stdout.write(chk.stdout.decode("utf-8", "replace"))
                sys.stdout.write(chk.stderr.decode("utf-8", "replace"))
                ok = False
        return 0 if ok else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
