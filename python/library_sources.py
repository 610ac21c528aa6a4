"""The library's own description of its exports, read once for every binding.

Python (generate_bindings.py), C# (bindings/csharp/generate_native.py) and
Java (bindings/java/generate_native.py) each render what this module reads:
the names (with their alias targets) of src/api/exports.list, each name's
return and argument types from its declaration in include/ztReader.h, the
header's ZT_*_SIZE table, the result-code names of src/common/result_codes.h
with the English description that the comment of each ZT_ERR_* macro of the
header gives, and the project version. A listed name without a declaration,
a declared name that is not listed, or a result code without a description
fails the generation, naming what is wrong.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path
from typing import Callable, Dict, List, NamedTuple, Optional, Tuple, Union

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
    # None: the function takes any arguments.
    parameters: Optional[Tuple[Tuple[str, str], ...]]


class ResultCode(NamedTuple):
    name: str
    value: int
    description: str
    # ZT_RESULT_OK / ZT_ERR_* of the header
    macro: str


class LibrarySources(NamedTuple):
    version: str
    # (name, alias target or None), in the order of the export list
    entries: List[Tuple[str, Optional[str]]]
    signatures: Dict[str, Declaration]
    # ZT_<NAME>_SIZE: NAME -> bytes
    sizes: Dict[str, int]
    codes: List[ResultCode]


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


def read_code_descriptions(header: str) -> Dict[int, Tuple[str, str]]:
    """value -> (its ZT_RESULT_OK / ZT_ERR_* macro, the macro's comment)."""
    pattern = r"^\s*#define\s+(ZT_(?:ERR_\w+|RESULT_OK))\s+\(?(-?\d+)\)?\s*/\*\s*(.*?)\s*\*/"
    return {int(m.group(2)): (m.group(1), m.group(3)) for m in re.finditer(pattern, header, re.M)}


def described_codes(codes: Dict[str, int], descriptions: Dict[int, Tuple[str, str]]) -> List[ResultCode]:
    missing = [name for name, value in codes.items() if value not in descriptions]
    if missing:
        raise GenerationError(f"{HEADER}: no ZT_ERR_* macro with a comment for {', '.join(missing)}")
    return [ResultCode(name, value, descriptions[value][1], descriptions[value][0]) for name, value in codes.items()]


def read_project_version(text: str) -> str:
    match = re.search(r"project\(\s*ztReader\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise GenerationError(f"{CMAKE_PROJECT}: no project version")
    return match.group(1)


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


def read_sources(source_dir: Path) -> LibrarySources:
    def read(path: Path) -> str:
        full = source_dir / path
        if not full.is_file():
            raise GenerationError(f"{full} not found (the bindings are made from the ztReader source tree; "
                                  "ZTREADER_SOURCE_DIR names it)")
        return full.read_text(encoding="utf-8")

    header = read(HEADER)
    entries = read_export_list(read(EXPORT_LIST))
    signatures = resolve_exports(entries, read_declarations(header))
    codes = described_codes(read_result_codes(read(RESULT_CODES)), read_code_descriptions(header))
    return LibrarySources(read_project_version(read(CMAKE_PROJECT)), entries, signatures, read_sizes(header), codes)


def binding_result_type(c_type: str, function: str, scalars: Dict[str, str], text_type: str, language: str) -> str:
    """A binding's result type: void, a text that stays in the library, or a number."""
    if c_type == "void":
        return "void"
    if c_type == "const char*":
        return text_type
    if c_type in scalars:
        return scalars[c_type]
    raise GenerationError(f"{function}: no {language} result type for the C type '{c_type}'")


def quoted(text: str) -> str:
    """A string literal of C#, Java or C: backslashes and quotes escaped."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def pascal_case(upper_snake: str) -> str:
    """'ATR_HEX' -> 'AtrHex'."""
    return "".join(part.capitalize() for part in upper_snake.split("_"))


def upper_snake(pascal: str) -> str:
    """'ErrInvalidHandle' -> 'ERR_INVALID_HANDLE'."""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", pascal).upper()


def write_if_changed(path: Path, text: str) -> None:
    if path.is_file() and path.read_text(encoding="utf-8") == text:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")


def run_generator(argv: List[str], render: Callable[[LibrarySources], Union[str, Dict[str, str]]]) -> int:
    """The command line of every front end: SOURCE_DIR OUTPUT. A front end that
    renders several files ({name: text}) writes them into the folder OUTPUT."""
    tool = Path(argv[0]).name
    if len(argv) != 3:
        print(f"usage: {tool} SOURCE_DIR OUTPUT", file=sys.stderr)
        return 2
    try:
        rendered = render(read_sources(Path(argv[1])))
        files = {"": rendered} if isinstance(rendered, str) else rendered
        for name, text in files.items():
            write_if_changed(Path(argv[2]) / name if name else Path(argv[2]), text)
    except GenerationError as error:
        print(f"{tool}: {error}", file=sys.stderr)
        return 1
    return 0
