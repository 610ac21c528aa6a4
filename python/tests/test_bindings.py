"""The signature table: made from the export list and the header, complete,
and applied to the loaded library."""

from __future__ import annotations

import ctypes
import re
import sys
from pathlib import Path

import pytest

import ztreader
from ztreader import _bindings, _library

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import generate_bindings  # noqa: E402
import library_sources  # noqa: E402


def listed_exports(source_dir: Path) -> list:
    lines = (source_dir / "src/api/exports.list").read_text().splitlines()
    return [re.split(r"\s*=\s*", line.strip())[0] for line in lines if line.strip() and not line.startswith("#")]


def test_every_export_of_the_list_has_a_signature_and_is_typed_in_the_library(source_dir):
    names = listed_exports(source_dir)
    assert list(_bindings.SIGNATURES) == names
    library = ztreader.library()
    for name in names:
        result, parameters = _bindings.SIGNATURES[name]
        function = getattr(library, name)
        assert function.restype == _library.ctype_of(result), name
        expected = None if parameters is None else [_library.ctype_of(t) for t, _ in parameters]
        assert function.argtypes == expected, name


@pytest.mark.parametrize("c_type, expected", [
    ("const char*", ctypes.c_char_p),
    ("char*", ctypes.c_char_p),
    ("const uint8_t*", ctypes.POINTER(ctypes.c_uint8)),
    ("uint64_t*", ctypes.POINTER(ctypes.c_uint64)),
    ("int16_t", ctypes.c_int16),
    ("float", ctypes.c_float),
    ("void", None),
])
def test_c_types_of_the_header_map_to_ctypes(c_type, expected):
    assert _library.ctype_of(c_type) == expected


def test_a_c_type_without_a_mapping_is_refused():
    with pytest.raises(_library.LibraryError, match="size_t"):
        _library.ctype_of("size_t")


def test_the_sizes_and_codes_come_from_the_header_and_the_code_table():
    assert ztreader.SIZES["RESPONSE"] == 258 and ztreader.SIZES["USB_LIST"] == 500
    assert ztreader.RESULT_CODES["ErrInvalidHandle"] == -11


# A small source tree for the generator: (export list, declarations, what the
# generator must answer: the signature of "b", or the error it names).
GENERATOR_CASES = [
    pytest.param("a\nb = a\n", "ZT_API int32_t a(uint64_t handle, const uint8_t* data);",
                 ("int32_t", (("uint64_t", "handle"), ("const uint8_t*", "data"))), id="alias-takes-its-target"),
    pytest.param("a\nb = a\n", "ZT_API int32_t a(void);\nZT_API int16_t b(uint8_t* x);",
                 ("int16_t", (("uint8_t*", "x"),)), id="alias-with-its-own-declaration"),
    pytest.param("b\n", "ZT_API int16_t b(ZT_ANY_ARGUMENTS);", ("int16_t", None), id="any-arguments"),
    pytest.param("b\n", "/* ZT_API int32_t b(int32_t x); */\nZT_API const char* b(void);", ("const char*", ()),
                 id="comments-ignored"),
    pytest.param("a\nb\n", "ZT_API int32_t a(void);", "no declaration for the exports b", id="missing"),
    pytest.param("b\n", "ZT_API int32_t b(void);\nZT_API int32_t c(void);", "declared but not exported: c",
                 id="not-exported"),
    pytest.param("b\nb = a\n", "ZT_API int32_t b(void);", "names listed twice: b", id="listed-twice"),
]


@pytest.mark.parametrize("export_list, declarations, expected", GENERATOR_CASES)
def test_generator(tmp_path, export_list, declarations, expected):
    (tmp_path / "src/api").mkdir(parents=True)
    (tmp_path / "src/common").mkdir(parents=True)
    (tmp_path / "include").mkdir()
    (tmp_path / "src/api/exports.list").write_text("# names\n" + export_list)
    (tmp_path / "include/ztReader.h").write_text(
        f"#define ZT_ATR_SIZE 255 /* x */\n#define ZT_ERR_PARAMETER (-8) /* a wrong argument */\n{declarations}\n")
    (tmp_path / "src/common/result_codes.h").write_text("inline constexpr int32_t ErrParameter = -8;\n")
    (tmp_path / "CMakeLists.txt").write_text("project(ztReader VERSION 2.3.4 LANGUAGES C CXX)\n")
    if isinstance(expected, str):
        with pytest.raises(generate_bindings.GenerationError, match=re.escape(expected)):
            generate_bindings.generate(tmp_path)
        return
    namespace: dict = {}
    exec(generate_bindings.generate(tmp_path), namespace)
    assert namespace["SIGNATURES"]["b"] == expected
    assert namespace["SIZES"] == {"ATR": 255}
    assert namespace["RESULT_CODES"] == {"ErrParameter": -8}
    assert namespace["VERSION"] == "2.3.4"
    assert namespace["RESULT_NAMES"] == {-8: ("ZT_ERR_PARAMETER", "a wrong argument")}


# The names and English descriptions of the result codes: (macro lines of the
# header, the names the generator makes, or the error it names).
RESULT_NAME_CASES = [
    pytest.param("#define ZT_RESULT_OK 0 /* success */\n#define ZT_ERR_PARAMETER (-8)  /* a wrong argument (see '*') */",
                 {0: ("ZT_RESULT_OK", "success"), -8: ("ZT_ERR_PARAMETER", "a wrong argument (see '*')")},
                 id="names-and-descriptions"),
    pytest.param("#define ZT_RESULT_OK 0 /* success */", "no ZT_ERR_* macro with a comment for ErrParameter",
                 id="a-code-without-its-macro"),
    pytest.param("#define ZT_ERR_PARAMETER (-8)", "no ZT_ERR_* macro with a comment for ErrParameter",
                 id="a-macro-without-a-description"),
]


@pytest.mark.parametrize("macros, expected", RESULT_NAME_CASES)
def test_result_names(macros, expected):
    codes = {"ResultOk": 0, "ErrParameter": -8} if isinstance(expected, dict) else {"ErrParameter": -8}
    if isinstance(expected, str):
        with pytest.raises(library_sources.GenerationError, match=re.escape(expected)):
            library_sources.described_codes(codes, library_sources.read_code_descriptions(macros))
        return
    described = library_sources.described_codes(codes, library_sources.read_code_descriptions(macros))
    assert {code.value: (code.macro, code.description) for code in described} == expected


def test_a_library_that_cannot_be_loaded_names_the_variable(monkeypatch, tmp_path):
    monkeypatch.setattr(_library, "_library", None)
    monkeypatch.setenv("ZTREADER_LIBRARY", str(tmp_path / "libmissing.so"))
    with pytest.raises(_library.LibraryError, match="ZTREADER_LIBRARY"):
        ztreader.library()


def test_a_library_without_an_export_of_the_header_is_refused(monkeypatch):
    monkeypatch.setattr(_bindings, "SIGNATURES", {**_bindings.SIGNATURES, "ztNoSuchExport": ("int32_t", ())})
    with pytest.raises(_library.LibraryError, match="ztNoSuchExport"):
        _library.apply_signatures(ctypes.CDLL(_library.library_path()))
