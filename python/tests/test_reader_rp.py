"""Reader against ztsim serving an RP reader on a pseudo-terminal."""

from __future__ import annotations

import pytest

import ztreader
from conftest import BAUD

GET_CHALLENGE = bytes.fromhex("0084000008")
CHALLENGE = bytes.fromhex("9F3A51C07E2B6D18")
UID = bytes.fromhex("04A1B2C3")
KEY = bytes(6 * [0xFF])
SERIAL = "ZTSIM-PY-0001"
REMARK = "ZTREADERRP python reader"


@pytest.fixture
def port(start_ztsim):
    return start_ztsim("--serial", SERIAL, "--remark", REMARK, "--cpu", "0",
                       "--apdu", f"0:{GET_CHALLENGE.hex()}={CHALLENGE.hex()}9000",
                       "--mifare", UID.hex(), "--memory", "sle4442")


@pytest.fixture
def reader(port):
    with ztreader.Reader(port, BAUD) as opened:
        yield opened


def test_device_texts(reader):
    assert reader.serial_number() == SERIAL
    assert reader.remark() == REMARK
    assert reader.version()  # the simulator's own version text


def test_leaving_the_context_closes_the_reader(port):
    with ztreader.Reader(port, BAUD) as reader:
        handle = reader.handle
    assert reader.handle is None
    reader.close()  # a second close does nothing
    with pytest.raises(ztreader.ZtError) as caught:
        reader.serial_number()
    assert caught.value.name == "ErrInvalidHandle"
    # the library itself no longer knows the old handle either
    assert ztreader.library().ztSmartCardPowerDown(handle, 0) == ztreader.RESULT_CODES["ErrInvalidHandle"]


def test_a_port_that_does_not_exist_is_a_device_error():
    with pytest.raises(ztreader.DeviceError) as caught:
        ztreader.Reader("/dev/ztreader-no-such-port", BAUD)
    assert caught.value.macro == "ZT_ERR_PORT_INIT" and caught.value.text


def test_the_baud_rate_may_be_an_int_and_a_serial_port_needs_one(port):
    with ztreader.Reader(port, int(BAUD)) as reader:
        assert reader.param == BAUD and reader.serial_number() == SERIAL
    # The library has no default baud rate.
    with pytest.raises(ztreader.ArgumentError) as caught:
        ztreader.Reader(port)
    assert caught.value.macro == "ZT_ERR_BAUD_RATE" and isinstance(caught.value, ValueError)


@pytest.mark.parametrize("call", [
    lambda port: ztreader.Reader(port, 115200.0),
    lambda port: ztreader.Reader(port, None),
    lambda port: ztreader.Reader(3, BAUD),
    lambda port: ztreader.Reader(port, BAUD).reset("0"),
    lambda port: ztreader.Reader(port, BAUD).mifare_read(4.0),
    lambda port: ztreader.Reader(port, BAUD).transmit("0084000008"),
    lambda port: ztreader.des(1, "key", b"12345678"),
])
def test_an_argument_of_the_wrong_type_is_a_type_error(port, call):
    with pytest.raises(TypeError):
        call(port)


@pytest.mark.parametrize("call", [
    lambda reader: reader.reset(256),  # a uint8_t seat: 256 would reach seat 0
    lambda reader: reader.reset(-1),
    lambda reader: reader.mifare_read(2 ** 32),
    lambda reader: reader.set_transfer_mode(257),
])
def test_a_number_its_c_type_cannot_hold_is_a_value_error_before_the_library(reader, call):
    with pytest.raises(ValueError, match="outside"):
        call(reader)
    assert reader.reset(0)  # the reader and its card seat are as they were


def test_cpu_card_apdus_plain_and_over_the_encrypted_channel(reader):
    assert len(reader.reset()) > 2
    assert reader.transmit(GET_CHALLENGE) == CHALLENGE + b"\x90\x00"
    assert reader.transmit_hex("00 84 00 00 08") == (CHALLENGE + b"\x90\x00").hex().upper()
    assert reader.set_transfer_mode(ztreader.ENCRYPTED_CHANNEL) == ztreader.PLAIN_FRAMES
    assert reader.transmit(GET_CHALLENGE, follow=True) == CHALLENGE + b"\x90\x00"
    reader.power_down()


def test_an_empty_seat_is_a_zt_error(reader):
    with pytest.raises(ztreader.ZtError):
        reader.reset(3)


def test_a_closed_reader_is_a_device_error(port):
    reader = ztreader.Reader(port, BAUD)
    reader.close()
    with pytest.raises(ztreader.DeviceError):
        reader.version()


def test_mifare_blocks_and_values(reader):
    opened = reader.open_card()
    assert opened.uid == UID
    reader.mifare_auth(1, KEY)
    block = bytes(range(16))
    reader.mifare_write(4, block)
    assert reader.mifare_read(4) == block
    reader.mifare_init_value(5, 100)
    reader.mifare_increment(5, 25)
    assert reader.mifare_read_value(5) == 125
    reader.mifare_decrement(5, 5)
    assert reader.mifare_read_value(5) == 120


def test_mifare_refusals(reader):
    reader.open_card()
    with pytest.raises(ztreader.AuthenticationError) as caught:
        reader.mifare_auth(1, bytes.fromhex("A0A1A2A3A4A5"))
    assert caught.value.code < 0
    # fixed-length inputs are checked before the library reads them
    with pytest.raises(ValueError):
        reader.mifare_auth(1, KEY[:5])
    with pytest.raises(ValueError):
        reader.mifare_write(4, bytes(15))


@pytest.mark.parametrize("sector, block", [(0, 0), (31, 124), (32, 128), (39, 240)])
def test_first_block_of_a_sector(sector, block):
    assert ztreader.Reader.mifare_first_block(sector) == block


def test_sector_40_is_err_sector_number():
    with pytest.raises(ztreader.ZtError) as caught:
        ztreader.Reader.mifare_first_block(40)
    assert caught.value.name == "ErrSectorNumber"


def test_sle4442_psc_write_and_read_back(reader):
    assert reader.error_counter_4442() == 3
    reader.verify_4442(b"\xff\xff\xff")
    reader.write_4442(32, b"\xc0\xff\xee\x42")
    assert reader.read_4442(32, 4) == b"\xc0\xff\xee\x42"
    assert len(reader.read_protection_4442()) == 32


def test_configuration_area(reader):
    assert len(reader.read_config(0, 32)) == 32


def test_peripherals_answer(reader):
    reader.beep(1, 1, 1)
    reader.led(1, 0, 1, 0)
    reader.lcd_clear()
    reader.lcd_show(0, 0, "欢迎")
    assert reader.card_status(0) >= 0


def test_sle4428_psc_write_and_bytes_with_their_protection(start_ztsim):
    with ztreader.Reader(start_ztsim("--memory", "sle4428"), BAUD) as reader:
        assert reader.error_counter_4428() == 8
        reader.verify_4428(b"\xff\xff")
        reader.write_4428(40, b"\x12\x34\x56")
        assert reader.read_4428(40, 3) == b"\x12\x34\x56"
        with_protection = reader.read_with_protection_4428(40, 3)
        # the RP reader's layout: the data, then the protection bits
        assert 3 < len(with_protection) <= 6 and with_protection[:3] == b"\x12\x34\x56"


def test_24cxx_write_and_read_back(start_ztsim):
    with ztreader.Reader(start_ztsim("--memory", "24c02"), BAUD) as reader:
        reader.write_24cxx(2, 16, b"\xa5\x5a\x00\xff")
        assert reader.read_24cxx(2, 16, 4) == b"\xa5\x5a\x00\xff"
