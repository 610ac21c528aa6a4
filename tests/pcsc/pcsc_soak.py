#!/usr/bin/python3
"""The applications of the pcscd soak (scripts/pcsc_soak.sh).

Every answer an application gets is checked against the card script: a
contact APDU carries a nonce that its answer echoes, with data of a length
and content that only that nonce has; each Mifare block holds contents
known to the application. After a device fault an application may get an
error, never another command's answer. Usage:
    pcsc_soak.py script rp|dp                   ztsim's card words, one a line
    pcsc_soak.py contact rp|dp SIM SECONDS SEED APDU loop on contact seat 0
    pcsc_soak.py field rp|dp SIM SECONDS SEED   Mifare loop on the field
    pcsc_soak.py scan SECONDS                   pcsc_scan -r, again and again
    pcsc_soak.py faults SECONDS PAUSE_MS SEED RP_SIM DP_SIM
SIM names a simulator by its files: SIM.control, the FIFO of its --control,
and SIM.log, its standard error.
Findings are printed as they happen ("MISMATCH ...", "GHOST ...", "STUCK ...",
"LOST ...");
the last line of each is "counts NAME=VALUE ...".
"""
import hashlib
import os
import random
import subprocess
import sys
import time

from smartcard.Exceptions import SmartcardException

from pcsc_session import DP, RP, T0, T1, connect, drop, h, send, tell, wait_for

GENERATIONS = {
    # slot-name prefix, contact protocol, contact card word, field card's UID, ztsim words
    "rp": (RP, T0, "--cpu 0", "11223344", []),
    "dp": (DP, T1, "--cpu 0=3B808131FE458B", "04A1B2C3", ["--dp"]),
}
MIFARE_KEY = "FFFFFFFFFFFF"
# Data blocks of sectors 1 to 3 (the same on a 1K and a 4K card).
BLOCKS = [sector * 4 + block for sector in (1, 2, 3) for block in range(3)]
# How long pcscd may take to tell a card gone, or back (its polls, and a
# device time-out of 5.5 s should a fault meet the poll), counted from the
# move or from the reader's last fault, whichever is later.
GONE_SECONDS = 15.0
BACK_SECONDS = 30.0
RECONNECT_SECONDS = 20.0


def nonce_command(nonce):
    return "80CA00%02X%02X" % (nonce, 1 + nonce % 32)


def nonce_answer(generation, nonce):
    """The data a card answers to the nonce's command: the nonce itself,
    then bytes of that nonce alone, 1 to 32 bytes in all."""
    length = 1 + nonce % 32
    body = hashlib.sha256(("%s %d" % (generation, nonce)).encode()).digest()
    return ("%02X" % nonce + body.hex().upper())[: 2 * length]


def card_script(generation):
    prefix, _, cpu, uid, words = GENERATIONS[generation]
    words = words + cpu.split()
    for nonce in range(256):
        words += ["--apdu", "0:%s=%s9000" % (nonce_command(nonce), nonce_answer(generation, nonce))]
    return words + ["--mifare", uid + (",4k" if generation == "dp" else "")]


class Lost(Exception):
    """A slot, or pcscd, no longer usable."""


class Application:
    """One application's counts and findings."""

    def __init__(self, name):
        self.name = name
        self.counts = {"apdus": 0, "errors": 0, "moves": 0, "mismatches": 0, "ghosts": 0, "stuck": 0, "lost": 0,
                       "gone_after_fault": 0}
        self.failures = 0  # exchanges failed in a row

    def finding(self, kind, text):
        self.counts[{"MISMATCH": "mismatches", "GHOST": "ghosts", "STUCK": "stuck", "LOST": "lost"}[kind]] += 1
        print("%s %s: %s" % (kind, self.name, text), flush=True)

    def transmit(self, card, apdu):
        """The answer, or None when the exchange failed."""
        self.counts["apdus"] += 1
        try:
            answer = send(card, h(apdu))
            self.failures = 0
            return answer
        except SmartcardException:
            self.counts["errors"] += 1
            self.failures += 1
            return None

    def broken(self):
        """The handle is of no more use (pcscd may have powered the card
        afresh after a fault, or the card lost its protocol state). The
        commands right after a failure still go through it: they are the
        ones a late answer could be delivered to."""
        return self.failures >= 3

    def report(self):
        print("counts " + " ".join("%s=%d" % item for item in self.counts.items()), flush=True)
        return 1 if self.counts["lost"] else 0


