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


def wait_for(name, present, seconds=30.0, since=lambda: 0.0):
    """Waits until pcscd reports the slot empty or holding a card, for
    `seconds` from now or from `since()` (a wall-clock time), whichever is
    later."""
    wanted = scard.SCARD_STATE_PRESENT if present else scard.SCARD_STATE_EMPTY
    result, context = scard.SCardEstablishContext(scard.SCARD_SCOPE_USER)
    assert result == scard.SCARD_S_SUCCESS
    try:
        states = [(name, scard.SCARD_STATE_UNAWARE)]
        start = time.time()
        while time.time() < max(start, since()) + seconds:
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


# ---- PC/SC Part 10: the PIN pad, the properties and the escapes

FEATURE_REQUEST = scard.SCARD_CTL_CODE(3400)
VERIFY, MODIFY, PIN_PROPERTIES, TLV_PROPERTIES, ESCAPE = 0x06, 0x07, 0x0A, 0x12, 0x13
PIN_FEATURES = [VERIFY, MODIFY, PIN_PROPERTIES, TLV_PROPERTIES, ESCAPE]


def feature_code(tag):
    return scard.SCARD_CTL_CODE(0x330000 + tag)


def control(name, code, data=b"", direct=False):
    """SCardControl on a slot; (result, answer bytes)."""
    result, context = scard.SCardEstablishContext(scard.SCARD_SCOPE_USER)
    assert result == scard.SCARD_S_SUCCESS
    try:
        if direct:
            result, card, _ = scard.SCardConnect(context, name, scard.SCARD_SHARE_DIRECT, 0)
        else:
            result, card, _ = scard.SCardConnect(context, name, scard.SCARD_SHARE_SHARED,
                                                 scard.SCARD_PROTOCOL_T0 | scard.SCARD_PROTOCOL_T1)
        if result != scard.SCARD_S_SUCCESS:
            raise AssertionError("connect %s: %s" % (name, scard.SCardGetErrorMessage(result)))
        result, answer = scard.SCardControl(card, code, list(data))
        scard.SCardDisconnect(card, scard.SCARD_LEAVE_CARD)
        return result, bytes(answer)
    finally:
        scard.SCardReleaseContext(context)


def verify_structure(template, fmt, block, length, fewest=4, most=8):
    head = bytes([0x1E, 0x00, fmt, block, length, most, fewest, 0x02, 0x01, 0x09, 0x04, 0x00, 0x00, 0x00, 0x00])
    return head + len(template).to_bytes(4, "little") + template


def modify_structure(template, fmt, block, length, offset_old, offset_new, confirm):
    head = bytes([0x1E, 0x00, fmt, block, length, offset_old, offset_new, 0x08, 0x04, confirm, 0x02, 0x03,
                  0x09, 0x04, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00])
    return head + len(template).to_bytes(4, "little") + template


ASCII = verify_structure(bytes.fromhex("0020000108" + "FF" * 8), 0x82, 0x08, 0x00)
CHANGE = modify_structure(bytes.fromhex("0024000110" + "FF" * 16), 0x82, 0x08, 0x00, 0, 8, 0x03)

# What the person types for each operation, what the application gets, and
# the APDU the card takes as the right one (its PIN block). The simulated
# readers get the entries in this order (pin-words).
PIN_CASES = [
    ("ASCII, FF-padded 8-byte block", VERIFY, ASCII, ["1357"], "9000", "002000010831333537FFFFFFFF"),
    ("a wrong PIN", VERIFY, ASCII, ["2468"], "63C2", None),
    ("BCD, ISO 9564 format 2 with its length",
     VERIFY, verify_structure(bytes.fromhex("002000020820" + "FF" * 7), 0x41, 0x48, 0x04),
     ["135792"], "9000", "002000020826135792FFFFFFFF"),
    ("binary, right justified", VERIFY, verify_structure(bytes.fromhex("0020000308" + "00" * 8), 0x84, 0x08, 0x00),
     ["2580"], "9000", "00200003080000000002050800"),
    ("ASCII, the block as long as the PIN (Lc set)", VERIFY, verify_structure(bytes.fromhex("00200004"), 0x82, 0x00, 0x00),
     ["97531"], "9000", "00200004053937353331"),
    ("ASCII after a one-byte length", VERIFY,
     verify_structure(bytes.fromhex("0020000508" + "FF" * 8), 0x8A, 0x88, 0x10, most=7),
     ["8642"], "9000", "00200005080438363432FFFFFF"),
    ("the cancel key", VERIFY, ASCII, ["cancel"], "6401", None),
    ("nobody types", VERIFY, ASCII, ["none"], "6400", None),
    ("a PIN too short", VERIFY, ASCII, ["135"], "6403", None),
    ("a structure one byte shorter than it says", VERIFY, ASCII[:-1], [], "6B80", None),
    ("a coding the pad does not know", VERIFY, verify_structure(bytes.fromhex("0020000108" + "FF" * 8), 0x83, 0x08, 0x00),
     [], "6B80", None),
    ("change: current, new, confirmation", MODIFY, CHANGE, ["1357", "8642", "8642"], "9000",
     "002400011031333537FFFFFFFF38363432FFFFFFFF"),
    ("change: a confirmation that differs", MODIFY, CHANGE, ["1357", "8642", "8643"], "6402", None),
    ("the right PIN once more", VERIFY, ASCII, ["1357"], "9000", None),
]

