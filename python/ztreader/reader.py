"""Reader: one smart-card reader opened through the handle API."""

from __future__ import annotations

import ctypes
import os
from types import TracebackType
from typing import List, NamedTuple, Optional, Tuple, Type, Union

from ._buffers import BytesLike, bytes_in, bytes_out, decoded, fixed_in, size, taken, text_out
from ._library import call
from .errors import RESULT_CODES, check, zt_error

# Contact seats: 0 the card seat, 1 to 5 the SAM seats.
CARD_SEAT = 0
# Transfer modes of set_transfer_mode.
PLAIN_FRAMES = 0
ENCRYPTED_CHANNEL = 1

MIFARE_KEY_LENGTH = 6
MIFARE_BLOCK_LENGTH = size("MIFARE_BLOCK")
TYPE_B_PUPI_LENGTH = 4
# The three tracks of a magnetic-stripe record: (offset, length of the area).
_MAG_TRACKS = ((3, 80), (83, 41), (124, 116))


def _call(name: str, *args: object) -> int:
    return check(call(name, *args), name)


class CardOpened(NamedTuple):
    uid: bytes
    atqa: int
    sak: int


class MagneticStripe(NamedTuple):
    track1: bytes
    track2: bytes
    track3: bytes


def list_usb() -> List[str]:
    """Serial numbers of the attached USB readers, in the order USB1, USB2, ...
    open them; empty when none is attached."""
    buffer = text_out(size("USB_LIST"))
    count = call("ztDevGetUsbList", buffer)
    if count == RESULT_CODES["ErrDeviceNotConnected"]:
        return []
    check(count, "ztDevGetUsbList")
    slot = size("SERIAL_TEXT")
    if count > len(buffer) // slot:
        raise zt_error(RESULT_CODES["ErrBufferOverflow"], "ztDevGetUsbList")
    raw = buffer.raw
    return [raw[i * slot:(i + 1) * slot].split(b"\0", 1)[0].decode("gbk", errors="replace") for i in range(count)]


def _param_text(param: Union[str, int]) -> str:
    if isinstance(param, bool) or not isinstance(param, (str, int)):
        raise TypeError(f"Reader: param must be a baud rate (int or str) or a serial number (str), "
                        f"not {type(param).__name__}")
    return str(param)