class SlotLoop(Application):
    """An application on one slot that, now and then, takes its card out
    through the simulator's control, checks that it is gone, and puts it
    back."""

    def __init__(self, name, slot, protocol, sim, where, seed):
        super().__init__(name)
        self.slot = slot
        self.protocol = protocol
        self.fifo = sim + ".control"
        self.sim_log = sim + ".log"
        self.where = where
        self.random = random.Random(seed)
        self.card = None

    def run(self, seconds):
        deadline = time.monotonic() + float(seconds)
        next_move = time.monotonic() + self.random.uniform(5, 15)
        try:
            self.reconnect()
            while time.monotonic() < deadline:
                self.round()
                if self.broken():
                    self.reconnect()
                if time.monotonic() >= next_move and time.monotonic() < deadline - 20:
                    self.move()
                    self.reconnect()
                    next_move = time.monotonic() + self.random.uniform(8, 20)
        except Lost as lost:
            self.finding("LOST", str(lost))
        except Exception as error:  # pcscd gone, say
            self.finding("LOST", repr(error))
        return self.report()

    def reconnect(self):
        """A new handle once pcscd has the card powered again (after a
        fault, pcscd may power it afresh). A card that stays unusable is
        taken out and put back, as its user would; a slot unusable even then
        is lost."""
        if self.card is not None:
            drop(self.card)
        self.card = None
        why = self.connect_again()
        if why is None:
            return
        self.finding("STUCK", "%s unusable with its card in, %d s after its reader's last fault (%s): "
                     "taken out and put back" % (self.slot, RECONNECT_SECONDS, why))
        self.move()
        why = self.connect_again()
        if why is not None:
            raise Lost("%s unusable with its card put back: %s" % (self.slot, why))

    def connect_again(self):
        """Sets the new handle, or answers why none came. A fault of the
        reader's while it tries gives it the time again."""
        self.failures = 0
        start = time.time()
        why = "its card not ready"
        while time.time() < max(start, self.last_fault()) + RECONNECT_SECONDS:
            try:
                card = connect(self.slot, self.protocol)
                if self.ready(card):
                    self.card = card
                    return None
                drop(card)
                self.failures = 0
            except (SmartcardException, AssertionError) as error:
                why = str(error).strip()
            time.sleep(0.2)
        return why

    def ready(self, card):
        return True

    def last_fault(self):
        return last_fault_time(self.sim_log)

    def move(self):
        self.counts["moves"] += 1
        tell(self.fifo, "remove " + self.where)
        # The simulator takes a move before any request that follows it.
        self.check_gone("at once")
        moved = time.time()
        try:
            wait_for(self.slot, present=False, seconds=GONE_SECONDS, since=self.last_fault)
            took = time.time() - moved
            if took > GONE_SECONDS:
                self.counts["gone_after_fault"] += 1
                print("SLOW %s: gone %.1f s after its card left, %.1f s after its reader's last fault" %
                      (self.slot, took, time.time() - self.last_fault()), flush=True)
        except AssertionError:
            self.finding("GHOST", "%s still present %d s after its card left and its reader's last fault" %
                         (self.slot, GONE_SECONDS))
        self.check_gone("once pcscd told it gone")
        try:
            connect(self.slot, self.protocol).disconnect()
            self.finding("GHOST", "%s connected with its card gone" % self.slot)
        except (SmartcardException, AssertionError):
            pass
        if self.card is not None:
            drop(self.card)
        self.card = None
        tell(self.fifo, "insert " + self.where)
        try:
            wait_for(self.slot, present=True, seconds=BACK_SECONDS, since=self.last_fault)
        except AssertionError:
            raise Lost("%s did not see its card back within %d s" % (self.slot, BACK_SECONDS))


