"""ZtError: a negative result code of the library, with its name and text."""

from __future__ import annotations

import ctypes
from typing import Dict, Optional

from . import _bindings
from ._library import library

RESULT_CODES: Dict[str, int] = dict(_bindings.RESULT_CODES)
_NAMES: Dict[int, str] = {code: name for name, code in RESULT_CODES.items()}

# The library's own text table; any other value selects the English set.
_CHINESE_TABLE = 0


def code_name(code: int) -> Optional[str]:
    """ErrInvalidHandle for -11, ...; None for a code outside the table (a DP
    reader's own device status, -80 to -225)."""
    return _NAMES.get(code)


def error_text(code: int) -> str:
    """The library's Chinese text of `code` (getErrDescription), decoded from
    GBK, without the padding of its stored width."""
    buffer = ctypes.create_string_buffer(_bindings.SIZES["ERROR_TEXT"])
    library().getErrDescription(code, _CHINESE_TABLE, buffer)
    value: bytes = buffer.value
    return value.decode("gbk", errors="replace").rstrip(" ")


class ZtError(Exception):
    """A call of the library answered a negative result code."""

    def __init__(self, code: int, function: str = "") -> None:
        self.code = code
        self.name = code_name(code)
        self.text = error_text(code)
        self.function = function
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{self.name or 'device status'} ({code}): {self.text}")


def check(result: int, function: str = "") -> int:
    """`result` when it is success (zero or a count), ZtError otherwise."""
    if result < 0:
        raise ZtError(result, function)
    return result
