// The Java binding against ztsim (RP and DP readers on pseudo-terminals), the
// stand-in cardapi3 and the library's own tables. One group a run:
//   java -cp ztreader.jar:jna.jar:. ReaderTests offline|rp|dp|idcard|idcard-missing
// ZTSIM names the simulator, CARDAPI3_CARD the stand-in's card (idcard).
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.concurrent.TimeUnit;
import ztreader.DesMode;
import ztreader.Gbk;
import ztreader.IdCardException;
import ztreader.IdCardReader;
import ztreader.IdentityCard;
import ztreader.Native;
import ztreader.Reader;
import ztreader.ResultCodes;
import ztreader.Utils;
import ztreader.ZtException;

public final class ReaderTests {
    private static final String BAUD = "115200";
    private static final byte[] GET_CHALLENGE = hex("0084000008");
    private static final byte[] KEY = hex("FFFFFFFFFFFF");
    private static final String RP_CHALLENGE = "9F3A51C07E2B6D18";
    private static final List<Process> SIMULATORS = new ArrayList<>();

    interface Test {
        void run() throws Exception;
    }

    public static void main(String[] args) throws Exception {
        Map<String, Map<String, Test>> groups = new LinkedHashMap<>();
        groups.put("offline", tests("missingPort", (Test) ReaderTests::missingPort,
                                    "resultCodeTexts", (Test) ReaderTests::resultCodeTexts,
                                    "gbkTexts", (Test) ReaderTests::gbkTexts,
                                    "hexAndDes", (Test) ReaderTests::hexAndDes,
                                    "firstBlocks", (Test) ReaderTests::firstBlocks));
        groups.put("rp", tests("rpDevice", (Test) ReaderTests::rpDevice,
                               "rpCloseAndWrongHandle", (Test) ReaderTests::rpCloseAndWrongHandle,
                               "rpCpuCard", (Test) ReaderTests::rpCpuCard,
                               "rpMifare", (Test) ReaderTests::rpMifare,
                               "rpMemoryCards", (Test) ReaderTests::rpMemoryCards,
                               "rpPeripherals", (Test) ReaderTests::rpPeripherals,
                               "rpArgumentsRefused", (Test) ReaderTests::rpArgumentsRefused));
        groups.put("dp", tests("dpCpuCardAndMifare", (Test) ReaderTests::dpCpuCardAndMifare,
                               "dpPinPad", (Test) ReaderTests::dpPinPad,
                               "dpUnsupported", (Test) ReaderTests::dpUnsupported));
        groups.put("idcard", tests("idCardSample", (Test) ReaderTests::idCardSample));
        groups.put("idcard-missing", tests("idCardWithoutLibrary", (Test) ReaderTests::idCardWithoutLibrary));
        Map<String, Test> group = args.length == 1 ? groups.get(args[0]) : null;
        if (group == null) {
            System.err.println("usage: ReaderTests " + String.join("|", groups.keySet()));
            System.exit(2);
        }
        int failed = 0;
        for (Map.Entry<String, Test> test : group.entrySet()) {
            try {
                test.getValue().run();
                System.out.println("ok      " + test.getKey());
            } catch (Throwable error) {
                failed++;
                System.out.println("FAILED  " + test.getKey() + ": " + error);
                error.printStackTrace(System.out);
            }
        }
        for (Process simulator : SIMULATORS) {
            simulator.getOutputStream().close(); // --stdin-lifetime: it stops
            if (!simulator.waitFor(5, TimeUnit.SECONDS)) {
                simulator.destroyForcibly();
            }
        }
        System.out.println((group.size() - failed) + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }

    // ---- without a reader

    static void missingPort() {
        ZtException error = throwsA(ZtException.class, () -> new Reader("/dev/ztreader-no-such-port", BAUD));
        check(error.getCode() < 0 && error.getName() != null && !error.getText().isEmpty()
              && !error.getDescription().isEmpty(), "a ZtException with name and texts: " + error.getMessage());
        equal("ztDevOpen", error.getFunction());
    }

    static void resultCodeTexts() {
        equal("操作成功", ZtException.textOf(ResultCodes.RESULT_OK));
        equal("ErrInvalidHandle", ZtException.nameOf(-11));
        equal("no open reader has this handle", ZtException.descriptionOf(ResultCodes.ERR_INVALID_HANDLE));
        // A DP reader's own status byte has no name; the library still has a text for it.
        equal(null, ZtException.nameOf(-130));
        check(new ZtException(-130, "x").getMessage().contains("device status"), "named a device status");
    }

    static void gbkTexts() {
        equal("B2D9D7F7B3C9B9A6", Utils.toHex(Gbk.encode("操作成功")));
        equal("欢迎", Gbk.decode(new byte[] {(byte) 0xBB, (byte) 0xB6, (byte) 0xD3, (byte) 0xAD, 0, 0x41}));
        throwsA(IllegalArgumentException.class, () -> Gbk.encode("\uD83D\uDE00"));
    }

    static void hexAndDes() {
        equal("00A5FF", Utils.toHex(new byte[] {0x00, (byte) 0xA5, (byte) 0xFF}));
        equal("00A5FF", Utils.toHex(Utils.fromHex("00 a5:Ff 7")));
        equal("ErrParameter", throwsA(ZtException.class, () -> Utils.fromHex("zz")).getName());
        byte[] key = hex("0123456789ABCDEF");
        byte[] cipher = Utils.desEncrypt(key, "Now is t".getBytes(StandardCharsets.US_ASCII));
        equal("3FA40E8A984D4815", Utils.toHex(cipher));
        equal("Now is t", new String(Utils.desDecrypt(key, cipher), StandardCharsets.US_ASCII));
        equal("3FA40E8A984D4815", Utils.desHex(DesMode.ENCRYPT, "0123456789ABCDEF", "4E6F772069732074"));
    }

    static void firstBlocks() {
        int[][] cases = {{0, 0}, {31, 124}, {32, 128}, {39, 240}};
        for (int[] c : cases) {
            equal(c[1], Reader.mifareFirstBlock(c[0]));
        }
        equal("ErrSectorNumber", throwsA(ZtException.class, () -> Reader.mifareFirstBlock(40)).getName());
    }

    // ---- an RP reader

    static Reader openRp(String... options) throws Exception {
        List<String> all = new ArrayList<>(Arrays.asList("--serial", "ZTSIM-JAVA-0001", "--remark",
            "ZTREADERRP java reader", "--cpu", "0", "--apdu", "0:0084000008=" + RP_CHALLENGE + "9000",
            "--mifare", "04A1B2C3"));
        all.addAll(options.length > 0 ? Arrays.asList(options) : Arrays.asList("--memory", "sle4442"));
        return new Reader(startZtsim(all.toArray(new String[0])), BAUD);
    }

    static void rpDevice() throws Exception {
        try (Reader reader = openRp()) {
            equal("ZTSIM-JAVA-0001", reader.serialNumber());
            equal("ZTREADERRP java reader", reader.remark());
            check(!reader.version().isEmpty(), "a version text");
            equal(32, reader.readConfig(0, 32).length);
        }
    }

    static void rpCloseAndWrongHandle() throws Exception {
        Reader reader = openRp();
        long handle = reader.handle();
        reader.close();
        reader.close(); // a second close does nothing
        equal("ErrInvalidHandle", throwsA(ZtException.class, reader::serialNumber).getName());
        // the library itself no longer knows the old handle either
        equal(ResultCodes.ERR_INVALID_HANDLE, Native.INSTANCE.ztSmartCardPowerDown(handle, (byte) 0));
        equal(ResultCodes.ERR_INVALID_HANDLE, Native.INSTANCE.ztDevBeep(0x7A7A7A7A7A7A7A7AL, (byte) 1, (byte) 1, (byte) 1));
    }

    static void rpCpuCard() throws Exception {
        try (Reader reader = openRp()) {
            check(reader.reset().length > 2, "an ATR");
            String expected = RP_CHALLENGE + "9000";
            equal(expected, Utils.toHex(reader.transmit(GET_CHALLENGE)));
            equal(expected, reader.transmitHex("00 84 00 00 08"));
            equal(Reader.PLAIN_FRAMES, reader.setTransferMode(Reader.ENCRYPTED_CHANNEL));
            equal(expected, Utils.toHex(reader.transmit(GET_CHALLENGE, 0, true)));
            reader.powerDown(0);
            throwsA(ZtException.class, () -> reader.reset(3)); // an empty seat
        }
    }

    static void rpMifare() throws Exception {
        try (Reader reader = openRp()) {
            equal("04A1B2C3", Utils.toHex(reader.openCard().uid()));
            reader.mifareAuth(1, KEY);
            byte[] block = new byte[16];
            for (int i = 0; i < block.length; i++) {
                block[i] = (byte) i;
            }
            reader.mifareWrite(4, block);
            equal(Utils.toHex(block), Utils.toHex(reader.mifareRead(4)));
            reader.mifareInitValue(5, 100);
            reader.mifareIncrement(5, 25);
            equal(125, reader.mifareReadValue(5));
            reader.mifareDecrement(5, 5);
            equal(120, reader.mifareReadValue(5));
            check(throwsA(ZtException.class, () -> reader.mifareAuth(1, hex("A0A1A2A3A4A5"))).getCode() < 0, "a wrong key");
        }
    }

    static void rpMemoryCards() throws Exception {
        try (Reader reader = openRp()) {
            equal(3, reader.errorCounter4442());
            reader.verify4442(hex("FFFFFF"));
            reader.write4442(32, hex("C0FFEE42"));
            equal("C0FFEE42", Utils.toHex(reader.read4442(32, 4)));
            equal(32, reader.readProtection4442().length);
        }
        try (Reader reader = openRp("--memory", "24c02")) {
            reader.write24cxx(2, 16, hex("A55A00FF"));
            equal("A55A00FF", Utils.toHex(reader.read24cxx(2, 16, 4)));
        }
    }

    static void rpPeripherals() throws Exception {
        try (Reader reader = openRp()) {
            reader.beep(1, 1, 1);
            reader.led(1, 0, 1, 0);
            reader.lcdClear();
            reader.lcdShow(0, 0, "欢迎");
            check(reader.cardStatus(0) >= 0, "a card status");
        }
    }

    // Arguments the library would misread are refused before it is called.
    static void rpArgumentsRefused() throws Exception {
        try (Reader reader = openRp()) {
            reader.openCard();
            throwsA(IllegalArgumentException.class, () -> reader.mifareAuth(1, new byte[5]));
            throwsA(IllegalArgumentException.class, () -> reader.mifareWrite(4, new byte[15]));
            throwsA(IllegalArgumentException.class, () -> reader.reset(256));
            throwsA(IllegalArgumentException.class, () -> reader.read4442(0, -1));
            throwsA(NullPointerException.class, () -> reader.transmit(null));
            throwsA(IllegalArgumentException.class, () -> reader.lcdShow(0, 0, "a\0b"));
        }
    }

    // ---- a DP reader

    static Reader openDp() throws Exception {
        return new Reader(startZtsim("--dp", "--serial", "ZTDPSIM-JAVA-0001", "--cpu", "0", "--apdu",
                                     "0:0084000008=11223344556677889000", "--mifare", "0A0B0C0D", "--pin", "123456"),
                          BAUD);
    }

    static void dpCpuCardAndMifare() throws Exception {
        try (Reader reader = openDp()) {
            equal("ZTDPSIM-JAVA-0001", reader.serialNumber());
            check(reader.reset().length > 2, "an ATR");
            equal("11223344556677889000", Utils.toHex(reader.transmit(GET_CHALLENGE)));
            equal("0A0B0C0D", Utils.toHex(reader.openCard().uid()));
            reader.mifareAuth(1, KEY);
            reader.mifareInitValue(5, 100);
            reader.mifareIncrement(5, 25);
            equal(125, reader.mifareReadValue(5));
        }
    }

    static void dpPinPad() throws Exception {
        try (Reader reader = openDp()) {
            reader.lcdShow(1, 1, "请输入密码"); // DP rows and columns count from 1
            equal("123456", reader.readPin(10));
        }
    }

    static void dpUnsupported() throws Exception {
        try (Reader reader = openDp()) {
            Test[] calls = {() -> reader.requestTypeB(0, 0, 0), () -> reader.resetRecord(0),
                            () -> reader.mifareAuthLoaded(1, false)};
            for (Test call : calls) {
                equal("ErrCommandUnsupported", throwsA(ZtException.class, call).getName());
            }
        }
    }

    // ---- the identity card through the stand-in cardapi3

    static void idCardSample() throws Exception {
        Path photo = Files.createTempFile("ztreader-photo", ".bmp");
        IdentityCard card = IdCardReader.readCard(photo.toString());
        equal("张三|男|汉|1990年01月02日|测试省示例市样本路1号|000000199001020000|示例市公安局|2010.03.15-2030.03.15",
              String.join("|", card.name(), card.sex(), card.nation(), card.birth(), card.address(), card.number(),
                          card.department(), card.expireDay()));
        Path sample = Paths.get(System.getenv("CARDAPI3_CARD")).resolveSibling("photo.bmp");
        boolean same = Arrays.equals(Files.readAllBytes(photo), Files.readAllBytes(sample));
        Files.delete(photo);
        check(same, "the photo copied as it is");
    }

    static void idCardWithoutLibrary() {
        IdCardException error = throwsA(IdCardException.class, IdCardReader::new);
        equal(IdCardReader.LIBRARY_MISSING, error.getCode());
        equal("ztIDCardOpen", error.getFunction());
        equal("", error.getText());
    }

    // ---- the simulator and the checks

    static String startZtsim(String... options) throws Exception {
        List<String> command = new ArrayList<>(Arrays.asList(System.getenv("ZTSIM"), "--stdin-lifetime",
                                                             "--exit-after-ms", "120000"));
        command.addAll(Arrays.asList(options));
        Process simulator = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        // Kept running until the group ends, so that no two simulators share a terminal's path.
        SIMULATORS.add(simulator);
        String port = new BufferedReader(new InputStreamReader(simulator.getInputStream(), StandardCharsets.UTF_8))
            .readLine();
        check(port != null && port.startsWith("/"), "ztsim named a terminal");
        return port;
    }

    static Map<String, Test> tests(Object... namesAndTests) {
        Map<String, Test> tests = new LinkedHashMap<>();
        for (int i = 0; i < namesAndTests.length; i += 2) {
            tests.put((String) namesAndTests[i], (Test) namesAndTests[i + 1]);
        }
        return tests;
    }

    static byte[] hex(String text) {
        byte[] bytes = new byte[text.length() / 2];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) Integer.parseInt(text.substring(2 * i, 2 * i + 2), 16);
        }
        return bytes;
    }

    static <T extends Throwable> T throwsA(Class<T> kind, Test call) {
        try {
            call.run();
        } catch (Throwable thrown) {
            if (kind.isInstance(thrown)) {
                return kind.cast(thrown);
            }
            throw new AssertionError("expected " + kind.getSimpleName() + ", got " + thrown, thrown);
        }
        throw new AssertionError("no " + kind.getSimpleName() + " thrown");
    }

    static void equal(Object expected, Object actual) {
        if (!Objects.equals(expected, actual)) {
            throw new AssertionError("expected <" + expected + ">, got <" + actual + ">");
        }
    }

    static void check(boolean condition, String what) {
        if (!condition) {
            throw new AssertionError("not so: " + what);
        }
    }
}
