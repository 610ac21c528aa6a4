#!/usr/bin/python3
"""Drives a private pcscd with the ztReader driver through pyscard.

Run by scripts/pcsc_check.sh, which starts the simulated readers and pcscd
and sets PCSCLITE_CSOCK_NAME. Usage:
    pcsc_session.py CHECK [ARGS]     one check (see CHECKS); exits non-zero on failure
Each check prints "ok NAME" or raises.
"""
import os
import sys
import time

from smartcard.CardConnection import CardConnection
from smartcard.Exceptions import CardConnectionException, NoCardException
from smartcard.System import readers
from smartcard import scard

RP = "ztReader RP 00 "
DP = "ztReader DP 01 "
T0 = CardConnection.T0_protocol
T1 = CardConnection.T1_protocol


def h(text):
    return list(bytes.fromhex(text))


def reader(name):
    for candidate in readers():
        if str(candidate) == name:
            return candidate
    raise AssertionError("no reader %r in %s" % (name, [str(r) for r in readers()]))


def connect(name, protocol=None):
    connection = reader(name).createConnection()
    if protocol is None:
        connection.connect()
    else:
        connection.connect(protocol)
    return connection


def send(connection, apdu):
    data, sw1, sw2 = connection.transmit(apdu)
    return bytes(data).hex().upper(), "%02X%02X" % (sw1, sw2)


def expect(what, got, wanted):
    if got != wanted:
        raise AssertionError("%s: got %r, wanted %r" % (what, got, wanted))


def refused(what, action):
    try:
        action()
    except (CardConnectionException, NoCardException):
        return
    raise AssertionError(what + " was not refused")


def wait_for(name, present, seconds=30.0):
    """Waits until pcscd reports the slot empty or holding a card."""
    wanted = scard.SCARD_STATE_PRESENT if present else scard.SCARD_STATE_EMPTY
    result, context = scard.SCardEstablishContext(scard.SCARD_SCOPE_USER)
    assert result == scard.SCARD_S_SUCCESS
    try:
        states = [(name, scard.SCARD_STATE_UNAWARE)]
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            result, states = scard.SCardGetStatusChange(context, 500, states)
            if result not in (scard.SCARD_S_SUCCESS, scard.SCARD_E_TIMEOUT):
                raise AssertionError("SCardGetStatusChange: %s" % scard.SCardGetErrorMessage(result))
            if states[0][1] & wanted:
                return
            states = [(n, s & ~scard.SCARD_STATE_CHANGED) for n, s, _ in states]
        raise AssertionError("%s did not become %s" % (name, "present" if present else "empty"))
    finally:
        scard.SCardReleaseContext(context)


def drop(connection):
    """Lets go of a handle to a card that is gone, before another comes."""
    try:
        connection.disconnect()
    except CardConnectionException:
        pass


def tell(fifo, line):
    with open(fifo, "w") as control:
        control.write(line + "\n")


# ---- the checks

def check_readers():
    names = sorted(str(r) for r in readers())
    wanted = sorted([RP + "%02d" % n for n in range(7)] + [DP + "%02d" % n for n in range(6)])
    expect("readers", names, wanted)


def check_contact():
    card = connect(RP + "00", T0)
    expect("RP ATR", bytes(card.getATR()).hex().upper(), "3B6800005A5453494D303031")
    expect("RP APDU", send(card, h("0084000008")), ("1122334455667788", "9000"))
    # A status word the card answers passes through unchanged.
    expect("RP unscripted APDU", send(card, h("00B0000000")), ("", "6D00"))
    text = lambda attribute: bytes(card.getAttrib(attribute)).rstrip(b"\0").decode()
    expect("vendor name", text(scard.SCARD_ATTR_VENDOR_NAME), "ztReader")
    expect("reader type", text(scard.SCARD_ATTR_VENDOR_IFD_TYPE), "RP reader")
    expect("serial number", text(scard.SCARD_ATTR_VENDOR_IFD_SERIAL_NO), "ZTPCSC0000000042")
    card.disconnect()
    card = connect(DP + "00", T1)
    expect("DP ATR", bytes(card.getATR()).hex().upper(), "3B808131FE458B")
    expect("DP APDU", send(card, h("00A4040002A0A1")), ("", "6A82"))
    expect("DP APDU again", send(card, h("0084000004")), ("CAFEBABE", "9000"))
    card.disconnect()
    sam = connect(RP + "02", T0)
    expect("SAM APDU", send(sam, h("0084000004")), ("A1A2A3A4", "9000"))
    sam.disconnect()


