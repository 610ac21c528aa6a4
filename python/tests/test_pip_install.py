"""`pip install --no-build-isolation ./python` from a copy of the source tree,
offline: the build generates the signature table from the tree's own export
list and header."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

# What the package's build reads of the tree, besides python/ itself.
TREE_FILES = ["CMakeLists.txt", "include/ztReader.h", "src/api/exports.list", "src/common/result_codes.h"]

CHECK_INSTALLED = """
import importlib.metadata, pathlib, ztreader
from ztreader import _bindings
package = pathlib.Path(ztreader.__file__).parent
print(package.parent, len(_bindings.SIGNATURES), (package / "py.typed").is_file(), ztreader.to_hex(b"\\x5a"),
      importlib.metadata.version("ztreader") == ztreader.__version__ == _bindings.VERSION)
"""


def copy_tree(source_dir: Path, target: Path) -> None:
    shutil.copytree(source_dir / "python", target / "python",
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "_bindings.py"))
    for name in TREE_FILES:
        (target / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(source_dir / name, target / name)


def pip_install(tree: Path, site: Path) -> subprocess.CompletedProcess:
    env = {key: value for key, value in os.environ.items() if key != "ZTREADER_SOURCE_DIR"}
    return subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                           "--no-deps", "--target", str(site), "./python"],
                          cwd=tree, env=env, capture_output=True, text=True, timeout=240)


def test_pip_installs_the_package_with_every_export(tmp_path, source_dir):
    tree, site = tmp_path / "tree", tmp_path / "site"
    copy_tree(source_dir, tree)
    done = pip_install(tree, site)
    assert done.returncode == 0, done.stdout + done.stderr
    env = dict(os.environ, PYTHONPATH=str(site))
    checked = subprocess.run([sys.executable, "-c", CHECK_INSTALLED], cwd=tmp_path, env=env,
                             capture_output=True, text=True, timeout=60)
    assert checked.returncode == 0, checked.stderr
    exports = [line for line in (tree / "src/api/exports.list").read_text().splitlines()
               if line.strip() and not line.startswith("#")]
    assert checked.stdout.split() == [str(site), str(len(exports)), "True", "5A", "True"]


def test_the_readme_virtual_environment_installs_the_package(tmp_path, source_dir):
    # As the README has it: a virtual environment that sees the system's
    # packages (Debian's python3-wheel: the environment's own setuptools 66
    # builds wheels through it), offline.
    tree, env = tmp_path / "tree", tmp_path / "env"
    copy_tree(source_dir, tree)
    python = os.environ.get("ZT_PYTHON3") or sys.executable
    made = subprocess.run([python, "-m", "venv", "--system-site-packages", str(env)], capture_output=True, text=True,
                          timeout=120)
    assert made.returncode == 0, made.stderr
    clean = {key: value for key, value in os.environ.items() if key not in ("ZTREADER_SOURCE_DIR", "PYTHONPATH")}
    done = subprocess.run([str(env / "bin/pip"), "install", "--no-build-isolation", "--no-index", "./python"],
                          cwd=tree, env=clean, capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stdout + done.stderr
    checked = subprocess.run([str(env / "bin/python"), "-c", CHECK_INSTALLED], cwd=tmp_path, env=clean,
                             capture_output=True, text=True, timeout=60)
    assert checked.returncode == 0, checked.stderr
    assert checked.stdout.split()[0].startswith(str(env)) and checked.stdout.split()[-1] == "True"


def test_the_build_fails_on_an_export_without_a_declaration(tmp_path, source_dir):
    tree = tmp_path / "tree"
    copy_tree(source_dir, tree)
    with (tree / "src/api/exports.list").open("a") as export_list:
        export_list.write("ztNotDeclared\n")
    done = pip_install(tree, tmp_path / "site")
    assert done.returncode != 0
    assert "no declaration for the exports ztNotDeclared" in done.stdout + done.stderr