class ContactLoop(SlotLoop):
    def __init__(self, generation, sim, seed):
        prefix, protocol = GENERATIONS[generation][:2]
        super().__init__("contact " + generation, prefix + "00", protocol, sim, "0", seed)
        self.generation = generation
        self.nonce = self.random.randrange(256)

    def exchange(self):
        """The answer to the next nonce's APDU, and the answer it must be."""
        self.nonce = (self.nonce + 1) % 256
        wanted = (nonce_answer(self.generation, self.nonce), "9000")
        return self.nonce, self.transmit(self.card, nonce_command(self.nonce)), wanted

    def round(self):
        nonce, got, wanted = self.exchange()
        if got is not None and got != wanted:
            self.finding("MISMATCH", "nonce %02X answered %s %s, wanted %s %s" % ((nonce,) + got + wanted))

    def check_gone(self, when):
        if self.card is None:
            return
        nonce, got, _ = self.exchange()
        if got is not None:
            self.finding("GHOST", "nonce %02X answered %s %s with the card gone (%s)" % ((nonce,) + got + (when,)))


# Status words the driver answers for a field operation the card or the
# device did not complete: refused, or the card's session lost.
FIELD_FAILURES = ("6300", "6982")


class FieldLoop(SlotLoop):
    def __init__(self, generation, sim, seed):
        prefix, uid = GENERATIONS[generation][0], GENERATIONS[generation][3]
        super().__init__("field " + generation, prefix + "01", T1, sim, "field", seed)
        self.uid = uid
        self.generation = generation
        self.writes = 0
        # What each block may hold: one value once a write was answered,
        # the old ones too while a write's fate is unknown.
        self.contents = {block: {"00" * 16} for block in BLOCKS}
        self.block = None  # the block of the sector last authenticated

    def checked(self, what, apdu, wanted_data):
        """True for the right answer, False for a failure; any other
        answer is a finding."""
        got = self.transmit(self.card, apdu)
        if got is None:
            return False
        data, sw = got
        if sw == "9000" and data in wanted_data:
            return True
        if data == "" and sw in FIELD_FAILURES:
            self.counts["errors"] += 1
            return False
        wanted = "|".join(sorted(wanted_data)) or "nothing"
        self.finding("MISMATCH", "%s %s answered %s %s, wanted %s 9000" % (what, apdu, data or "nothing", sw, wanted))
        return False

    def ready(self, card):
        self.card = card
        self.block = None
        return (self.checked("UID", "FFCA000000", {self.uid}) and
                self.checked("load key", "FF82000006" + MIFARE_KEY, {""}))

    def value(self, block):
        self.writes += 1
        body = hashlib.sha256(("%s %d %d" % (self.generation, block, self.writes)).encode()).hexdigest()
        return ("%02X" % block + body.upper())[:32]

    def round(self):
        block = self.random.choice(BLOCKS)
        self.block = None
        # After a failure the driver activates the card again; the next
        # round authenticates anew.
        if not (self.checked("UID", "FFCA000000", {self.uid}) and
                self.checked("authenticate", "FF8600000501%04X6000" % block, {""})):
            return
        self.block = block
        if self.random.random() < 0.3:
            value = self.value(block)
            if self.checked("update", "FFD600%02X10%s" % (block, value), {""}):
                self.contents[block] = {value}
            else:
                self.contents[block].add(value)
        self.checked("read", "FFB000%02X10" % block, self.contents[block])

    def check_gone(self, when):
        if self.card is None or self.block is None:
            return
        got = self.transmit(self.card, "FFB000%02X10" % self.block)
        if got is not None and got[1] == "9000":
            self.finding("GHOST", "block %d read with the card gone (%s): %s" % (self.block, when, got[0]))
        if when != "at once":
            got = self.transmit(self.card, "FFCA000000")
            if got is not None and got[1] == "9000":
                self.finding("GHOST", "UID %s answered with the card gone (%s)" % (got[0], when))


