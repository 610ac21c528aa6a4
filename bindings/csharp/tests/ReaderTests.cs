// The C# binding against ztsim (RP and DP readers on pseudo-terminals), the
// stand-in cardapi3 and the library's own tables. One group a run:
//   mono ReaderTests.exe offline|rp|dp|idcard|idcard-missing
// ZTSIM names the simulator, CARDAPI3_CARD the stand-in's card (idcard).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Text;
using ZtReader;

internal static class ReaderTests
{
    private const string Baud = "115200";
    private static readonly byte[] GetChallenge = FromHex("0084000008");
    private static readonly byte[] Key = Enumerable.Repeat((byte)0xFF, 6).ToArray();
    private static readonly List<Process> Simulators = new List<Process>();

    private static int Main(string[] args)
    {
        var groups = new Dictionary<string, Action[]>
        {
            { "offline", new Action[] { MissingPort, ResultCodeTexts, GbkTexts, HexAndDes, FirstBlocks } },
            { "rp", new Action[] { RpDevice, RpDisposeAndWrongHandle, RpCpuCard, RpMifare, RpMemoryCards,
                                   RpPeripherals, RpArgumentsRefused } },
            { "dp", new Action[] { DpCpuCardAndMifare, DpPinPad, DpUnsupported } },
            { "idcard", new Action[] { IdCardSample } },
            { "idcard-missing", new Action[] { IdCardWithoutLibrary } },
        };
        Action[] tests;
        if (args.Length != 1 || !groups.TryGetValue(args[0], out tests))
        {
            Console.Error.WriteLine("usage: ReaderTests.exe " + string.Join("|", groups.Keys));
            return 2;
        }
        int failed = 0;
        foreach (Action test in tests)
        {
            try
            {
                test();
                Console.WriteLine("ok      " + test.Method.Name);
            }
            catch (Exception error)
            {
                failed++;
                Console.WriteLine("FAILED  " + test.Method.Name + ": " + error);
            }
        }
        foreach (Process simulator in Simulators)
        {
            simulator.StandardInput.Close(); // --stdin-lifetime: it stops
            if (!simulator.WaitForExit(5000))
                simulator.Kill();
        }
        Console.WriteLine((tests.Length - failed) + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }

    // ---- without a reader

    private static void MissingPort()
    {
        var error = Throws<ZtException>(() => new Reader("/dev/ztreader-no-such-port", Baud));
        Check(error.Code < 0 && error.Name != null && error.Text.Length > 0 && error.Description.Length > 0,
              "a ZtException with name and texts: " + error.Message);
        Equal("ztDevOpen", error.Function);
    }

    private static void ResultCodeTexts()
    {
        Equal("操作成功", ZtException.TextOf(ResultCodes.ResultOk));
        Equal("ErrInvalidHandle", ZtException.NameOf(-11));
        Equal("no open reader has this handle", ZtException.DescriptionOf(ResultCodes.ErrInvalidHandle));
        // A DP reader's own status byte has no name; the library still has a text for it.
        Equal(null, ZtException.NameOf(-130));
        Check(new ZtException(-130, "x").Message.Contains("device status"), "named a device status");
    }

    private static void GbkTexts()
    {
        Equal("B2D9D7F7B3C9B9A6", Utils.ToHex(Gbk.Encode("操作成功")));
        Equal("欢迎", Gbk.Decode(new byte[] { 0xBB, 0xB6, 0xD3, 0xAD, 0, 0x41 }));
        Throws<ArgumentException>(() => Gbk.Encode("\U0001F600"));
    }

    private static void HexAndDes()
    {
        Equal("00A5FF", Utils.ToHex(new byte[] { 0x00, 0xA5, 0xFF }));
        Equal("00A5FF", Utils.ToHex(Utils.FromHex("00 a5:Ff 7")));
        Equal("ErrParameter", Throws<ZtException>(() => Utils.FromHex("zz")).Name);
        byte[] key = FromHex("0123456789ABCDEF");
        byte[] cipher = Utils.DesEncrypt(key, Encoding.ASCII.GetBytes("Now is t"));
        Equal("3FA40E8A984D4815", Utils.ToHex(cipher));
        Equal("Now is t", Encoding.ASCII.GetString(Utils.DesDecrypt(key, cipher)));
        Equal("3FA40E8A984D4815", Utils.DesHex(DesMode.Encrypt, "0123456789ABCDEF", "4E6F772069732074"));
    }

    private static void FirstBlocks()
    {
        int[,] cases = { { 0, 0 }, { 31, 124 }, { 32, 128 }, { 39, 240 } };
        for (int i = 0; i < cases.GetLength(0); i++)
            Equal(cases[i, 1], Reader.MifareFirstBlock(cases[i, 0]));
        Equal("ErrSectorNumber", Throws<ZtException>(() => Reader.MifareFirstBlock(40)).Name);
    }

    // ---- an RP reader

    private const string RpChallenge = "9F3A51C07E2B6D18";

    private static Reader OpenRp(params string[] options)
    {
        var all = new List<string> { "--serial", "ZTSIM-CS-0001", "--remark", "ZTREADERRP csharp reader", "--cpu", "0",
                                     "--apdu", "0:0084000008=" + RpChallenge + "9000", "--mifare", "04A1B2C3" };
        all.AddRange(options.Length > 0 ? options : new[] { "--memory", "sle4442" });
        return new Reader(StartZtsim(all.ToArray()), Baud);
    }

    private static void RpDevice()
    {
        using (Reader reader = OpenRp())
        {
            Equal("ZTSIM-CS-0001", reader.SerialNumber);
            Equal("ZTREADERRP csharp reader", reader.Remark);
            Check(reader.Version.Length > 0, "a version text");
            Check(reader.ReadConfig(0, 32).Length == 32, "32 configuration bytes");
        }
    }

    private static void RpDisposeAndWrongHandle()
    {
        Reader reader = OpenRp();
        ulong handle = reader.Handle;
        reader.Dispose();
        reader.Dispose(); // a second close does nothing
        Equal("ErrInvalidHandle", Throws<ZtException>(() => { var unused = reader.SerialNumber; }).Name);
        // the library itself no longer knows the old handle either
        Equal(ResultCodes.ErrInvalidHandle, Native.ztSmartCardPowerDown(handle, 0));
        Equal(ResultCodes.ErrInvalidHandle, Native.ztDevBeep(0x7A7A7A7A7A7A7A7AUL, 1, 1, 1));
    }

    private static void RpCpuCard()
    {
        using (Reader reader = OpenRp())
        {
            Check(reader.Reset().Length > 2, "an ATR");
            byte[] expected = FromHex(RpChallenge + "9000");
            Equal(Utils.ToHex(expected), Utils.ToHex(reader.Transmit(GetChallenge)));
            Equal(Utils.ToHex(expected), reader.TransmitHex("00 84 00 00 08"));
            Equal(Reader.PlainFrames, reader.SetTransferMode(Reader.EncryptedChannel));
            Equal(Utils.ToHex(expected), Utils.ToHex(reader.Transmit(GetChallenge, follow: true)));
            reader.PowerDown();
            Throws<ZtException>(() => reader.Reset(3)); // an empty seat
        }
    }

    private static void RpMifare()
    {
        using (Reader reader = OpenRp())
        {
            Equal("04A1B2C3", Utils.ToHex(reader.OpenCard().Uid));
            reader.MifareAuth(1, Key);
            byte[] block = Enumerable.Range(0, 16).Select(i => (byte)i).ToArray();
            reader.MifareWrite(4, block);
            Equal(Utils.ToHex(block), Utils.ToHex(reader.MifareRead(4)));
            reader.MifareInitValue(5, 100);
            reader.MifareIncrement(5, 25);
            Equal(125, reader.MifareReadValue(5));
            reader.MifareDecrement(5, 5);
            Equal(120, reader.MifareReadValue(5));
            Check(Throws<ZtException>(() => reader.MifareAuth(1, FromHex("A0A1A2A3A4A5"))).Code < 0, "a wrong key");
        }
    }

    private static void RpMemoryCards()
    {
        using (Reader reader = OpenRp())
        {
            Equal(3, reader.ErrorCounter4442());
            reader.Verify4442(new byte[] { 0xFF, 0xFF, 0xFF });
            reader.Write4442(32, FromHex("C0FFEE42"));
            Equal("C0FFEE42", Utils.ToHex(reader.Read4442(32, 4)));
            Equal(32, reader.ReadProtection4442().Length);
        }
        using (Reader reader = OpenRp("--memory", "24c02"))
        {
            reader.Write24Cxx(2, 16, FromHex("A55A00FF"));
            Equal("A55A00FF", Utils.ToHex(reader.Read24Cxx(2, 16, 4)));
        }
    }

    private static void RpPeripherals()
    {
        using (Reader reader = OpenRp())
        {
            reader.Beep(1, 1, 1);
            reader.Led(1, 0, 1, 0);
            reader.LcdClear();
            reader.LcdShow(0, 0, "欢迎");
            Check(reader.CardStatus(0) >= 0, "a card status");
        }
    }

    // Arguments the library would misread are refused before it is called.
    private static void RpArgumentsRefused()
    {
        using (Reader reader = OpenRp())
        {
            reader.OpenCard();
            Throws<ArgumentException>(() => reader.MifareAuth(1, new byte[5]));
            Throws<ArgumentException>(() => reader.MifareWrite(4, new byte[15]));
            Throws<ArgumentOutOfRangeException>(() => reader.Reset(256));
            Throws<ArgumentOutOfRangeException>(() => reader.Read4442(0, -1));
            Throws<ArgumentNullException>(() => reader.Transmit(null));
            Throws<ArgumentException>(() => reader.LcdShow(0, 0, "a\0b"));
        }
    }

    // ---- a DP reader

    private static Reader OpenDp()
    {
        return new Reader(StartZtsim("--dp", "--serial", "ZTDPSIM-CS-0001", "--cpu", "0",
                                     "--apdu", "0:0084000008=11223344556677889000", "--mifare", "0A0B0C0D",
                                     "--pin", "123456"), Baud);
    }

    private static void DpCpuCardAndMifare()
    {
        using (Reader reader = OpenDp())
        {
            Equal("ZTDPSIM-CS-0001", reader.SerialNumber);
            Check(reader.Reset().Length > 2, "an ATR");
            Equal("11223344556677889000", Utils.ToHex(reader.Transmit(GetChallenge)));
            Equal("0A0B0C0D", Utils.ToHex(reader.OpenCard().Uid));
            reader.MifareAuth(1, Key);
            reader.MifareInitValue(5, 100);
            reader.MifareIncrement(5, 25);
            Equal(125, reader.MifareReadValue(5));
        }
    }

    private static void DpPinPad()
    {
        using (Reader reader = OpenDp())
        {
            reader.LcdShow(1, 1, "请输入密码"); // DP rows and columns count from 1
            Equal("123456", reader.ReadPin(10));
        }
    }

    private static void DpUnsupported()
    {
        using (Reader reader = OpenDp())
        {
            var calls = new Action[] { () => reader.RequestTypeB(0, 0, 0), () => reader.ResetRecord(0),
                                       () => reader.MifareAuthLoaded(1) };
            foreach (Action call in calls)
                Equal("ErrCommandUnsupported", Throws<ZtException>(call).Name);
        }
    }

    // ---- the identity card through the stand-in cardapi3

    private static void IdCardSample()
    {
        string photo = Path.GetTempFileName();
        IdentityCard card = IdCardReader.ReadCard(photo);
        Equal("张三|男|汉|1990年01月02日|测试省示例市样本路1号|000000199001020000|示例市公安局|2010.03.15-2030.03.15",
              string.Join("|", card.Name, card.Sex, card.Nation, card.Birth, card.Address, card.Number,
                          card.Department, card.ExpireDay));
        string sample = Path.Combine(Path.GetDirectoryName(Environment.GetEnvironmentVariable("CARDAPI3_CARD")),
                                     "photo.bmp");
        bool same = File.ReadAllBytes(photo).SequenceEqual(File.ReadAllBytes(sample));
        File.Delete(photo);
        Check(same, "the photo copied as it is");
    }

    private static void IdCardWithoutLibrary()
    {
        var error = Throws<IdCardException>(() => new IdCardReader());
        Equal(IdCardReader.LibraryMissing, error.Code);
        Equal("ztIDCardOpen", error.Function);
        Equal("", error.Text);
    }

    // ---- the simulator and the checks

    private static string StartZtsim(params string[] options)
    {
        var start = new ProcessStartInfo(Environment.GetEnvironmentVariable("ZTSIM"),
            "--stdin-lifetime --exit-after-ms 120000 " + string.Join(" ", options.Select(Quoted)))
        {
            UseShellExecute = false, RedirectStandardInput = true, RedirectStandardOutput = true,
        };
        Process simulator = Process.Start(start);
        // Kept running until the group ends, so that no two simulators share a terminal's path.
        Simulators.Add(simulator);
        string port = simulator.StandardOutput.ReadLine();
        Check(port != null && port.StartsWith("/"), "ztsim named a terminal");
        return port;
    }

    private static string Quoted(string argument) { return "\"" + argument + "\""; }

    private static byte[] FromHex(string hex)
    {
        return Enumerable.Range(0, hex.Length / 2).Select(i => Convert.ToByte(hex.Substring(2 * i, 2), 16)).ToArray();
    }

    private static T Throws<T>(Action call) where T : Exception
    {
        try
        {
            call();
        }
        catch (T expected)
        {
            return expected;
        }
        throw new Exception("no " + typeof(T).Name + " thrown");
    }

    private static void Equal<T>(T expected, T actual)
    {
        if (!EqualityComparer<T>.Default.Equals(expected, actual))
            throw new Exception("expected <" + expected + ">, got <" + actual + ">");
    }

    private static void Check(bool condition, string what)
    {
        if (!condition)
            throw new Exception("not so: " + what);
    }
}
