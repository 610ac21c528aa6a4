"""Writes ztreader/_bindings.py from the library's own sources.

The ctypes layer takes every signature from here, so the package has no
second list of the exports: the names (with their alias targets) come from
src/api/exports.list, each name's return and argument types from its
declaration in include/ztReader.h, the output sizes from the header's
ZT_*_SIZE macros and the result codes from src/common/result_codes.h.

Run by setup.py when the package is built and by python/CMakeLists.txt:
    python3 generate_bindings.py SOURCE_DIR OUTPUT_FILE
It fails, naming the export, when a name of the list has no declaration.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path
from typing import Dict, List, NamedTuple, Optional, Tuple

EXPORT_LIST = Path("src/api/exports.list")
HEADER = Path("include/ztReader.h")
RESULT_CODES = Path("src/common/result_codes.h")
CMAKE_PROJECT = Path("CMakeLists.txt")

# Parameters that stand for "any arguments": the unsupported legacy names.
ANY_ARGUMENTS = "ZT_ANY_ARGUMENTS"


class GenerationError(Exception):
    pass


class Declaration(NamedTuple):
    result: str
    # None: the function takes any arguments (no checking by ctypes).
    parameters: Optional[Tuple[Tuple[str, str], ...]]


def read_export_list(text: str) -> List[Tuple[str, Optional[str]]]:
    """(name, alias target or None) for every line of the export list."""
    entries = []
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        match = re.fullmatch(r"([A-Za-z_]\w*)(?:\s*=\s*([A-Za-z_]\w*))?", line)
        if not match:
            raise GenerationError(f"{EXPORT_LIST}:{number}: cannot read '{line}'")
        entries.append((match.group(1), match.group(2)))
    names = [name for name, _ in entries]
    twice = sorted({name for name in names if names.count(name) > 1})
    if twice:
        raise GenerationError(f"{EXPORT_LIST}: names listed twice: {', '.join(twice)}")
    return entries


def strip_comments(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def normalise_type(text: str) -> str:
    """'const  uint8_t *' -> 'const uint8_t*'."""
    return re.sub(r"\s*\*", "*", " ".join(text.split()))


def split_parameter(text: str) -> Tuple[str, str]:
    match = re.fullmatch(r"(.*?[\s*])([A-Za-z_]\w*)", text.strip())
    if not match:
        raise GenerationError(f"{HEADER}: cannot read the parameter '{text.strip()}'")
    return normalise_type(match.group(1)), match.group(2)


def read_declarations(text: str) -> Dict[str, Declaration]:
    code = strip_comments(text)
    # Preprocessor lines hold no declarations.
    code = "\n".join(line for line in code.splitlines() if not line.lstrip().startswith("#"))
    declarations: Dict[str, Declaration] = {}
    for match in re.finditer(r"\bZT_API\s+([^;()]*?)\b([A-Za-z_]\w*)\s*\(([^)]*)\)\s*;", code):
        result, name, parameters = normalise_type(match.group(1)), match.group(2), match.group(3).strip()
        if parameters == ANY_ARGUMENTS:
            declarations[name] = Declaration(result, None)
        elif parameters in ("", "void"):
            declarations[name] = Declaration(result, ())
        else:
            declarations[name] = Declaration(result, tuple(split_parameter(p) for p in parameters.split(",")))
    return declarations


def read_sizes(text: str) -> Dict[str, int]:
    return {m.group(1): int(m.group(2)) for m in re.finditer(r"^\s*#define\s+ZT_(\w+)_SIZE\s+(\d+)\b", text, re.M)}


def read_result_codes(text: str) -> Dict[str, int]:
    codes = {m.group(1): int(m.group(2))
             for m in re.finditer(r"inline\s+constexpr\s+int32_t\s+(\w+)\s*=\s*(-?\d+)\s*;", text)}
    if not codes:
        raise GenerationError(f"{RESULT_CODES}: no result codes found")
    return codes


def read_project_version(text: str) -> str:
    match = re.search(r"project\(\s*ztReader\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise GenerationError(f"{CMAKE_PROJECT}: no project version")
    return match.group(1)


def read_result_names(header: str, codes: Dict[str, int]) -> List[Tuple[int, str, str]]:
    """(code, ZT_ macro, English description) of every result-code macro of the
    header, the description being the comment on its line; a code of the
    library's table without such a macro fails the build."""
    names = []
    for line in header.splitlines():
        if not re.match(r"#define ZT_(RESULT_OK|ERR_\w+) ", line):
            continue
        match = re.fullmatch(r"#define (ZT_\w+) \(?(-?\d+)\)?\s+/\* (.*?) \*/", line)
        if not match:
            raise GenerationError(f"{HEADER}: the result code of this line has no one-line comment: {line}")
        names.append((int(match.group(2)), match.group(1), match.group(3)))
    described = {code for code, _, _ in names}
    missing = [f"{name} ({code})" for name, code in codes.items() if code not in described]
    if missing:
        raise GenerationError(f"{HEADER}: no ZT_ macro with a description for {', '.join(missing)}")
    return names