# PIN encodings that must never show in a log: the ASCII, BCD and binary
# forms of the PINs typed above, as the logs write bytes.
PIN_IN_CLEAR = ["31 33 35 37", "32 34 36 38", "13 57 92", "02 05 08 00", "39 37 35 33 31", "38 36 34 32",
                "31 33 35", "39 39 39 39"]


def sim_words():
    """The ztsim options the PIN cases need, for pcsc_check.sh."""
    words = []
    for _, _, _, entries, _, right in PIN_CASES:
        words += ["--pin %s" % entry for entry in entries]
        if right:
            words.append("--verify 0:%s" % right)
    print(" ".join(words))


def tlv(tag, *parts):
    body = b"".join(parts)
    return bytes([tag, len(body)]) + body


def opensc_words():
    """The RP card as OpenSC's tools see it, for pcsc_check.sh: a master file
    for opensc-explorer (whose "verify CHV9" takes 1357 on the pad), and the
    smallest PKCS#15 application OpenSC binds to, with one PIN (reference
    0A, ASCII padded with FF to 8 bytes) that pkcs15-tool verifies on the
    pad, first with 1357, then with a wrong 9999."""
    odf = tlv(0xA8, tlv(0x30, tlv(0x04, bytes.fromhex("3F0050154401"))))  # authObjects at 4401
    token = tlv(0x30, tlv(0x02, b"\x00"), tlv(0x04, bytes.fromhex("01020304")), tlv(0x0C, b"ZTSM"),
                tlv(0x80, b"TEST"), tlv(0x03, b"\x00"))
    pin = tlv(0x30, tlv(0x03, b"\x02\x0C"),  # initialized, needs padding
              tlv(0x0A, b"\x01"), tlv(0x02, b"\x04"), tlv(0x02, b"\x08"), tlv(0x02, b"\x08"),
              tlv(0x80, b"\x0A"), tlv(0x04, b"\xFF"))
    aodf = tlv(0x30, tlv(0x30, tlv(0x0C, b"PIN")), tlv(0x30, tlv(0x04, b"\x01")), tlv(0xA1, pin))
    answers = [("00A40000023F00", "6F0483023F00"), ("00A40800022F00", None), ("00A4080C025015", ""),
               ("00A40800025015", "6F0783025015820138")]
    for fid, content in (("5031", odf), ("5032", token), ("4401", aodf)):
        fci = tlv(0x6F, tlv(0x83, bytes.fromhex(fid)), tlv(0x82, b"\x01"), tlv(0x80, len(content).to_bytes(2, "big")))
        answers.append(("00A4080004" + "5015" + fid, fci.hex()))
        answers.append(("00B00000%02X" % len(content), content.hex()))
    words = ["--apdu 0:%s=%s" % (apdu, "6A82" if answer is None else answer.upper() + "9000")
             for apdu, answer in answers]
    words += ["--verify 0:002000090431333537", "--pin 1357",
              "--verify 0:0020000A0831333537FFFFFFFF", "--pin 1357", "--pin 9999"]
    print(" ".join(words))


def check_features():
    for name in (RP + "00", DP + "00", DP + "01"):
        for direct in (False, True):
            result, answer = control(name, FEATURE_REQUEST, direct=direct)
            expect("feature request on %s" % name, result, scard.SCARD_S_SUCCESS)
            records = [answer[i:i + 6] for i in range(0, len(answer), 6)]
            expect("features of %s" % name, [r[0] for r in records], PIN_FEATURES)
            for r in records:
                expect("code of feature %02X" % r[0], (r[1], int.from_bytes(r[2:], "big")), (4, feature_code(r[0])))
    for name in (RP + "01", RP + "02", DP + "05"):
        result, answer = control(name, FEATURE_REQUEST, direct=True)
        expect("features of %s" % name, list(answer[::6]), [TLV_PROPERTIES, ESCAPE])
    result, _ = control(RP + "02", feature_code(VERIFY), ASCII, direct=True)
    expect("PIN entry on a SAM slot", result, scard.SCARD_E_UNSUPPORTED_FEATURE)
    result, _ = control(RP + "00", scard.SCARD_CTL_CODE(1), direct=True)
    expect("an unknown control code", result, scard.SCARD_E_UNSUPPORTED_FEATURE)