def scan(seconds):
    """pcsc_scan -r again and again: every slot of both readers listed each time."""
    application = Application("scan")
    wanted = [RP + "%02d" % n for n in range(7)] + [DP + "%02d" % n for n in range(6)]
    deadline = time.monotonic() + float(seconds)
    scans = 0
    missed = []
    while time.monotonic() < deadline:
        try:
            listing = subprocess.run(["pcsc_scan", "-r"], capture_output=True, text=True, timeout=30).stdout
        except subprocess.TimeoutExpired:
            listing = ""
        scans += 1
        missing = [name for name in wanted if name not in listing]
        if missing and missing != missed:
            application.finding("LOST", "pcsc_scan -r lists no %s" % ", ".join(missing))
        missed = missing
        time.sleep(1)
    application.counts = {"scans": scans, "lost": application.counts["lost"]}
    return application.report()


# The commands a targeted fault waits for: the contact APDU and the
# field's block read on RP, the block exchange and the front-end tunnel on DP.
FAULT_CODES = {"rp": ["any", "C031", "C146"], "dp": ["any", "21", "F0"]}
FAULT_KINDS = ["late", "silent", "short", "check"]


class FaultedReader:
    """One reader's faults: one at a time, each told only once the one
    before met its command (its simulator says so on its standard error)
    and a pause has passed since. A pause shorter than the time-out lets
    a fault for any command meet the first one after the time-out, often
    the query that puts the line back in step: faults in a row."""

    def __init__(self, generation, sim, pause):
        self.generation = generation
        self.fifo = sim + ".control"
        self.sim_log = sim + ".log"
        self.pause = pause
        self.told = 0
        self.due = time.monotonic() + pause

    def taken(self):
        return faults_taken(self.sim_log)

    def step(self, chooser, start):
        now = time.monotonic()
        if self.taken() < self.told:
            self.due = now + self.pause  # the pause counts from the fault's command
            return
        if now < self.due:
            return
        line = "fault %s %s" % (chooser.choice(FAULT_KINDS), chooser.choice(FAULT_CODES[self.generation]))
        tell(self.fifo, line)
        self.told += 1
        self.due = now + self.pause  # for a fault taken before the next step sees it pending
        # The tick is the frame trace's (ZTREADER_TRACE), to find the fault there.
        print("%6.1f s tick %d %s %s" % (now - start, int(now * 1000), self.generation, line), flush=True)


def faults_taken(sim_log):
    with open(sim_log, errors="replace") as log:
        return sum(1 for line in log if line.startswith("ztsim: fault taken"))


def last_fault_time(sim_log):
    """When the reader's last fault met its command (wall clock), or 0."""
    return os.path.getmtime(sim_log) if faults_taken(sim_log) else 0.0


def faults(seconds, pause_ms, seed, rp_sim, dp_sim):
    """Faults on both readers, each reader's one at a time (FaultedReader);
    none told in the last 20 s, so that each has met its command before the
    applications stop, or waits for one that does not come (untaken).
    Counts the faults that met their command."""
    chooser = random.Random(seed)
    pause = int(pause_ms) / 1000.0
    readers = [FaultedReader("rp", rp_sim, pause), FaultedReader("dp", dp_sim, pause)]
    start = time.monotonic()
    while time.monotonic() - start < float(seconds) - 20:
        for reader in readers:
            reader.step(chooser, start)
        time.sleep(0.1)
    time.sleep(max(0.0, start + float(seconds) - time.monotonic()))
    taken = sum(reader.taken() for reader in readers)
    told = sum(reader.told for reader in readers)
    print("counts faults=%d untaken=%d" % (taken, told - taken), flush=True)
    return 0


def main():
    role = sys.argv[1] if len(sys.argv) > 1 else ""
    args = sys.argv[2:]
    if role == "script":
        print("\n".join(card_script(*args)))
        return 0
    if not os.environ.get("PCSCLITE_CSOCK_NAME"):
        sys.exit("PCSCLITE_CSOCK_NAME must name the private pcscd's socket")
    if role == "contact":
        return ContactLoop(args[0], args[1], int(args[3])).run(args[2])
    if role == "field":
        return FieldLoop(args[0], args[1], int(args[3])).run(args[2])
    if role == "scan":
        return scan(*args)
    if role == "faults":
        return faults(*args)
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
