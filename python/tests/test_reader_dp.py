"""Reader against ztsim --dp: a reader of the older DP generation, found
once the RP probe stays unanswered."""

from __future__ import annotations

import pytest

import ztreader
from conftest import BAUD

GET_CHALLENGE = bytes.fromhex("0084000008")
CHALLENGE = bytes.fromhex("1122334455667788")
UID = bytes.fromhex("0A0B0C0D")
SERIAL = "ZTDPSIM-PY-0001"
PIN = "123456"


@pytest.fixture
def reader(start_ztsim):
    port = start_ztsim("--dp", "--serial", SERIAL, "--cpu", "0",
                       "--apdu", f"0:{GET_CHALLENGE.hex()}={CHALLENGE.hex()}9000",
                       "--mifare", UID.hex(), "--pin", PIN)
    with ztreader.Reader(port, BAUD) as opened:
        yield opened


def test_device_and_cpu_card(reader):
    assert reader.serial_number() == SERIAL
    assert len(reader.reset()) > 2
    assert reader.transmit(GET_CHALLENGE) == CHALLENGE + b"\x90\x00"


def test_mifare_through_the_front_end(reader):
    assert reader.open_card().uid == UID
    reader.mifare_auth(1, bytes(6 * [0xFF]))
    reader.mifare_init_value(5, 100)
    reader.mifare_increment(5, 25)
    assert reader.mifare_read_value(5) == 125


def test_pin_entry(reader):
    assert reader.read_pin(10) == PIN


@pytest.mark.parametrize("call", [
    lambda r: r.request_type_b(0, 0, 0),
    lambda r: r.reset_record(0),
    lambda r: r.mifare_auth_loaded(1),
], ids=["type-b", "reset-record", "stored-key"])
def test_what_dp_readers_do_not_offer_is_err_command_unsupported(reader, call):
    with pytest.raises(ztreader.ZtError) as caught:
        call(reader)
    assert caught.value.name == "ErrCommandUnsupported"