def check_properties():
    for name, version in ((RP + "00", b"ZT-RP SIM V1.00"), (DP + "00", b"DP-SIM V1.00")):
        result, answer = control(name, feature_code(PIN_PROPERTIES), direct=True)
        expect("PIN properties of %s" % name, (result, answer.hex().upper()), (scard.SCARD_S_SUCCESS, "10040200"))
        result, answer = control(name, feature_code(TLV_PROPERTIES), direct=True)
        expect("TLV properties", result, scard.SCARD_S_SUCCESS)
        found, at = {}, 0
        while at + 2 <= len(answer):
            found[answer[at]] = answer[at + 2:at + 2 + answer[at + 1]]
            at += 2 + answer[at + 1]
        expect("TLV records end where the answer ends", at, len(answer))
        expect("wLcdLayout", found.get(0x01), bytes.fromhex("1004"))
        expect("bEntryValidationCondition", found.get(0x02), b"\x02")
        expect("PIN sizes", (found.get(0x06), found.get(0x07)), (b"\x04", b"\x0c"))
        expect("sFirmwareID", found.get(0x08), version)
        expect("no USB IDs for a serial reader", 0x0B in found, False)


def run_pin_cases(name):
    card = connect(name)
    try:
        for what, feature, structure, _, sw, _ in PIN_CASES:
            expect("%s on %s" % (what, name), bytes(card.control(feature_code(feature), list(structure))).hex().upper(), sw)
        # The PIN goes to the slot's card only: the application's own APDUs still work.
        expect("an APDU after the PIN entries", send(card, h("00B0000000"))[1], "6D00")
    finally:
        card.disconnect()


def log_lines(path):
    with open(path, encoding="ascii") as log:
        return log.read().split("\n")[:-1]


def check_pin_pad(rp_log, dp_log):
    run_pin_cases(RP + "00")
    run_pin_cases(DP + "00")
    # The prompts of verification and change reached the pads.
    rp = log_lines(rp_log)
    for line in ("lcd-fixed 02 01 05", "lcd-fixed 02 01 0B", "lcd-fixed 02 01 0C", "lcd-fixed 02 01 0A",
                 "pin-entry 00 1E 03"):
        expect("RP log has %r" % line, line in rp, True)
    dp = log_lines(dp_log)
    for line in ("pin-entry 82 1E", "pin-entry 84 1E", "pin-entry 85 1E", "pin-entry 81 1E"):
        expect("DP log has %r" % line, line in dp, True)


def check_escapes(rp_log, dp_log):
    escapes = [h("010A0105"), h("0201000101"), h("0301024142B0A1"), h("0402"), h("0503"), h("0601")]
    ok = (scard.SCARD_S_SUCCESS, "00000000")
    unsupported = (scard.SCARD_S_SUCCESS, "E9FFFFFF")  # the library's ErrCommandUnsupported, -23
    for name, log, answers, lines in (
            (RP + "02", rp_log, [ok] * 6,
             ["beep 0A 01 05", "led 0B", "lcd-text 01 02 64", "lcd-clear 02", "voice 03", "backlight 01"]),
            (DP + "02", dp_log, [ok, unsupported, ok, ok, ok, unsupported],
             ["beep 05", "lcd-text 00 01 04", "lcd-clear", "voice 00"])):
        before = len(log_lines(log))
        for escape, wanted in zip(escapes, answers):
            result, answer = control(name, feature_code(ESCAPE), escape, direct=True)
            expect("escape %s on %s" % (bytes(escape).hex(), name), (result, answer.hex().upper()), wanted)
        for bad in (b"", h("07"), h("010A01"), h("030102"), h("0301024100")):
            result, _ = control(name, feature_code(ESCAPE), bad, direct=True)
            expect("malformed escape %s" % bytes(bad).hex(), result, scard.SCARD_E_UNSUPPORTED_FEATURE)
        expect("what reached %s" % name, log_lines(log)[before:], lines)


def check_secrets(*logs):
    """No PIN typed on the pads shows in clear in the frame trace or pcscd's log."""
    for path in logs:
        with open(path, encoding="latin-1") as log:
            text = log.read().upper()
        expect("%s is written" % path, len(text) > 0, True)
        for pin in PIN_IN_CLEAR:
            if pin in text:
                raise AssertionError("%s shows %s in clear" % (path, pin))


CHECKS = {
    "readers": check_readers,
    "contact": check_contact,
    "protocols": check_protocols,
    "long-apdus": check_long_apdus,
    "mifare": check_mifare,
    "removal": check_removal,
    "busy": check_busy,
    "features": check_features,
    "properties": check_properties,
    "pin-pad": check_pin_pad,
    "escapes": check_escapes,
    "secrets": check_secrets,
}


def main():
    if sys.argv[1:2] in (["sim-words"], ["opensc-words"]):
        (sim_words if sys.argv[1] == "sim-words" else opensc_words)()
        return
    if len(sys.argv) < 2 or sys.argv[1] not in CHECKS:
        sys.exit("usage: pcsc_session.py {%s} [ARGS]" % ",".join(CHECKS))
    if not os.environ.get("PCSCLITE_CSOCK_NAME"):
        sys.exit("PCSCLITE_CSOCK_NAME must name the private pcscd's socket")
    CHECKS[sys.argv[1]](*sys.argv[2:])
    print("ok", " ".join(sys.argv[1:2]))


if __name__ == "__main__":
    main()
