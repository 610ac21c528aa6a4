package ztreader;

import com.sun.jna.ptr.IntByReference;
import com.sun.jna.ptr.LongByReference;
import com.sun.jna.ptr.ShortByReference;
import java.util.Arrays;
import java.util.function.ToIntFunction;

/**
 * A reader opened by port and parameter: "COM3" and "9600", a serial device path such as
 * "/dev/ttyUSB0" and its baud rate, "USB" or "USB2", or "USB" and a serial number. close() (or
 * try-with-resources) closes the port. Methods throw ZtException for a negative result code,
 * IllegalArgumentException (or NullPointerException) for an argument the library would refuse or
 * misread; seats are 0 (the card seat) to 5 (SAMs).
 */
public final class Reader implements AutoCloseable {
    public static final int CARD_SEAT = 0;
    // Transfer modes of setTransferMode.
    public static final int PLAIN_FRAMES = 0;
    public static final int ENCRYPTED_CHANNEL = 1;
    public static final int MIFARE_KEY_LENGTH = 6;
    public static final int TYPE_B_PUPI_LENGTH = 4;

    // The three tracks of a magnetic-stripe record: offset, length of the area.
    private static final int[][] MAG_TRACKS = {{3, 80}, {83, 41}, {124, 116}};
    private static final Native LIB = Native.INSTANCE;

    private final String port;
    private final String param;
    private final long handle;
    private boolean open;

    public Reader(String port, String param) {
        this.port = port;
        this.param = param;
        LongByReference opened = new LongByReference();
        call("ztDevOpen", LIB.ztDevOpen(Gbk.zeroTerminated(port, "port"), Gbk.zeroTerminated(param, "param"), opened));
        handle = opened.getValue();
        open = true;
    }

    /** A reader whose port needs no parameter, such as "USB" (the first USB reader) or "USB2". */
    public Reader(String port) {
        this(port, "");
    }

    public String port() {
        return port;
    }

    public String param() {
        return param;
    }

    public boolean isOpen() {
        return open;
    }

    /** The library's handle of the reader (64 bits, unsigned), for the calls of {@link Native}. */
    public long handle() {
        return handle;
    }

    // ---- lifetime

    /** Closes the port; closing again does nothing. */
    @Override
    public void close() {
        if (!open) {
            return;
        }
        open = false;
        call("ztDevClose", LIB.ztDevClose(handle));
    }

    @Override
    public String toString() {
        return "Reader(" + port + ", " + param + ") " + (open ? "handle 0x" + Long.toHexString(handle) : "closed");
    }

    /** Serial numbers of the attached USB readers, in the order USB1, USB2, ... open them; empty
     *  when none is attached. */
    public static String[] listUsb() {
        byte[] buffer = new byte[Sizes.USB_LIST];
        int count = LIB.ztDevGetUsbList(buffer);
        if (count == ResultCodes.ERR_DEVICE_NOT_CONNECTED) {
            return new String[0];
        }
        call("ztDevGetUsbList", count);
        int slot = Sizes.SERIAL_TEXT;
        if (count > buffer.length / slot) {
            throw new ZtException(ResultCodes.ERR_BUFFER_OVERFLOW, "ztDevGetUsbList");
        }
        String[] serials = new String[count];
        for (int i = 0; i < count; i++) {
            serials[i] = Gbk.decode(Arrays.copyOfRange(buffer, i * slot, (i + 1) * slot));
        }
        return serials;
    }

    // ---- the device

    public String version() {
        return text("ztDevGetHardwareVer", Sizes.VERSION_TEXT, b -> LIB.ztDevGetHardwareVer(h(), b));
    }

    public String serialNumber() {
        return text("ztDevGetSerialNumber", Sizes.SERIAL_TEXT, b -> LIB.ztDevGetSerialNumber(h(), b));
    }

    /** The RP reader's remark; DP readers have none. */
    public String remark() {
        return text("ztDevGetRemark", Sizes.REMARK_TEXT, b -> LIB.ztDevGetRemark(h(), b));
    }

