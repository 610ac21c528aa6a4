"""Hexadecimal and DES helpers, result codes and their texts."""

from __future__ import annotations

import re

import pytest

import ztreader


@pytest.mark.parametrize("text, expected", [
    ("01ab", b"\x01\xab"),
    ("01 ab", b"\x01\xab"),
    ("01 ab cd", b"\x01\xab\xcd"),
    ("ABC", b"\xab"),  # the unpaired digit is dropped
    ("", b""),
])
def test_from_hex(text, expected):
    assert ztreader.from_hex(text) == expected


def test_to_hex_writes_upper_case_and_round_trips():
    data = bytes(range(256))
    assert ztreader.to_hex(b"\x01\xab") == "01AB"
    assert ztreader.from_hex(ztreader.to_hex(data)) == data
    assert ztreader.to_hex(b"") == ""


def test_a_text_without_digits_is_err_parameter_with_its_names_and_texts():
    with pytest.raises(ztreader.ArgumentError) as caught:
        ztreader.from_hex("xyz")
    error = caught.value
    assert (error.code, error.name, error.macro, error.description, error.text, error.function) == (
        -8, "ErrParameter", "ZT_ERR_PARAMETER", "a wrong argument", "参数错误", "HexToBin")
    assert str(error) == "HexToBin: ZT_ERR_PARAMETER (-8): a wrong argument (参数错误)"


@pytest.mark.parametrize("code, name, text", [
    (0, "ResultOk", "操作成功"),
    (-11, "ErrInvalidHandle", "无效的句柄"),
    (-52, "ErrPinIncomplete", "输入密码还未完成，返回按键个数、*号串"),
    (-4096, "ErrAttributeNotFound", "未找到该属性ID"),
])
def test_code_names_and_texts(code, name, text):
    assert ztreader.code_name(code) == name
    assert ztreader.error_text(code) == text


def test_a_dp_device_status_has_no_name_but_stays_an_error():
    error = ztreader.ZtError(-134)
    assert error.name is None and error.macro is None and error.code == -134 and error.text == "未知错误"


# Each family a caller handles differently: (code name, class, the built-in
# exception it also is).
FAMILY_CASES = [
    ("ErrNoCard", ztreader.NoCardError, None),
    ("ErrCardNotPowered", ztreader.NoCardError, None),
    ("ErrVerify", ztreader.AuthenticationError, None),
    ("ErrNotAuthenticated", ztreader.AuthenticationError, None),
    ("ErrPortInit", ztreader.DeviceError, None),
    ("ErrInvalidHandle", ztreader.DeviceError, None),
    ("ErrNoResponse", ztreader.DeviceError, None),
    ("ErrTimeout", ztreader.ReaderTimeoutError, TimeoutError),
    ("ErrPinTimeout", ztreader.ReaderTimeoutError, TimeoutError),
    ("ErrBaudRate", ztreader.ArgumentError, ValueError),
    ("ErrBlockNumber", ztreader.ArgumentError, ValueError),
    ("ErrCpuApdu", ztreader.ZtError, None),
]


@pytest.mark.parametrize("name, family, builtin", FAMILY_CASES)
def test_result_codes_raise_the_class_of_their_family(name, family, builtin):
    code = ztreader.RESULT_CODES[name]
    with pytest.raises(family) as caught:
        ztreader.errors.check(code, "ztSomething")
    error = caught.value
    assert type(error) is family and isinstance(error, ztreader.ZtError)
    assert builtin is None or isinstance(error, builtin)
    assert (error.code, error.name, error.function) == (code, name, "ztSomething")
    assert (error.macro, error.description) == ztreader.RESULT_NAMES[code] and error.text


def test_every_code_has_the_header_name_and_a_description():
    # ErrInvalidHandle is ZT_ERR_INVALID_HANDLE, ResultOk ZT_RESULT_OK.
    for name, code in ztreader.RESULT_CODES.items():
        macro, description = ztreader.RESULT_NAMES[code]
        assert macro == "ZT_" + re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name).upper() and description, name


KEY = bytes.fromhex("133457799BBCDFF1")
PLAIN = bytes.fromhex("0123456789ABCDEF")
CIPHER = bytes.fromhex("85E813540F0AB405")
TRIPLE_KEY = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")


def test_des_known_answer_and_triple_des_round_trip():
    assert ztreader.des_encrypt(KEY, PLAIN) == CIPHER
    assert ztreader.des_decrypt(KEY, CIPHER) == PLAIN
    data = bytes(range(16))
    enciphered = ztreader.des_encrypt(TRIPLE_KEY, data)
    assert enciphered != data and ztreader.des_decrypt(TRIPLE_KEY, enciphered) == data
    assert ztreader.des(ztreader.TRIPLE_DES_ENCRYPT, TRIPLE_KEY, data) == enciphered
    assert ztreader.des_hex(ztreader.DES_ENCRYPT, KEY.hex(), PLAIN.hex()) == CIPHER.hex().upper()


@pytest.mark.parametrize("call, name", [
    (lambda: ztreader.des(ztreader.DES_ENCRYPT, TRIPLE_KEY, PLAIN), "ErrDataLength"),  # DES takes 8 bytes
    (lambda: ztreader.des_encrypt(KEY, PLAIN[:5]), "ErrDataLength"),
    (lambda: ztreader.des(2, KEY, PLAIN), "ErrParameter"),
    (lambda: ztreader.des_hex(1, KEY.hex()[:15], PLAIN.hex()), "ErrDataLength"),
])
def test_des_refusals(call, name):
    with pytest.raises(ztreader.ZtError) as caught:
        call()
    assert caught.value.name == name


def test_no_usb_reader_is_an_empty_list():
    assert ztreader.list_usb() == []