def check_protocols():
    # The RP card offers T=0 only, the DP card T=1 only.
    refused("T=1 on a T=0 card", lambda: connect(RP + "00", T1))
    refused("T=0 on a T=1 card", lambda: connect(DP + "00", T0))
    connect(RP + "00", T0).disconnect()
    connect(DP + "00", T1).disconnect()


def check_long_apdus(rp_long, dp_long):
    card = connect(RP + "00", T0)
    data, sw = send(card, h(rp_long))
    expect("RP 261-byte APDU", (len(data) // 2, sw), (256, "9000"))
    card.disconnect()
    card = connect(DP + "00", T1)
    data, sw = send(card, h(dp_long))
    expect("DP 255-byte APDU", (len(data) // 2, sw), (252, "9000"))
    refused("a 256-byte APDU on DP", lambda: send(card, h("00D60000FB" + "5A" * 251)))
    expect("DP after the refused APDU", send(card, h("0084000004")), ("CAFEBABE", "9000"))
    card.disconnect()


def mifare_session(name, uid):
    card = connect(name, T1)
    atr = bytes(card.getATR()).hex().upper()
    expect("storage ATR", atr[:24], "3B8F8001804F0CA000000306")
    expect("get UID", send(card, h("FFCA000000")), (uid, "9000"))
    expect("short Le", send(card, h("FFCA000002")), ("", "6C%02X" % (len(uid) // 2)))
    expect("historical bytes", send(card, h("FFCA010000")), ("", "6A81"))
    expect("read unauthenticated", send(card, h("FFB0000410")), ("", "6982"))
    expect("load key", send(card, h("FF82000006FFFFFFFFFFFF")), ("", "9000"))
    expect("authenticate", send(card, h("FF860000050100046000")), ("", "9000"))
    expect("read", send(card, h("FFB0000410")), ("00" * 16, "9000"))
    expect("update", send(card, h("FFD6000510" + "C0FFEE00" * 4)), ("", "9000"))
    expect("read back", send(card, h("FFB0000510")), ("C0FFEE00" * 4, "9000"))
    expect("other sector", send(card, h("FFB0000810")), ("", "6982"))
    expect("wrong length", send(card, h("FFB000040F")), ("", "6700"))
    expect("load wrong key", send(card, h("FF82000106A0A1A2A3A4A5")), ("", "9000"))
    expect("wrong key", send(card, h("FF860000050100086001")), ("", "6300"))
    expect("read after the wrong key", send(card, h("FFB0000810")), ("", "6982"))
    expect("right key after a wrong one", send(card, h("FF860000050100086100")), ("", "9000"))
    expect("read with key B", send(card, h("FFB0000810")), ("00" * 16, "9000"))
    card.disconnect()
    return atr


def check_mifare():
    expect("1K", mifare_session(RP + "01", "11223344")[24:], "030001000000006A")
    expect("4K", mifare_session(DP + "01", "04A1B2C3")[24:], "0300020000000069")


def check_removal(rp_fifo, dp_fifo):
    card = connect(RP + "00", T0)
    tell(rp_fifo, "remove 0")
    wait_for(RP + "00", present=False)
    refused("an APDU to a removed card", lambda: send(card, h("0084000008")))
    drop(card)
    tell(rp_fifo, "insert 0")
    wait_for(RP + "00", present=True)
    card = connect(RP + "00", T0)
    expect("APDU to the card put back", send(card, h("0084000008")), ("1122334455667788", "9000"))
    card.disconnect()

    # A powered field card counts as present until an exchange fails.
    field = connect(DP + "01", T1)
    expect("UID before", send(field, h("FFCA000000")), ("04A1B2C3", "9000"))
    expect("load key", send(field, h("FF82000006FFFFFFFFFFFF")), ("", "9000"))
    expect("authenticate", send(field, h("FF860000050100046000")), ("", "9000"))
    # ztsim takes a move before any request that follows it.
    tell(dp_fifo, "remove field")
    expect("read from a card gone", send(field, h("FFB0000410")), ("", "6300"))
    wait_for(DP + "01", present=False)
    refused("the handle to the card gone", lambda: send(field, h("FFCA000000")))
    drop(field)
    tell(dp_fifo, "insert field")
    wait_for(DP + "01", present=True)
    field = connect(DP + "01", T1)
    expect("UID after", send(field, h("FFCA000000")), ("04A1B2C3", "9000"))
    field.disconnect()

    # A powered, authenticated card taken away while the application holds
    # it and sends nothing: DP readers tell it in their card status, RP
    # readers once the card has been idle for a second.
    for name, fifo in ((DP + "01", dp_fifo), (RP + "01", rp_fifo)):
        field = connect(name, T1)
        expect("load key", send(field, h("FF82000006FFFFFFFFFFFF")), ("", "9000"))
        expect("authenticate", send(field, h("FF860000050100046000")), ("", "9000"))
        tell(fifo, "remove field")
        wait_for(name, present=False, seconds=10)
        refused("the UID of a card gone", lambda: send(field, h("FFCA000000")))
        drop(field)
        tell(fifo, "insert field")
        wait_for(name, present=True)

    card = connect(RP + "01", T1)
    tell(rp_fifo, "remove field")
    card.disconnect()
    wait_for(RP + "01", present=False)
    tell(rp_fifo, "insert field")
    wait_for(RP + "01", present=True)


def check_busy(seconds, slot):
    """One application of two: keeps one slot busy for a while."""
    # Both slots stay busy for `seconds` at least, and each makes a few
    # rounds however slowly a loaded machine runs them.
    deadline = time.monotonic() + float(seconds)
    limit = deadline + 120
    rounds = 0
    busy = lambda: time.monotonic() < deadline or (rounds < 5 and time.monotonic() < limit)
    if slot == "contact":
        card = connect(RP + "00", T0)
        while busy():
            expect("contact APDU", send(card, h("0084000008")), ("1122334455667788", "9000"))
            rounds += 1
    else:
        card = connect(RP + "01", T1)
        expect("load key", send(card, h("FF82000006FFFFFFFFFFFF")), ("", "9000"))
        while busy():
            expect("authenticate", send(card, h("FF860000050100046000")), ("", "9000"))
            expect("read", send(card, h("FFB0000410")), ("00" * 16, "9000"))
            rounds += 1
    card.disconnect()
    if rounds < 5:
        raise AssertionError("only %d rounds on the %s slot" % (rounds, slot))


CHECKS = {
    "readers": check_readers,
    "contact": check_contact,
    "protocols": check_protocols,
    "long-apdus": check_long_apdus,
    "mifare": check_mifare,
    "removal": check_removal,
    "busy": check_busy,
}


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in CHECKS:
        sys.exit("usage: pcsc_session.py {%s} [ARGS]" % ",".join(CHECKS))
    if not os.environ.get("PCSCLITE_CSOCK_NAME"):
        sys.exit("PCSCLITE_CSOCK_NAME must name the private pcscd's socket")
    CHECKS[sys.argv[1]](*sys.argv[2:])
    print("ok", " ".join(sys.argv[1:2]))


if __name__ == "__main__":
    main()