    public void led(int led1, int led2, int led3, int led4) {
        call("ztDevLed", LIB.ztDevLed(h(), u8(led1, "led1"), u8(led2, "led2"), u8(led3, "led3"), u8(led4, "led4")));
    }

    public void beep(int times, int onTime, int offTime) {
        call("ztDevBeep", LIB.ztDevBeep(h(), u8(times, "times"), u8(onTime, "onTime"), u8(offTime, "offTime")));
    }

    public void beep() {
        beep(1, 1, 1);
    }

    public void rfControl(int mode) {
        call("ztDevRFControl", LIB.ztDevRFControl(h(), u8(mode, "mode")));
    }

    /** The reader's own baud rate; the port keeps its rate. */
    public void setBaud(int baud) {
        call("ztDevSetBaud", LIB.ztDevSetBaud(h(), u32(baud, "baud")));
    }

    /** PLAIN_FRAMES or ENCRYPTED_CHANNEL; answers the mode before. */
    public int setTransferMode(int mode) {
        return call("ztDevSetTransferMode", LIB.ztDevSetTransferMode(h(), u8(mode, "mode")));
    }

    public int cardStatus(int seat) {
        IntByReference status = new IntByReference();
        call("ztGetCardStatus", LIB.ztGetCardStatus(h(), u8(seat, "seat"), status));
        return status.getValue();
    }

    public void selectMemoryCard(int cardType) {
        call("ztSelectMemoryCard", LIB.ztSelectMemoryCard(h(), u8(cardType, "cardType")));
    }

    public byte[] readConfig(int offset, int length) {
        return bytes("ztDevReadConfig", length(length), b -> LIB.ztDevReadConfig(h(), u32(offset, "offset"), length, b));
    }

    public void writeConfig(int offset, byte[] data) {
        call("ztDevWriteConfig", LIB.ztDevWriteConfig(h(), u32(offset, "offset"), in(data, "data"), data));
    }

    // ---- contact CPU cards and SAMs

    /** Resets the seat's card; answers its ATR. */
    public byte[] reset(int seat) {
        return bytes("ztSmartCardReset", Sizes.ATR, b -> LIB.ztSmartCardReset(h(), u8(seat, "seat"), b));
    }

    public byte[] reset() {
        return reset(CARD_SEAT);
    }

    /** The reader's whole reset record (ztSmartCardReset_EXT). */
    public byte[] resetRecord(int seat) {
        return bytes("ztSmartCardReset_EXT", Sizes.RESET_RECORD, b -> LIB.ztSmartCardReset_EXT(h(), u8(seat, "seat"), b));
    }

    /** Sends a short APDU; answers the response with SW1 SW2. With follow the library answers 61xx
     *  (GET RESPONSE) and 6Cxx itself. */
    public byte[] transmit(byte[] apdu, int seat, boolean follow) {
        int length = in(apdu, "apdu");
        byte slot = u8(seat, "seat");
        if (follow) {
            return bytes("ztSmartCardCommand_EXT", Sizes.RESPONSE,
                         b -> LIB.ztSmartCardCommand_EXT(h(), slot, apdu, length, b));
        }
        return bytes("ztSmartCardCommand", Sizes.RESPONSE, b -> LIB.ztSmartCardCommand(h(), slot, apdu, length, b));
    }

    public byte[] transmit(byte[] apdu, int seat) {
        return transmit(apdu, seat, false);
    }

    public byte[] transmit(byte[] apdu) {
        return transmit(apdu, CARD_SEAT, false);
    }

    /** transmit with the APDU and the response as hexadecimal text. */
    public String transmitHex(String apduHex, int seat, boolean follow) {
        byte[] apdu = Gbk.zeroTerminated(apduHex, "apduHex");
        byte slot = u8(seat, "seat");
        if (follow) {
            return text("ztSmartCardCommand_HEXEXT", Sizes.RESPONSE_HEX,
                        b -> LIB.ztSmartCardCommand_HEXEXT(h(), slot, apdu, b));
        }
        return text("ztSmartCardCommand_HEX", Sizes.RESPONSE_HEX, b -> LIB.ztSmartCardCommand_HEX(h(), slot, apdu, b));
    }

