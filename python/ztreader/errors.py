"""ZtError and its families: a negative result code of the library, with its
name, English description and Chinese text.

A caller handles the families differently, so each has a class of its own:

    NoCardError          no card in the seat or field, or a card without power
    AuthenticationError  a key, PIN or PSC the card refused
    DeviceError          the port or the reader failed (or the reader is closed)
    ReaderTimeoutError   the reader or the person at the PIN pad took too long
                         (also a TimeoutError)
    ArgumentError        the library refused an argument (also a ValueError)

Any other code is a plain ZtError.
"""

from __future__ import annotations

import ctypes
from typing import Dict, Optional, Tuple, Type

from . import _bindings
from ._library import library

RESULT_CODES: Dict[str, int] = dict(_bindings.RESULT_CODES)
_NAMES: Dict[int, str] = {code: name for name, code in RESULT_CODES.items()}
# code: (the header's ZT_ macro, its English description)
RESULT_NAMES: Dict[int, Tuple[str, str]] = dict(_bindings.RESULT_NAMES)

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


def describe(code: int) -> Tuple[Optional[str], str]:
    """(ZT_ macro, English description) of a code; a DP reader's own status
    has no macro."""
    if code in RESULT_NAMES:
        return RESULT_NAMES[code]
    return None, "a status of the reader itself (DP readers)" if code < 0 else ""


class ZtError(Exception):
    """A call of the library answered a negative result code.

    code: the result code; name: the library's name (ErrInvalidHandle) or
    None; macro: the header's name (ZT_ERR_INVALID_HANDLE) or None;
    description: its English description; text: the library's Chinese text;
    function: the export that answered it."""

    def __init__(self, code: int, function: str = "") -> None:
        self.code = code
        self.name = code_name(code)
        self.macro, self.description = describe(code)
        self.text = error_text(code)
        self.function = function
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{self.macro or 'device status'} ({code}): {self.description} ({self.text})")


class NoCardError(ZtError):
    """No card in the seat or the field, or a card without power."""


class AuthenticationError(ZtError):
    """The card refused a key, a PIN or a PSC, or needs authentication first."""


class DeviceError(ZtError):
    """The port or the reader failed, or no open reader has the handle."""


class ReaderTimeoutError(ZtError, TimeoutError):
    """The reader, or the person at its PIN pad, did not answer in time."""


class ArgumentError(ZtError, ValueError):
    """The library refused an argument: a wrong port string, baud rate, seat,
    block, sector, address, length or text."""


_FAMILIES: Dict[Type[ZtError], Tuple[str, ...]] = {
    NoCardError: ("ErrNoCardDetected", "ErrCardNotPowered", "ErrNoCard"),
    AuthenticationError: ("ErrVerify", "ErrNotAuthenticated", "ErrMemoryCounterZero", "ErrMemoryPassword",
                          "ErrMissingKey"),
    DeviceError: ("ErrPortInit", "ErrPortClose", "ErrPortNotOpen", "ErrDeviceNotConnected", "ErrPortIo",
                  "ErrNoResponse", "ErrPortSetup", "ErrInvalidHandle", "ErrReaderUnknown", "ErrFrameFormat",
                  "ErrProtocolUnsupported"),
    ReaderTimeoutError: ("ErrTimeout", "ErrPinTimeout"),
    ArgumentError: ("ErrParameter", "ErrCommMode", "ErrBaudRate", "ErrDataLength", "ErrPasswordType",
                    "ErrSlotNumber", "ErrRequestMode", "ErrBlockNumber", "ErrSectorNumber", "ErrAddressRange",
                    "ErrMemoryAddress", "ErrNotGb2312", "ErrTextTooLong"),
}
_FAMILY_OF: Dict[int, Type[ZtError]] = {
    RESULT_CODES[name]: family for family, names in _FAMILIES.items() for name in names
}


def zt_error(code: int, function: str = "") -> ZtError:
    """The ZtError of `code`, of its family's class."""
    return _FAMILY_OF.get(code, ZtError)(code, function)


def check(result: int, function: str = "") -> int:
    """`result` when it is success (zero or a count), the ZtError of its
    family otherwise."""
    if result < 0:
        raise zt_error(result, function)
    return result
