"""The resident identity card, read through the outside library cardapi3."""

from __future__ import annotations

import os
import sys
from dataclasses import dataclass
from types import TracebackType
from typing import Optional, Type

from ._library import call

# Texts come in the ANSI code page: GBK on Linux, the system's on Windows.
_ENCODING = "mbcs" if sys.platform == "win32" else "gbk"
# What the bridge answers when cardapi3 or one of its functions is missing.
LIBRARY_MISSING = 30


class IdCardError(Exception):
    """cardapi3 answered a non-zero result (LIBRARY_MISSING: it is not there)."""

    def __init__(self, code: int, function: str) -> None:
        self.code = code
        self.function = function
        self.text = last_error_text()
        super().__init__(f"{function}: {code}" + (f": {self.text}" if self.text else ""))


@dataclass(frozen=True)
class IdentityCard:
    name: str
    sex: str
    nation: str
    birth: str
    address: str
    number: str
    department: str
    expire_day: str


def _decode(raw: Optional[bytes]) -> str:
    return "" if raw is None else raw.decode(_ENCODING, errors="replace")


def last_error_text() -> str:
    """cardapi3's text about its last failure; '' without the library and
    while there is no valid data (before a first successful read)."""
    return _decode(call("ztIDCardGetErrorText"))


def _checked(name: str) -> None:
    result = call(name)
    if result != 0:
        raise IdCardError(result, name)


class IdCardReader:
    """An open cardapi3 session; a context manager that clears the data and
    closes the session on leaving. The data is the process's own: use one
    session at a time."""

    def __init__(self) -> None:
        _checked("ztIDCardOpen")
        self._open = True

    def read(self) -> IdentityCard:
        """Reads the card on the reader (its photo to image.bmp in the
        temporary folder, on Linux in a private folder of its own that goes
        with the data) and answers its texts."""
        _checked("ztIDCardRead")
        return IdentityCard(
            name=_decode(call("ztIDCardQueryName")),
            sex=_decode(call("ztIDCardQuerySex")),
            nation=_decode(call("ztIDCardQueryNation")),
            birth=_decode(call("ztIDCardQueryBirth")),
            address=_decode(call("ztIDCardQueryAddress")),
            number=_decode(call("ztIDCardQueryNumber")),
            department=_decode(call("ztIDCardQueryDepartment")),
            expire_day=_decode(call("ztIDCardQueryExpireDay")),
        )

    def copy_photo(self, path: "os.PathLike[str] | str") -> bool:
        """Copies the photo of the last read to `path`; False without data or
        when the copy failed."""
        target = os.fspath(path)
        raw = target.encode(_ENCODING) if sys.platform == "win32" else os.fsencode(target)
        return bool(call("ztIDCardQueryPhotoFile", raw) != 0)

    def close(self) -> None:
        if self._open:
            self._open = False
            call("ztIDCardClearData")
            _checked("ztIDCardClose")

    def __enter__(self) -> "IdCardReader":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()


def read_id_card(photo_path: "os.PathLike[str] | str | None" = None) -> IdentityCard:
    """Opens cardapi3, reads the card (copying its photo to `photo_path` when
    given) and closes it again."""
    with IdCardReader() as session:
        card = session.read()
        if photo_path is not None and not session.copy_photo(photo_path):
            raise OSError(f"the identity card's photo could not be copied to {photo_path}")
        return card
