"""ztreader: the ztReader smart-card readers from Python.

    import ztreader
    with ztreader.Reader("/dev/ttyUSB0", 115200) as reader:
        print(reader.version())
        atr = reader.reset()
        response = reader.transmit(bytes.fromhex("0084000008"))

The library is libztReader.so.1 (ztReader.dll on Windows), found by the
system's loader, or the file that the environment variable ZTREADER_LIBRARY
names. Every export is reachable, typed, through ztreader.library().
"""

from ._bindings import SIZES, VERSION as __version__
from ._library import LibraryError, library
from .errors import (RESULT_CODES, RESULT_NAMES, ArgumentError, AuthenticationError, DeviceError, NoCardError,
                     ReaderTimeoutError, ZtError, code_name, error_text)
from .idcard import IdCardError, IdCardReader, IdentityCard, read_id_card
from .reader import CARD_SEAT, ENCRYPTED_CHANNEL, PLAIN_FRAMES, CardOpened, MagneticStripe, Reader, list_usb
from .utils import (DES_DECRYPT, DES_ENCRYPT, TRIPLE_DES_DECRYPT, TRIPLE_DES_ENCRYPT, des, des_decrypt,
                    des_encrypt, des_hex, from_hex, to_hex)

__all__ = [
    "ArgumentError", "AuthenticationError", "CARD_SEAT", "CardOpened", "DES_DECRYPT", "DES_ENCRYPT", "DeviceError",
    "ENCRYPTED_CHANNEL", "IdCardError", "IdCardReader", "IdentityCard", "LibraryError", "MagneticStripe",
    "NoCardError", "PLAIN_FRAMES", "RESULT_CODES", "RESULT_NAMES", "Reader", "ReaderTimeoutError", "SIZES",
    "TRIPLE_DES_DECRYPT", "TRIPLE_DES_ENCRYPT", "ZtError", "code_name", "des", "des_decrypt", "des_encrypt",
    "des_hex", "error_text", "from_hex", "library", "list_usb", "read_id_card", "to_hex", "__version__",
]
