"""Loads the ztReader library and gives every export its ctypes signature.

The signatures come from _bindings.py, which the build generates from the
library's export list and header; nothing here names an export's types.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import Any, Dict, Optional, Tuple

from . import _bindings

LIBRARY_VARIABLE = "ZTREADER_LIBRARY"
DEFAULT_NAME = "ztReader.dll" if sys.platform == "win32" else "libztReader.so.1"

# The fixed-width types of the header.
_SCALARS: Dict[str, Any] = {
    "int8_t": ctypes.c_int8,
    "uint8_t": ctypes.c_uint8,
    "int16_t": ctypes.c_int16,
    "uint16_t": ctypes.c_uint16,
    "int32_t": ctypes.c_int32,
    "uint32_t": ctypes.c_uint32,
    "int64_t": ctypes.c_int64,
    "uint64_t": ctypes.c_uint64,
    "float": ctypes.c_float,
    "char": ctypes.c_char,
}


# The values each integer type of the header holds: ctypes would cut a value
# outside them silently (seat 256 would be seat 0).
_RANGES: Dict[str, Tuple[int, int]] = {
    name: ((-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if name[0] == "i" else (0, (1 << bits) - 1))
    for name, bits in (("int8_t", 8), ("uint8_t", 8), ("int16_t", 16), ("uint16_t", 16), ("int32_t", 32),
                       ("uint32_t", 32), ("int64_t", 64), ("uint64_t", 64))
}


class LibraryError(OSError):
    """The library could not be loaded, or it lacks an export of the header."""


def ctype_of(c_type: str) -> Any:
    """The ctypes type of a C type of the header ('const uint8_t*', 'void', ...)."""
    if c_type == "void":
        return None
    base = c_type[len("const "):] if c_type.startswith("const ") else c_type
    if base.endswith("*"):
        pointee = base[:-1].strip()
        if pointee == "char":
            return ctypes.c_char_p  # takes bytes and string buffers
        return ctypes.POINTER(ctype_of(pointee))
    try:
        return _SCALARS[base]
    except KeyError:
        raise LibraryError(f"no ctypes type for the C type '{c_type}'") from None


def apply_signatures(library: ctypes.CDLL) -> None:
    for name, (result, parameters) in _bindings.SIGNATURES.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise LibraryError(f"{library._name} does not export {name}") from None
        function.restype = ctype_of(result)
        # None: a legacy name that takes any arguments.
        function.argtypes = None if parameters is None else [ctype_of(t) for t, _ in parameters]


def library_path() -> str:
    return os.environ.get(LIBRARY_VARIABLE) or DEFAULT_NAME


_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The loaded library ($ZTREADER_LIBRARY, or the system's libztReader.so.1
    or ztReader.dll), loaded on first use, with every export typed."""
    global _library
    with _lock:
        if _library is None:
            path = library_path()
            try:
                loaded = ctypes.CDLL(path)
            except OSError as error:
                raise LibraryError(f"cannot load {path}: {error} (set {LIBRARY_VARIABLE} to its path)") from error
            apply_signatures(loaded)
            _library = loaded
        return _library


def call(name: str, *args: Any) -> Any:
    """Calls the export `name`: an argument of the wrong type is a TypeError,
    an integer outside its C type a ValueError, before the library sees
    either."""
    _, parameters = _bindings.SIGNATURES[name]
    for value, (c_type, parameter) in zip(args, parameters or ()):
        bounds = _RANGES.get(c_type)
        if bounds and isinstance(value, int) and not bounds[0] <= value <= bounds[1]:
            raise ValueError(f"{name}: {parameter} is {value}, outside {c_type} ({bounds[0]} to {bounds[1]})")
    try:
        return getattr(library(), name)(*args)
    except ctypes.ArgumentError as error:
        raise TypeError(f"{name}: {error}") from None
