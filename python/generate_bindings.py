"""Writes ztreader/_bindings.py from the library's own sources.

The ctypes layer takes every signature from here, so the package has no
second list of the exports. What the library's sources say is read by
library_sources.py, which the C# and Java bindings read too: the names (with
their alias targets) come from src/api/exports.list, each name's return and
argument types from its declaration in include/ztReader.h, the output sizes
from the header's ZT_*_SIZE macros and the result codes from
src/common/result_codes.h.

Run by setup.py when the package is built and by python/CMakeLists.txt:
    python3 generate_bindings.py SOURCE_DIR OUTPUT_FILE
It fails, naming the export, when a name of the list has no declaration.
"""

from __future__ import annotations

import sys
from pathlib import Path

from library_sources import (CMAKE_PROJECT, GenerationError, LibrarySources, read_project_version, read_sources,
                             run_generator, write_if_changed)

__all__ = ["CMAKE_PROJECT", "GenerationError", "generate", "read_project_version", "render", "write_if_changed"]


def render(sources: LibrarySources) -> str:
    lines = [
        '"""Made by generate_bindings.py from exports.list, ztReader.h and result_codes.h; do not edit."""',
        "",
        "from typing import Dict, Optional, Tuple",
        "",
        f"VERSION = {sources.version!r}",
        "",
        "# name: (result type, ((type, parameter), ...) or None for any arguments)",
        "SIGNATURES: Dict[str, Tuple[str, Optional[Tuple[Tuple[str, str], ...]]]] = {",
    ]
    lines += [f"    {name!r}: {tuple(sources.signatures[name])!r}," for name, _ in sources.entries]
    lines += ["}", "", "# alias: the function it is a second name of", "ALIASES: Dict[str, str] = {"]
    lines += [f"    {name!r}: {target!r}," for name, target in sources.entries if target]
    lines += ["}", "", "# ZT_<NAME>_SIZE of the header", "SIZES: Dict[str, int] = {"]
    lines += [f"    {name!r}: {value}," for name, value in sources.sizes.items()]
    lines += ["}", "", "RESULT_CODES: Dict[str, int] = {"]
    lines += [f"    {code.name!r}: {code.value}," for code in sources.codes]
    lines += ["}", "", "# code: (ZT_ macro of the header, its English description)",
              "RESULT_NAMES: Dict[int, Tuple[str, str]] = {"]
    lines += [f"    {code.value}: ({code.macro!r}, {code.description!r})," for code in sources.codes]
    lines += ["}", ""]
    return "\n".join(lines)


def generate(source_dir: Path) -> str:
    return render(read_sources(source_dir))


if __name__ == "__main__":
    sys.exit(run_generator(sys.argv, render))
