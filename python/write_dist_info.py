#!/usr/bin/env python3
"""Writes the .dist-info folder of the staged package ztreader, as a wheel
install leaves it, so that importlib.metadata knows the installed package:
METADATA (from pyproject.toml and the project version), WHEEL, top_level.txt
and RECORD (every file of the package with its hash).

    write_dist_info.py PYPROJECT STAGE VERSION

STAGE holds the package folder ztreader/; the folder
ztreader-VERSION.dist-info/ is written beside it."""

import base64
import hashlib
import shutil
import sys
import tomllib
from pathlib import Path


def metadata(project: dict, version: str) -> str:
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {version}",
        f"Summary: {project['description']}",
        f"License: {project['license']['text']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    lines += [f"Classifier: {classifier}" for classifier in project.get("classifiers", [])]
    return "\n".join(lines) + "\n"


def record_line(stage: Path, path: Path) -> str:
    data = path.read_bytes()
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path.relative_to(stage).as_posix()},sha256={digest},{len(data)}"


def main(pyproject: Path, stage: Path, version: str) -> None:
    project = tomllib.loads(pyproject.read_text())["project"]
    dist_info = stage / f"{project['name']}-{version}.dist-info"
    shutil.rmtree(dist_info, ignore_errors=True)
    dist_info.mkdir()
    (dist_info / "METADATA").write_text(metadata(project, version))
    (dist_info / "WHEEL").write_text(
        "Wheel-Version: 1.0\nGenerator: ztreader write_dist_info.py\nRoot-Is-Purelib: true\nTag: py3-none-any\n")
    (dist_info / "top_level.txt").write_text("ztreader\n")
    files = sorted(p for p in (stage / "ztreader").rglob("*")
                   if p.is_file() and "__pycache__" not in p.parts)
    files += sorted(p for p in dist_info.iterdir())
    lines = [record_line(stage, path) for path in files]
    lines.append(f"{dist_info.name}/RECORD,,")
    (dist_info / "RECORD").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: write_dist_info.py PYPROJECT STAGE VERSION")
    main(Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3])
