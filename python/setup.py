"""Builds the package; ztreader/_bindings.py is generated from the ztReader
source tree (the parent of this folder, or $ZTREADER_SOURCE_DIR)."""

import os
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import generate_bindings  # noqa: E402

SOURCE_DIR = Path(os.environ.get("ZTREADER_SOURCE_DIR") or HERE.parent)


def project_version() -> str:
    return generate_bindings.read_project_version((SOURCE_DIR / generate_bindings.CMAKE_PROJECT).read_text())


class BuildWithBindings(build_py):
    def run(self) -> None:
        super().run()
        try:
            text = generate_bindings.generate(SOURCE_DIR)
        except generate_bindings.GenerationError as error:
            raise SystemExit(f"ztreader: {error}") from error
        generate_bindings.write_if_changed(Path(self.build_lib) / "ztreader" / "_bindings.py", text)


setup(version=project_version(), cmdclass={"build_py": BuildWithBindings})
