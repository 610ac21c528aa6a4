"""The C# and Java front ends of the shared reader: every C type of the
header gets the width it has in C, every export one declaration, and what
cannot be mapped fails naming the export."""

from __future__ import annotations

import importlib.util
import re
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))
import library_sources  # noqa: E402


def front_end(language: str):
    spec = importlib.util.spec_from_file_location(f"generate_{language}", ROOT / "bindings" / language /
                                                  "generate_native.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


CSHARP, JAVA = front_end("csharp"), front_end("java")

# Every C type the header uses: (C#, Java). Java has no unsigned types; its
# numbers carry the same bits.
TYPES = {
    "uint8_t": ("byte", "byte"), "int16_t": ("short", "short"), "uint16_t": ("ushort", "short"),
    "int32_t": ("int", "int"), "uint32_t": ("uint", "int"), "uint64_t": ("ulong", "long"),
    "float": ("float", "float"),
    "char*": ("[Out] byte[]", "byte[]"), "const char*": ("[In] byte[]", "byte[]"),
    "uint8_t*": ("[Out] byte[]", "byte[]"), "const uint8_t*": ("[In] byte[]", "byte[]"),
    "int16_t*": ("out short", "ShortByReference"), "uint16_t*": ("out ushort", "ShortByReference"),
    "int32_t*": ("out int", "IntByReference"), "uint32_t*": ("out uint", "IntByReference"),
    "uint64_t*": ("out ulong", "LongByReference"), "float*": ("out float", "FloatByReference"),
}
RESULTS = {"void": ("void", "void"), "int16_t": ("short", "short"), "int32_t": ("int", "int"),
           "int64_t": ("long", "long"), "uint8_t": ("byte", "byte"), "const char*": ("IntPtr", "Pointer")}


@pytest.fixture(scope="module")
def sources():
    return library_sources.read_sources(ROOT)


def test_every_c_type_of_the_header_has_its_width_in_both_languages(sources):
    parameter_types = {t for _, parameters in sources.signatures.values() for t, _ in parameters or ()}
    result_types = {result for result, _ in sources.signatures.values()}
    assert parameter_types <= set(TYPES), parameter_types - set(TYPES)
    assert result_types <= set(RESULTS), result_types - set(RESULTS)
    for c_type in parameter_types:
        assert (CSHARP.parameter_type(c_type, "f"), JAVA.parameter_type(c_type, "f")) == TYPES[c_type], c_type
    for c_type in result_types:
        assert (CSHARP.result_type(c_type, "f"), JAVA.result_type(c_type, "f")) == RESULTS[c_type], c_type


def test_every_export_is_declared_once_with_its_own_name(sources):
    names = [name for name, _ in sources.entries]
    csharp = CSHARP.render(sources)
    java = JAVA.render(sources)["Native.java"]
    assert re.findall(r"public static extern \S+ (\w+)\(", csharp) == names
    assert re.findall(r"^    \S+ (\w+)\(.*\);$", java, re.M) == names
    assert "int ztDevOpen([In] byte[] port, [In] byte[] param, out ulong handle);" in csharp
    assert "int ztDevOpen(byte[] port, byte[] param, LongByReference handle);" in java


def test_sizes_and_codes_keep_the_header_names(sources):
    csharp = CSHARP.render(sources)
    java = JAVA.render(sources)
    assert "public const int ResponseHex = 517;" in csharp
    assert "public static final int RESPONSE_HEX = 517;" in java["Sizes.java"]
    assert "new object[] { -11, \"ErrInvalidHandle\", \"no open reader has this handle\" }," in csharp
    assert "public static final int ERR_INVALID_HANDLE = -11;" in java["ResultCodes.java"]


@pytest.mark.parametrize("generator", [CSHARP, JAVA], ids=["csharp", "java"])
@pytest.mark.parametrize("c_type", ["size_t", "const uint32_t*", "void*", "uint8_t**"])
def test_a_type_without_a_mapping_fails_naming_the_export(generator, c_type):
    with pytest.raises(library_sources.GenerationError, match=r"ztSomething: no (C#|Java) type"):
        generator.parameter_type(c_type, "ztSomething")


@pytest.mark.parametrize("generator", [CSHARP, JAVA], ids=["csharp", "java"])
def test_a_listed_name_without_a_declaration_fails_the_generation(generator, tmp_path, capsys):
    for path in (library_sources.EXPORT_LIST, library_sources.HEADER, library_sources.RESULT_CODES,
                 library_sources.CMAKE_PROJECT):
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_text((ROOT / path).read_text(encoding="utf-8") +
                                     ("ztNewExport\n" if path == library_sources.EXPORT_LIST else ""),
                                     encoding="utf-8")
    assert library_sources.run_generator(["gen", str(tmp_path), str(tmp_path / "out")], generator.render) == 1
    assert "no declaration for the exports ztNewExport" in capsys.readouterr().err
    assert not (tmp_path / "out").exists()
