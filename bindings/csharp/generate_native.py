"""Writes Native.g.cs: ZtReader.Native (one DllImport an export), ZtReader.Sizes
(the header's ZT_*_SIZE table) and ZtReader.ResultCodes (names, values and
English descriptions), from what python/library_sources.py reads of the
library's sources.

    python3 generate_native.py SOURCE_DIR OUTPUT_FILE

Every pointer to bytes or text is a byte[] (texts are GBK bytes that the
caller encodes and zero-terminates; nothing is marshalled as a string), a
pointer to one number an `out` parameter of the number's exact width, a
returned text an IntPtr. A C type without a mapping fails the generation.
"""

from __future__ import annotations

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))
from library_sources import (GenerationError, LibrarySources, binding_result_type, pascal_case, quoted,  # noqa: E402
                             run_generator)

SCALARS = {
    "int8_t": "sbyte", "uint8_t": "byte", "int16_t": "short", "uint16_t": "ushort",
    "int32_t": "int", "uint32_t": "uint", "int64_t": "long", "uint64_t": "ulong", "float": "float",
}
BYTE_POINTEES = ("uint8_t", "char")
# C# keywords that a parameter of the header could be named; escaped with @.
KEYWORDS = {"base", "byte", "char", "checked", "event", "fixed", "float", "in", "int", "lock", "long", "object",
            "operator", "out", "params", "ref", "sbyte", "short", "string", "uint", "ulong"}


def parameter_type(c_type: str, function: str) -> str:
    constant = c_type.startswith("const ")
    base = c_type[len("const "):] if constant else c_type
    if base.endswith("*"):
        pointee = base[:-1]
        if pointee in BYTE_POINTEES:
            return "[In] byte[]" if constant else "[Out] byte[]"
        if pointee in SCALARS and not constant:
            return f"out {SCALARS[pointee]}"
    elif base in SCALARS:
        return SCALARS[base]
    raise GenerationError(f"{function}: no C# type for the C type '{c_type}'")


def result_type(c_type: str, function: str) -> str:
    return binding_result_type(c_type, function, SCALARS, "IntPtr", "C#")


def declaration(name: str, sources: LibrarySources) -> str:
    result, parameters = sources.signatures[name]
    if parameters is None:
        # Accepted for old applications; the library answers
        # ErrCommandUnsupported whatever it is given and reads nothing.
        arguments = ""
    else:
        arguments = ", ".join(f"{parameter_type(t, name)} {'@' + p if p in KEYWORDS else p}" for t, p in parameters)
    return (f"        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]\n"
            f"        public static extern {result_type(result, name)} {name}({arguments});")


def render(sources: LibrarySources) -> str:
    lines = [
        "// Made by bindings/csharp/generate_native.py from exports.list, ztReader.h and result_codes.h;",
        "// do not edit.",
        "using System;",
        "using System.Reflection;",
        "using System.Runtime.InteropServices;",
        "",
        "[assembly: AssemblyTitle(\"ztReader for .NET\")]",
        f"[assembly: AssemblyVersion({quoted(sources.version + '.0')})]",
        "",
        "namespace ZtReader",
        "{",
        "    /// <summary>Every export of ztReader.dll / libztReader.so, with the header's types. Texts are",
        "    /// GBK bytes with a zero byte; outputs are byte arrays of the sizes in <see cref=\"Sizes\"/>.</summary>",
        "    public static class Native",
        "    {",
        "        public const string Library = \"ztReader\";",
        f"        public const string Version = {quoted(sources.version)};",
        "",
    ]
    lines += [declaration(name, sources) for name, _ in sources.entries]
    lines += ["    }", "", "    /// <summary>The most bytes each output of the library receives (ZT_*_SIZE).</summary>",
              "    public static class Sizes", "    {"]
    lines += [f"        public const int {pascal_case(name)} = {value};" for name, value in sources.sizes.items()]
    lines += ["    }", "", "    /// <summary>The library's result codes.</summary>", "    public static class ResultCodes",
              "    {"]
    lines += [f"        public const int {code.name} = {code.value};" for code in sources.codes]
    lines += ["", "        // value, name, English description",
              "        internal static readonly object[][] Table = new object[][]", "        {"]
    lines += [f"            new object[] {{ {code.value}, {quoted(code.name)}, {quoted(code.description)} }},"
              for code in sources.codes]
    lines += ["        };", "    }", "}", ""]
    return "\n".join(lines)


if __name__ == "__main__":
    sys.exit(run_generator(sys.argv, render))