    public String transmitHex(String apduHex) {
        return transmitHex(apduHex, CARD_SEAT, false);
    }

    public void powerDown(int seat) {
        call("ztSmartCardPowerDown", LIB.ztSmartCardPowerDown(h(), u8(seat, "seat")));
    }

    // ---- contactless Type A and Mifare Classic

    /** Finds and selects a card in the field: its UID, ATQA and SAK. */
    public CardOpened openCard(int mode) {
        byte[] uid = new byte[Sizes.UID];
        ShortByReference atqa = new ShortByReference();
        byte[] sak = new byte[1];
        int count = call("ztOpenCard_EXT", LIB.ztOpenCard_EXT(h(), u8(mode, "mode"), uid, atqa, sak));
        return new CardOpened(taken(uid, count, "ztOpenCard_EXT"), atqa.getValue() & 0xFFFF, sak[0] & 0xFF);
    }

    public CardOpened openCard() {
        return openCard(0);
    }

    /** Answers the card's ATQA. */
    public int request(int mode) {
        ShortByReference atqa = new ShortByReference();
        call("ztRequest", LIB.ztRequest(h(), u8(mode, "mode"), atqa));
        return atqa.getValue() & 0xFFFF;
    }

    public byte[] anticoll() {
        return bytes("ztAnticoll", Sizes.UID, b -> LIB.ztAnticoll(h(), b));
    }

    /** Answers the SAK. */
    public int select(byte[] uid) {
        byte[] sak = new byte[1];
        call("ztSelect", LIB.ztSelect(h(), uid, in(uid, "uid"), sak));
        return sak[0] & 0xFF;
    }

    public byte[] rats() {
        return bytes("ztRats", Sizes.ATS, b -> LIB.ztRats(h(), b));
    }

    public void halt() {
        call("ztHalt", LIB.ztHalt(h()));
    }

    public void mifareAuth(int sector, byte[] key, boolean keyB) {
        call("ztMifareAuth", LIB.ztMifareAuth(h(), keyMode(keyB), u32(sector, "sector"),
                                              fixed(key, MIFARE_KEY_LENGTH, "key")));
    }

    public void mifareAuth(int sector, byte[] key) {
        mifareAuth(sector, key, false);
    }

    /** Stores a key in the reader for mifareAuthLoaded (RP readers). */
    public void mifareLoadKey(int sector, byte[] key, boolean keyB) {
        call("ztMifareLoadKey", LIB.ztMifareLoadKey(h(), keyMode(keyB), u32(sector, "sector"),
                                                    fixed(key, MIFARE_KEY_LENGTH, "key")));
    }

    public void mifareAuthLoaded(int sector, boolean keyB) {
        call("ztMifareAuthLoad", LIB.ztMifareAuthLoad(h(), keyMode(keyB), u32(sector, "sector")));
    }

    public byte[] mifareRead(int block) {
        return bytes("ztMifareRead", Sizes.MIFARE_BLOCK, b -> LIB.ztMifareRead(h(), u32(block, "block"), b));
    }

    public void mifareWrite(int block, byte[] data) {
        call("ztMifareWrite", LIB.ztMifareWrite(h(), u32(block, "block"), fixed(data, Sizes.MIFARE_BLOCK, "data")));
    }

    public void mifareInitValue(int block, int value) {
        call("ztMifareInitVal", LIB.ztMifareInitVal(h(), u32(block, "block"), value));
    }

    public int mifareReadValue(int block) {
        IntByReference value = new IntByReference();
        call("ztMifareReadVal", LIB.ztMifareReadVal(h(), u32(block, "block"), value));
        return value.getValue();
    }

    public void mifareIncrement(int block, int value) {
        call("ztMifareIncrement", LIB.ztMifareIncrement(h(), u32(block, "block"), value));
    }