class Reader:
    """A reader opened by port and parameter: "COM3" and 9600 (or "9600"), a
    serial device path such as "/dev/ttyUSB0" and its baud rate, "USB" or
    "USB2", or "USB" and a serial number. A serial port needs its baud rate:
    the library has no default and answers ZT_ERR_BAUD_RATE (ArgumentError)
    without one. A context manager: leaving it closes the port.

    Methods raise ZtError (of its family: NoCardError, AuthenticationError,
    DeviceError, ReaderTimeoutError, ArgumentError) for a negative result
    code, TypeError for an argument of the wrong type and ValueError for a
    number its C type cannot hold; they answer bytes, int or str. Seats are 0
    (the card seat) to 5 (SAM seats)."""

    def __init__(self, port: "Union[str, os.PathLike[str]]", param: Union[str, int] = "") -> None:
        if not isinstance(port, (str, os.PathLike)):
            raise TypeError(f"Reader: port must be a str such as 'COM3', 'USB' or a device path, "
                            f"not {type(port).__name__}")
        self.port = os.fspath(port)
        self.param = _param_text(param)
        handle = ctypes.c_uint64()
        _call("ztDevOpen", os.fsencode(self.port), self.param.encode("ascii"), ctypes.byref(handle))
        self.handle: Optional[int] = handle.value

    # ---- lifetime

    def close(self) -> None:
        """Closes the port; closing twice does nothing."""
        if self.handle is not None:
            handle, self.handle = self.handle, None
            _call("ztDevClose", handle)

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.handle is None else f"handle {self.handle:#x}"
        return f"Reader({self.port!r}, {self.param!r}) {state}"

    def _h(self) -> int:
        if self.handle is None:
            raise zt_error(RESULT_CODES["ErrInvalidHandle"], "Reader (closed)")
        return self.handle

    def _text_call(self, name: str, size_name: str, *args: object) -> str:
        buffer = text_out(size(size_name))
        _call(name, self._h(), *args, buffer)
        return decoded(buffer)

    def _bytes_call(self, name: str, length: int, *args: object) -> bytes:
        buffer = bytes_out(length)
        return taken(buffer, _call(name, self._h(), *args, buffer), name)

    # ---- the device

    def version(self) -> str:
        return self._text_call("ztDevGetHardwareVer", "VERSION_TEXT")

    def serial_number(self) -> str:
        return self._text_call("ztDevGetSerialNumber", "SERIAL_TEXT")

    def remark(self) -> str:
        """The RP reader's remark; DP readers have none."""
        return self._text_call("ztDevGetRemark", "REMARK_TEXT")

    def led(self, led1: int, led2: int, led3: int, led4: int) -> None:
        _call("ztDevLed", self._h(), led1, led2, led3, led4)

    def beep(self, times: int = 1, on_time: int = 1, off_time: int = 1) -> None:
        _call("ztDevBeep", self._h(), times, on_time, off_time)

    def rf_control(self, mode: int) -> None:
        _call("ztDevRFControl", self._h(), mode)

    def set_baud(self, baud: int) -> None:
        """The reader's own baud rate; the port keeps its rate."""
        _call("ztDevSetBaud", self._h(), baud)

    def set_transfer_mode(self, mode: int) -> int:
        """PLAIN_FRAMES or ENCRYPTED_CHANNEL; answers the mode before."""
        return _call("ztDevSetTransferMode", self._h(), mode)

    def card_status(self, seat: int = CARD_SEAT) -> int:
        status = ctypes.c_int32()
        _call("ztGetCardStatus", self._h(), seat, ctypes.byref(status))
        return status.value

    def select_memory_card(self, card_type: int) -> None:
        _call("ztSelectMemoryCard", self._h(), card_type)

    def read_config(self, offset: int, length: int) -> bytes:
        return self._bytes_call("ztDevReadConfig", length, offset, length)

    def write_config(self, offset: int, data: BytesLike) -> None:
        _call("ztDevWriteConfig", self._h(), offset, len(data), bytes_in(data))

    # ---- contact CPU cards and SAMs

    def reset(self, seat: int = CARD_SEAT) -> bytes:
        """Resets the seat's card; answers its ATR."""
        return self._bytes_call("ztSmartCardReset", size("ATR"), seat)

    def reset_record(self, seat: int = CARD_SEAT) -> bytes:
        """The reader's whole reset record (ztSmartCardReset_EXT)."""
        return self._bytes_call("ztSmartCardReset_EXT", size("RESET_RECORD"), seat)

    def transmit(self, apdu: BytesLike, seat: int = CARD_SEAT, follow: bool = False) -> bytes:
        """Sends a short APDU; answers the response with SW1 SW2. With
        `follow` the library answers 61xx (GET RESPONSE) and 6Cxx itself."""
        name = "ztSmartCardCommand_EXT" if follow else "ztSmartCardCommand"
        return self._bytes_call(name, size("RESPONSE"), seat, bytes_in(apdu), len(apdu))

    def transmit_hex(self, apdu_hex: str, seat: int = CARD_SEAT, follow: bool = False) -> str:
        """transmit with the APDU and the response as hexadecimal text."""
        name = "ztSmartCardCommand_HEXEXT" if follow else "ztSmartCardCommand_HEX"
        return self._text_call(name, "RESPONSE_HEX", seat, apdu_hex.encode("ascii"))

    def power_down(self, seat: int = CARD_SEAT) -> None:
        _call("ztSmartCardPowerDown", self._h(), seat)

    # ---- contactless Type A and Mifare Classic

    def open_card(self, mode: int = 0) -> CardOpened:
        """Finds and selects a card in the field: its UID, ATQA and SAK."""
        uid = bytes_out(size("UID"))
        atqa, sak = ctypes.c_uint16(), ctypes.c_uint8()
        count = _call("ztOpenCard_EXT", self._h(), mode, uid, ctypes.byref(atqa), ctypes.byref(sak))
        return CardOpened(taken(uid, count, "ztOpenCard_EXT"), atqa.value, sak.value)

    def request(self, mode: int = 0) -> int:
        """Answers the card's ATQA."""
        atqa = ctypes.c_uint16()
        _call("ztRequest", self._h(), mode, ctypes.byref(atqa))
        return atqa.value

    def anticoll(self) -> bytes:
        return self._bytes_call("ztAnticoll", size("UID"))

    def select(self, uid: BytesLike) -> int:
        """Answers the SAK."""
        sak = ctypes.c_uint8()
        _call("ztSelect", self._h(), bytes_in(uid), len(uid), ctypes.byref(sak))
        return sak.value

    def rats(self) -> bytes:
        return self._bytes_call("ztRats", size("ATS"))

    def halt(self) -> None:
        _call("ztHalt", self._h())

    def mifare_auth(self, sector: int, key: BytesLike, key_b: bool = False) -> None:
        _call("ztMifareAuth", self._h(), int(key_b), sector, fixed_in(key, MIFARE_KEY_LENGTH, "a Mifare key"))

    def mifare_load_key(self, sector: int, key: BytesLike, key_b: bool = False) -> None:
        """Stores a key in the reader for mifare_auth_loaded (RP readers)."""
        _call("ztMifareLoadKey", self._h(), int(key_b), sector, fixed_in(key, MIFARE_KEY_LENGTH, "a Mifare key"))

    def mifare_auth_loaded(self, sector: int, key_b: bool = False) -> None:
        _call("ztMifareAuthLoad", self._h(), int(key_b), sector)

    def mifare_read(self, block: int) -> bytes:
        return self._bytes_call("ztMifareRead", MIFARE_BLOCK_LENGTH, block)

    def mifare_write(self, block: int, data: BytesLike) -> None:
        _call("ztMifareWrite", self._h(), block, fixed_in(data, MIFARE_BLOCK_LENGTH, "a Mifare block"))

    def mifare_init_value(self, block: int, value: int) -> None:
        _call("ztMifareInitVal", self._h(), block, value)

    def mifare_read_value(self, block: int) -> int:
        value = ctypes.c_int32()
        _call("ztMifareReadVal", self._h(), block, ctypes.byref(value))
        return value.value

    def mifare_increment(self, block: int, value: int) -> None:
        _call("ztMifareIncrement", self._h(), block, value)

    def mifare_decrement(self, block: int, value: int) -> None:
        _call("ztMifareDecrement", self._h(), block, value)

    def mifare_restore(self, block: int) -> None:
        _call("ztMifareRestore", self._h(), block)

    def mifare_transfer(self, block: int) -> None:
        _call("ztMifareTransfer", self._h(), block)

    @staticmethod
    def mifare_first_block(sector: int) -> int:
        """The first absolute block of a sector (0-31: 4 blocks each, 32-39: 16)."""
        return _call("ztMifareBlockAbs", sector)

    # ---- contactless Type B (RP readers)

    def request_type_b(self, p1: int, p2: int, p3: int) -> bytes:
        return self._bytes_call("ztRequestTypeB", size("TYPEB_ANSWER"), p1, p2, p3)

    def attrib_type_b(self, pupi: BytesLike) -> bytes:
        return self._bytes_call("ztTypeBAttrib", size("TYPEB_ANSWER"),
                                fixed_in(pupi, TYPE_B_PUPI_LENGTH, "a PUPI"))

    def halt_type_b(self) -> None:
        _call("ztHaltTypeB", self._h())

    # ---- memory cards: SLE4442, SLE4428, 24Cxx

    def read_4442(self, address: int, length: int) -> bytes:
        return self._bytes_call("ztRead4442", length, address, length)

    def write_4442(self, address: int, data: BytesLike) -> None:
        _call("ztWrite4442", self._h(), address, len(data), bytes_in(data))

    def read_protection_4442(self, address: int = 0, length: int = 32) -> bytes:
        """One byte, 0 or 1, for each of the 32 protection bits."""
        return self._bytes_call("ztPRead4442", size("PROTECTION_4442"), address, length)

    def write_protection_4442(self, address: int, data: BytesLike) -> None:
        _call("ztPWrite4442", self._h(), address, len(data), bytes_in(data))

    def verify_4442(self, psc: BytesLike) -> None:
        _call("ztVerifyPassword4442", self._h(), fixed_in(psc, size("PASSWORD_4442"), "an SLE4442 PSC"))

    def read_psc_4442(self) -> bytes:
        buffer = bytes_out(size("PASSWORD_4442"))
        _call("ztReadPassword4442", self._h(), buffer)
        return bytes(buffer)

    def change_psc_4442(self, psc: BytesLike) -> None:
        _call("ztChangePassword4442", self._h(), fixed_in(psc, size("PASSWORD_4442"), "an SLE4442 PSC"))

    def error_counter_4442(self) -> int:
        """The attempts left."""
        counter = ctypes.c_int32()
        _call("ztGetErrorCounter4442", self._h(), ctypes.byref(counter))
        return counter.value

    def read_4428(self, address: int, length: int) -> bytes:
        return self._bytes_call("ztRead4428", length, address, length)

    def write_4428(self, address: int, data: BytesLike) -> None:
        _call("ztWrite4428", self._h(), address, len(data), bytes_in(data))

    def read_with_protection_4428(self, address: int, length: int) -> bytes:
        """The data with its protection, in the reader's own layout (at most
        2 x `length` bytes)."""
        return self._bytes_call("ztPReadData4428", 2 * length, address, length)

    def write_protected_4428(self, address: int, data: BytesLike) -> None:
        """Writes the bytes and sets their protection bits."""
        _call("ztPWriteData4428", self._h(), address, len(data), bytes_in(data))

    def protect_4428(self, address: int, data: BytesLike) -> None:
        """Sets the protection bits of bytes that already hold `data`."""
        _call("ztPWrite4428", self._h(), address, len(data), bytes_in(data))

    def verify_4428(self, psc: BytesLike) -> None:
        _call("ztVerifyPassword4428", self._h(), fixed_in(psc, size("PASSWORD_4428"), "an SLE4428 PSC"))

    def read_psc_4428(self) -> bytes:
        buffer = bytes_out(size("PASSWORD_4428"))
        _call("ztReadPassword4428", self._h(), buffer)
        return bytes(buffer)

    def change_psc_4428(self, psc: BytesLike) -> None:
        _call("ztChangePassword4428", self._h(), fixed_in(psc, size("PASSWORD_4428"), "an SLE4428 PSC"))

    def error_counter_4428(self) -> int:
        counter = ctypes.c_int32()
        _call("ztGetErrorCounter4428", self._h(), ctypes.byref(counter))
        return counter.value

    def read_24cxx(self, chip: int, address: int, length: int) -> bytes:
        return self._bytes_call("ztRead24CXX", length, chip, address, length)

    def write_24cxx(self, chip: int, address: int, data: BytesLike) -> None:
        _call("ztWrite24CXX", self._h(), chip, address, len(data), bytes_in(data))

    # ---- PIN pad, LCD, voice, magnetic stripe

    def download_master_key(self, index: int, key: BytesLike) -> None:
        """A master key of 8, 16 or 24 bytes."""
        _call("ztKeyPadDownLoadMasterKeyAsc", self._h(), index, len(key), bytes_in(key))

    def download_work_key(self, master_index: int, work_index: int, key: BytesLike) -> None:
        """A work key enciphered under the master key."""
        _call("ztKeyPadDownLoadWorkkeyAsc", self._h(), master_index, work_index, len(key), bytes_in(key))

    def activate_key(self, master_index: int, work_index: int) -> None:
        _call("ztKeyPadActiveKey", self._h(), master_index, work_index)

    def read_pin(self, timeout: int, prompt: int = 0, mode: int = 0) -> str:
        """Waits up to `timeout` seconds for a PIN typed on the pad."""
        return self._text_call("ztPassGetInputExt", "PIN_TEXT", timeout, prompt, mode)

    def start_pin(self, timeout: int, second: int = 0, third: int = 0) -> None:
        """Starts a PIN entry that poll_pin follows and cancel_pin ends."""
        _call("ztPassIn", self._h(), timeout, second, third)

    def poll_pin(self) -> Tuple[str, bool]:
        """(text, done): one '*' a key while the entry runs, the PIN when done."""
        buffer = text_out(size("PIN_TEXT"))
        result = call("ztPassGet", self._h(), buffer)
        if result == RESULT_CODES["ErrPinIncomplete"]:
            return decoded(buffer), False
        check(result, "ztPassGet")
        return decoded(buffer), True

    def cancel_pin(self) -> None:
        _call("ztPassCancel", self._h())

    def lcd_show(self, row: int, column: int, text: str) -> None:
        """Text on the LCD (GB2312 characters)."""
        _call("ztLcdDispInfo", self._h(), row, column, text.encode("gbk"))

    def lcd_show_fixed(self, a: int, b: int, c: int) -> None:
        _call("ztLcdDispFixedInfo", self._h(), a, b, c)

    def lcd_clear(self, line: int = 0) -> None:
        _call("ztLcdClear", self._h(), line)

    def lcd_backlight(self, on: bool) -> None:
        _call("ztLcdCtlBackLight", self._h(), int(on))

    def voice(self, prompt: int) -> None:
        _call("ztVoiceControl", self._h(), prompt)

    def read_magnetic_stripe(self, timeout: int) -> MagneticStripe:
        """Waits up to `timeout` seconds for a card swiped; its three tracks."""
        record = bytes_out(size("MAG_RECORD"))
        _call("ztReadMagCard", self._h(), timeout, record)
        raw = bytes(record)
        tracks = [raw[offset:offset + min(raw[i], area)] for i, (offset, area) in enumerate(_MAG_TRACKS)]
        return MagneticStripe(*tracks)
