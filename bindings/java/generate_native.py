"""Writes the generated part of the Java package ztreader into a folder:
Native.java (the JNA interface: one method an export), Sizes.java (the
header's ZT_*_SIZE table) and ResultCodes.java (names, values and English
descriptions), from what python/library_sources.py reads of the library's
sources.

    python3 generate_native.py SOURCE_DIR OUTPUT_FOLDER

Every pointer to bytes or text is a byte[] (texts are GBK bytes that the
caller encodes and zero-terminates; nothing is marshalled as a String), a
pointer to one number a JNA ByReference of the number's width, a returned
text a Pointer. Java has no unsigned types: uint8_t is a byte, uint16_t a
short, uint32_t an int and uint64_t a long of the same bits. A C type
without a mapping fails the generation.
"""

from __future__ import annotations

import sys
from pathlib import Path
from typing import Dict

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))
from library_sources import (GenerationError, LibrarySources, binding_result_type, quoted, run_generator,  # noqa: E402
                             upper_snake)

SCALARS = {
    "int8_t": "byte", "uint8_t": "byte", "int16_t": "short", "uint16_t": "short",
    "int32_t": "int", "uint32_t": "int", "int64_t": "long", "uint64_t": "long", "float": "float",
}
BY_REFERENCE = {
    "int16_t": "ShortByReference", "uint16_t": "ShortByReference", "int32_t": "IntByReference",
    "uint32_t": "IntByReference", "int64_t": "LongByReference", "uint64_t": "LongByReference",
    "float": "FloatByReference",
}
BYTE_POINTEES = ("uint8_t", "char")
# Java keywords that a parameter of the header could be named.
KEYWORDS = {"byte", "char", "class", "default", "final", "float", "int", "long", "native", "new", "package",
            "short", "static", "switch", "this"}

HEADER_COMMENT = "// Made by bindings/java/generate_native.py from exports.list, ztReader.h and result_codes.h;\n" \
                 "// do not edit.\npackage ztreader;\n\n"


def parameter_type(c_type: str, function: str) -> str:
    constant = c_type.startswith("const ")
    base = c_type[len("const "):] if constant else c_type
    if base.endswith("*"):
        pointee = base[:-1]
        if pointee in BYTE_POINTEES:
            return "byte[]"
        if pointee in BY_REFERENCE and not constant:
            return BY_REFERENCE[pointee]
    elif base in SCALARS:
        return SCALARS[base]
    raise GenerationError(f"{function}: no Java type for the C type '{c_type}'")


def result_type(c_type: str, function: str) -> str:
    return binding_result_type(c_type, function, SCALARS, "Pointer", "Java")


def method(name: str, sources: LibrarySources) -> str:
    result, parameters = sources.signatures[name]
    # Legacy names that take any arguments are called with none: the library
    # answers ErrCommandUnsupported whatever it is given and reads nothing.
    arguments = ", ".join(f"{parameter_type(t, name)} {p + '_' if p in KEYWORDS else p}"
                          for t, p in parameters or ())
    return f"    {result_type(result, name)} {name}({arguments});"


def render_native(sources: LibrarySources) -> str:
    lines = [
        HEADER_COMMENT + "import com.sun.jna.Library;",
        "import com.sun.jna.Pointer;",
        "import com.sun.jna.ptr.FloatByReference;",
        "import com.sun.jna.ptr.IntByReference;",
        "import com.sun.jna.ptr.LongByReference;",
        "import com.sun.jna.ptr.ShortByReference;",
        "",
        "/** Every export of ztReader.dll / libztReader.so.1, with the header's types. Texts are GBK bytes",
        " *  with a zero byte; outputs are byte arrays of the sizes in {@link Sizes}. */",
        "public interface Native extends Library {",
        f"    String VERSION = {quoted(sources.version)};",
        "    /** The library, loaded with the class ($ZTREADER_LIBRARY, or the system's). */",
        "    Native INSTANCE = NativeLoader.load();",
        "",
    ]
    lines += [method(name, sources) for name, _ in sources.entries]
    lines += ["}", ""]
    return "\n".join(lines)


def render_sizes(sources: LibrarySources) -> str:
    lines = [HEADER_COMMENT + "/** The most bytes each output of the library receives (ZT_*_SIZE). */",
             "public final class Sizes {", "    private Sizes() {", "    }", ""]
    lines += [f"    public static final int {name} = {value};" for name, value in sources.sizes.items()]
    lines += ["}", ""]
    return "\n".join(lines)


def render_result_codes(sources: LibrarySources) -> str:
    lines = [HEADER_COMMENT + "/** The library's result codes. */", "public final class ResultCodes {",
             "    private ResultCodes() {", "    }", ""]
    lines += [f"    public static final int {upper_snake(code.name)} = {code.value};" for code in sources.codes]
    lines += ["", "    // value, name, English description", "    static final Object[][] TABLE = {"]
    lines += [f"        {{{code.value}, {quoted(code.name)}, {quoted(code.description)}}},"
              for code in sources.codes]
    lines += ["    };", "}", ""]
    return "\n".join(lines)


def render(sources: LibrarySources) -> Dict[str, str]:
    return {"Native.java": render_native(sources), "Sizes.java": render_sizes(sources),
            "ResultCodes.java": render_result_codes(sources)}


if __name__ == "__main__":
    sys.exit(run_generator(sys.argv, render))