    public void mifareDecrement(int block, int value) {
        call("ztMifareDecrement", LIB.ztMifareDecrement(h(), u32(block, "block"), value));
    }

    public void mifareRestore(int block) {
        call("ztMifareRestore", LIB.ztMifareRestore(h(), u32(block, "block")));
    }

    public void mifareTransfer(int block) {
        call("ztMifareTransfer", LIB.ztMifareTransfer(h(), u32(block, "block")));
    }

    /** The first absolute block of a sector (0-31: 4 blocks each, 32-39: 16). */
    public static int mifareFirstBlock(int sector) {
        return call("ztMifareBlockAbs", LIB.ztMifareBlockAbs(u32(sector, "sector")));
    }

    // ---- contactless Type B (RP readers)

    public byte[] requestTypeB(int p1, int p2, int p3) {
        return bytes("ztRequestTypeB", Sizes.TYPEB_ANSWER,
                     b -> LIB.ztRequestTypeB(h(), u8(p1, "p1"), u8(p2, "p2"), u8(p3, "p3"), b));
    }

    public byte[] attribTypeB(byte[] pupi) {
        byte[] checked = fixed(pupi, TYPE_B_PUPI_LENGTH, "pupi");
        return bytes("ztTypeBAttrib", Sizes.TYPEB_ANSWER, b -> LIB.ztTypeBAttrib(h(), checked, b));
    }

    public void haltTypeB() {
        call("ztHaltTypeB", LIB.ztHaltTypeB(h()));
    }

    // ---- memory cards: SLE4442, SLE4428, 24Cxx

    public byte[] read4442(int address, int length) {
        return bytes("ztRead4442", length(length), b -> LIB.ztRead4442(h(), u32(address, "address"), length, b));
    }

    public void write4442(int address, byte[] data) {
        call("ztWrite4442", LIB.ztWrite4442(h(), u32(address, "address"), in(data, "data"), data));
    }

    /** One byte, 0 or 1, for each of the 32 protection bits. */
    public byte[] readProtection4442(int address, int length) {
        return bytes("ztPRead4442", Sizes.PROTECTION_4442,
                     b -> LIB.ztPRead4442(h(), u32(address, "address"), u32(length, "length"), b));
    }

    public byte[] readProtection4442() {
        return readProtection4442(0, 32);
    }

    public void writeProtection4442(int address, byte[] data) {
        call("ztPWrite4442", LIB.ztPWrite4442(h(), u32(address, "address"), in(data, "data"), data));
    }

    public void verify4442(byte[] psc) {
        call("ztVerifyPassword4442", LIB.ztVerifyPassword4442(h(), fixed(psc, Sizes.PASSWORD_4442, "psc")));
    }

    public byte[] readPsc4442() {
        byte[] psc = new byte[Sizes.PASSWORD_4442];
        call("ztReadPassword4442", LIB.ztReadPassword4442(h(), psc));
        return psc;
    }

    public void changePsc4442(byte[] psc) {
        call("ztChangePassword4442", LIB.ztChangePassword4442(h(), fixed(psc, Sizes.PASSWORD_4442, "psc")));
    }

    /** The attempts left. */
    public int errorCounter4442() {
        IntByReference counter = new IntByReference();
        call("ztGetErrorCounter4442", LIB.ztGetErrorCounter4442(h(), counter));
        return counter.getValue();
    }

    public byte[] read4428(int address, int length) {
        return bytes("ztRead4428", length(length), b -> LIB.ztRead4428(h(), u32(address, "address"), length, b));
    }

    public void write4428(int address, byte[] data) {
        call("ztWrite4428", LIB.ztWrite4428(h(), u32(address, "address"), in(data, "data"), data));
    }

    /** The data with its protection, in the reader's own layout (at most 2 x length bytes). */
    public byte[] readWithProtection4428(int address, int length) {
        if (length > Integer.MAX_VALUE / 2) {
            throw new IllegalArgumentException("length: " + length);
        }
        return bytes("ztPReadData4428", 2 * length(length),
                     b -> LIB.ztPReadData4428(h(), u32(address, "address"), length, b));
    }