def render_result_names(names: List[Tuple[int, str, str]]) -> str:
    lines = ["", "# code: (ZT_ macro of the header, its English description)",
             "RESULT_NAMES: Dict[int, Tuple[str, str]] = {"]
    lines += [f"    {code}: ({name!r}, {description!r})," for code, name, description in names]
    lines += ["}", ""]
    return "\n".join(lines)


def resolve_exports(entries, declarations) -> Dict[str, Declaration]:
    """The declaration of every exported name: its own, or its target's.

    A second name may have types of its own (uchar_long writes the same four
    bytes as uchar_float, into an integer)."""
    signatures: Dict[str, Declaration] = {}
    missing = []
    for name, target in entries:
        declaration = declarations.get(name) or (declarations.get(target) if target else None)
        if declaration is None:
            missing.append(name)
        else:
            signatures[name] = declaration
    if missing:
        raise GenerationError(f"{HEADER}: no declaration for the exports {', '.join(missing)}")
    exported = {name for name, _ in entries}
    undeclared = sorted(set(declarations) - exported)
    if undeclared:
        raise GenerationError(f"{HEADER}: declared but not exported: {', '.join(undeclared)}")
    return signatures


def render(version, entries, signatures, sizes, codes) -> str:
    lines = [
        '"""Made by generate_bindings.py from exports.list, ztReader.h and result_codes.h; do not edit."""',
        "",
        "from typing import Dict, Optional, Tuple",
        "",
        f"VERSION = {version!r}",
        "",
        "# name: (result type, ((type, parameter), ...) or None for any arguments)",
        "SIGNATURES: Dict[str, Tuple[str, Optional[Tuple[Tuple[str, str], ...]]]] = {",
    ]
    lines += [f"    {name!r}: {tuple(signatures[name])!r}," for name, _ in entries]
    lines += ["}", "", "# alias: the function it is a second name of", "ALIASES: Dict[str, str] = {"]
    lines += [f"    {name!r}: {target!r}," for name, target in entries if target]
    lines += ["}", "", "# ZT_<NAME>_SIZE of the header", "SIZES: Dict[str, int] = {"]
    lines += [f"    {name!r}: {value}," for name, value in sizes.items()]
    lines += ["}", "", "RESULT_CODES: Dict[str, int] = {"]
    lines += [f"    {name!r}: {value}," for name, value in codes.items()]
    lines += ["}", ""]
    return "\n".join(lines)


def generate(source_dir: Path) -> str:
    def read(path: Path) -> str:
        full = source_dir / path
        if not full.is_file():
            raise GenerationError(f"{full} not found (the package is built from the ztReader source tree; "
                                  "ZTREADER_SOURCE_DIR names it)")
        return full.read_text(encoding="utf-8")

    header = read(HEADER)
    entries = read_export_list(read(EXPORT_LIST))
    signatures = resolve_exports(entries, read_declarations(header))
    codes = read_result_codes(read(RESULT_CODES))
    return render(read_project_version(read(CMAKE_PROJECT)), entries, signatures, read_sizes(header),
                  codes) + render_result_names(read_result_names(header, codes))


def write_if_changed(path: Path, text: str) -> None:
    if path.is_file() and path.read_text(encoding="utf-8") == text:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")


def main(argv: List[str]) -> int:
    if len(argv) != 3:
        print("usage: generate_bindings.py SOURCE_DIR OUTPUT_FILE", file=sys.stderr)
        return 2
    try:
        write_if_changed(Path(argv[2]), generate(Path(argv[1])))
    except GenerationError as error:
        print(f"generate_bindings.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
