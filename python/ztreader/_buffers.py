"""Caller buffers of the exports, sized from the header's ZT_*_SIZE table."""

from __future__ import annotations

import ctypes
from typing import Any, Union

from . import _bindings
from .errors import RESULT_CODES, zt_error

ByteArray = Any  # a ctypes array of c_uint8
BytesLike = Union[bytes, bytearray, memoryview]


def size(name: str) -> int:
    """ZT_<name>_SIZE of the header."""
    return _bindings.SIZES[name]


def bytes_out(length: int) -> ByteArray:
    return (ctypes.c_uint8 * max(length, 1))()


def text_out(length: int) -> ctypes.Array:  # type: ignore[type-arg]
    return ctypes.create_string_buffer(max(length, 1))


def decoded(buffer: ctypes.Array, encoding: str = "gbk") -> str:  # type: ignore[type-arg]
    """The zero-terminated text of a string buffer."""
    value: bytes = buffer.value
    return value.decode(encoding, errors="replace")


def bytes_in(data: BytesLike) -> ByteArray:
    raw = bytes(data)
    return (ctypes.c_uint8 * len(raw)).from_buffer_copy(raw)


def fixed_in(data: BytesLike, length: int, what: str) -> ByteArray:
    """An input the library reads `length` bytes of without a length argument."""
    if len(data) != length:
        raise ValueError(f"{what} must be {length} bytes, not {len(data)}")
    return bytes_in(data)


def taken(buffer: ByteArray, count: int, function: str) -> bytes:
    """The first `count` bytes of an output; a count past the buffer is
    refused rather than read."""
    if count > len(buffer):
        raise zt_error(RESULT_CODES["ErrBufferOverflow"], function)
    return bytes(buffer[:count])