    /** Writes the bytes and sets their protection bits. */
    public void writeProtected4428(int address, byte[] data) {
        call("ztPWriteData4428", LIB.ztPWriteData4428(h(), u32(address, "address"), in(data, "data"), data));
    }

    /** Sets the protection bits of bytes that already hold the data. */
    public void protect4428(int address, byte[] data) {
        call("ztPWrite4428", LIB.ztPWrite4428(h(), u32(address, "address"), in(data, "data"), data));
    }

    public void verify4428(byte[] psc) {
        call("ztVerifyPassword4428", LIB.ztVerifyPassword4428(h(), fixed(psc, Sizes.PASSWORD_4428, "psc")));
    }

    public byte[] readPsc4428() {
        byte[] psc = new byte[Sizes.PASSWORD_4428];
        call("ztReadPassword4428", LIB.ztReadPassword4428(h(), psc));
        return psc;
    }

    public void changePsc4428(byte[] psc) {
        call("ztChangePassword4428", LIB.ztChangePassword4428(h(), fixed(psc, Sizes.PASSWORD_4428, "psc")));
    }

    public int errorCounter4428() {
        IntByReference counter = new IntByReference();
        call("ztGetErrorCounter4428", LIB.ztGetErrorCounter4428(h(), counter));
        return counter.getValue();
    }

    public byte[] read24cxx(int chip, int address, int length) {
        return bytes("ztRead24CXX", length(length),
                     b -> LIB.ztRead24CXX(h(), u8(chip, "chip"), u32(address, "address"), length, b));
    }

    public void write24cxx(int chip, int address, byte[] data) {
        call("ztWrite24CXX", LIB.ztWrite24CXX(h(), u8(chip, "chip"), u32(address, "address"), in(data, "data"), data));
    }

    // ---- PIN pad, LCD, voice, magnetic stripe

    /** A master key of 8, 16 or 24 bytes. */
    public void downloadMasterKey(int index, byte[] key) {
        call("ztKeyPadDownLoadMasterKeyAsc",
             LIB.ztKeyPadDownLoadMasterKeyAsc(h(), u8(index, "index"), u8(in(key, "key"), "key"), key));
    }

    /** A work key enciphered under the master key. */
    public void downloadWorkKey(int masterIndex, int workIndex, byte[] key) {
        call("ztKeyPadDownLoadWorkkeyAsc",
             LIB.ztKeyPadDownLoadWorkkeyAsc(h(), u8(masterIndex, "masterIndex"), u8(workIndex, "workIndex"),
                                            u8(in(key, "key"), "key"), key));
    }

    public void activateKey(int masterIndex, int workIndex) {
        call("ztKeyPadActiveKey", LIB.ztKeyPadActiveKey(h(), u8(masterIndex, "masterIndex"), u8(workIndex, "workIndex")));
    }

    /** Waits up to timeout seconds for a PIN typed on the pad. */
    public String readPin(int timeout, int prompt, int mode) {
        return text("ztPassGetInputExt", Sizes.PIN_TEXT,
                    b -> LIB.ztPassGetInputExt(h(), u8(timeout, "timeout"), u8(prompt, "prompt"), u8(mode, "mode"), b));
    }

    public String readPin(int timeout) {
        return readPin(timeout, 0, 0);
    }

    /** Starts a PIN entry that pollPin follows and cancelPin ends. */
    public void startPin(int timeout, int second, int third) {
        call("ztPassIn", LIB.ztPassIn(h(), u8(timeout, "timeout"), u8(second, "second"), u8(third, "third")));
    }

    public PinProgress pollPin() {
        byte[] buffer = new byte[Sizes.PIN_TEXT];
        int result = LIB.ztPassGet(h(), buffer);
        if (result == ResultCodes.ERR_PIN_INCOMPLETE) {
            return new PinProgress(Gbk.decode(buffer), false);
        }
        call("ztPassGet", result);
        return new PinProgress(Gbk.decode(buffer), true);
    }

