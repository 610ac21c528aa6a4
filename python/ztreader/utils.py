"""Hexadecimal text and DES through the library's conversion exports."""

from __future__ import annotations

from ._buffers import BytesLike, bytes_in, bytes_out, decoded, taken, text_out
from ._library import call
from .errors import check

# DesCrypt modes: DES with an 8-byte key, triple DES with 16 or 24 bytes.
DES_DECRYPT = 0
DES_ENCRYPT = 1
TRIPLE_DES_DECRYPT = 16
TRIPLE_DES_ENCRYPT = 17
DES_KEY_LENGTH = 8


def to_hex(data: BytesLike) -> str:
    """Upper-case digits, two a byte, no separators (BinToHex)."""
    if not data:
        return ""
    buffer = text_out(2 * len(data) + 1)
    check(call("BinToHex", bytes_in(data), buffer, len(data)), "BinToHex")
    return decoded(buffer, "ascii")


def from_hex(text: str) -> bytes:
    """The bytes of a hexadecimal text (HexToBin): digits of either case are
    paired, anything else is skipped, a last unpaired digit is ignored. A
    text without any digit is ZtError ErrParameter."""
    if not text:
        return b""
    raw = text.encode("latin-1", errors="replace")
    buffer = bytes_out(len(raw) // 2)
    count = check(call("HexToBin", raw, buffer, len(raw)), "HexToBin")
    return taken(buffer, count, "HexToBin")


def des(mode: int, key: BytesLike, data: BytesLike) -> bytes:
    """ECB over data of a multiple of 8 bytes (ztEntrdes); `mode` is one of
    DES_DECRYPT, DES_ENCRYPT, TRIPLE_DES_DECRYPT, TRIPLE_DES_ENCRYPT."""
    output = bytes_out(len(data))
    check(call("ztEntrdes", mode, bytes_in(key), len(key), bytes_in(data), len(data), output), "ztEntrdes")
    return bytes(output[:len(data)])


def des_encrypt(key: BytesLike, data: BytesLike) -> bytes:
    """DES for an 8-byte key, triple DES for 16 or 24 bytes."""
    return des(DES_ENCRYPT if len(key) == DES_KEY_LENGTH else TRIPLE_DES_ENCRYPT, key, data)


def des_decrypt(key: BytesLike, data: BytesLike) -> bytes:
    return des(DES_DECRYPT if len(key) == DES_KEY_LENGTH else TRIPLE_DES_DECRYPT, key, data)


def des_hex(mode: int, key_hex: str, data_hex: str) -> str:
    """des with the key, the data and the answer as hexadecimal text (ztEntrdes_HEX)."""
    data = data_hex.encode("ascii")
    output = text_out(len(data) + 1)
    check(call("ztEntrdes_HEX", mode, key_hex.encode("ascii"), data, output), "ztEntrdes_HEX")
    return decoded(output, "ascii")