    public void cancelPin() {
        call("ztPassCancel", LIB.ztPassCancel(h()));
    }

    /** Text on the LCD (GB2312 characters). */
    public void lcdShow(int row, int column, String text) {
        call("ztLcdDispInfo", LIB.ztLcdDispInfo(h(), u8(row, "row"), u8(column, "column"), Gbk.zeroTerminated(text, "text")));
    }

    public void lcdShowFixed(int a, int b, int c) {
        call("ztLcdDispFixedInfo", LIB.ztLcdDispFixedInfo(h(), u8(a, "a"), u8(b, "b"), u8(c, "c")));
    }

    public void lcdClear(int line) {
        call("ztLcdClear", LIB.ztLcdClear(h(), u8(line, "line")));
    }

    public void lcdClear() {
        lcdClear(0);
    }

    public void lcdBacklight(boolean on) {
        call("ztLcdCtlBackLight", LIB.ztLcdCtlBackLight(h(), (byte) (on ? 1 : 0)));
    }

    public void voice(int prompt) {
        call("ztVoiceControl", LIB.ztVoiceControl(h(), u8(prompt, "prompt")));
    }

    /** Waits up to timeout seconds for a card swiped; its three tracks. */
    public MagneticStripe readMagneticStripe(int timeout) {
        byte[] record = new byte[Sizes.MAG_RECORD];
        call("ztReadMagCard", LIB.ztReadMagCard(h(), u8(timeout, "timeout"), record));
        byte[][] tracks = new byte[3][];
        for (int i = 0; i < 3; i++) {
            int length = Math.min(record[i] & 0xFF, MAG_TRACKS[i][1]);
            tracks[i] = Arrays.copyOfRange(record, MAG_TRACKS[i][0], MAG_TRACKS[i][0] + length);
        }
        return new MagneticStripe(tracks[0], tracks[1], tracks[2]);
    }

    // ---- the calls

    private long h() {
        if (!open) {
            throw new ZtException(ResultCodes.ERR_INVALID_HANDLE, "Reader (closed)");
        }
        return handle;
    }

    private static int call(String function, int result) {
        return ZtException.check(result, function);
    }

    private static String text(String function, int size, ToIntFunction<byte[]> call) {
        byte[] buffer = new byte[size];
        call(function, call.applyAsInt(buffer));
        return Gbk.decode(buffer);
    }

    private static byte[] bytes(String function, int length, ToIntFunction<byte[]> call) {
        byte[] buffer = new byte[Math.max(length, 1)];
        return taken(buffer, call(function, call.applyAsInt(buffer)), function);
    }

    /** The first count bytes of an output; a count past the buffer is refused rather than read. */
    static byte[] taken(byte[] buffer, int count, String function) {
        if (count > buffer.length) {
            throw new ZtException(ResultCodes.ERR_BUFFER_OVERFLOW, function);
        }
        return Arrays.copyOf(buffer, count);
    }

    private static int in(byte[] data, String what) {
        if (data == null) {
            throw new NullPointerException(what);
        }
        return data.length;
    }

    /** An input the library reads a fixed number of bytes of, without a length argument. */
    private static byte[] fixed(byte[] data, int length, String what) {
        if (in(data, what) != length) {
            throw new IllegalArgumentException(what + " must be " + length + " bytes, not " + data.length);
        }
        return data;
    }

    private static int length(int length) {
        if (length < 0) {
            throw new IllegalArgumentException("a length is not negative: " + length);
        }
        return length;
    }

    private static byte keyMode(boolean keyB) {
        return (byte) (keyB ? 1 : 0);
    }

    static byte u8(int value, String what) {
        if (value < 0 || value > 255) {
            throw new IllegalArgumentException(what + " must be 0 to 255, not " + value);
        }
        return (byte) value;
    }

    static int u32(int value, String what) {
        if (value < 0) {
            throw new IllegalArgumentException(what + " must not be negative: " + value);
        }
        return value;
    }
}
