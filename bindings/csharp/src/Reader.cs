using System;

namespace ZtReader
{
    /// <summary>A card found in the field: its UID, ATQA and SAK.</summary>
    public sealed class CardOpened
    {
        public CardOpened(byte[] uid, int atqa, int sak) { Uid = uid; Atqa = atqa; Sak = sak; }
        public byte[] Uid { get; private set; }
        public int Atqa { get; private set; }
        public int Sak { get; private set; }
    }

    /// <summary>The three tracks of a magnetic stripe.</summary>
    public sealed class MagneticStripe
    {
        public MagneticStripe(byte[] track1, byte[] track2, byte[] track3)
        {
            Track1 = track1; Track2 = track2; Track3 = track3;
        }
        public byte[] Track1 { get; private set; }
        public byte[] Track2 { get; private set; }
        public byte[] Track3 { get; private set; }
    }

    /// <summary>A PIN entry in progress: one '*' a key while it runs, the PIN when it is done.</summary>
    public struct PinProgress
    {
        public PinProgress(string text, bool done) : this() { Text = text; Done = done; }
        public string Text { get; private set; }
        public bool Done { get; private set; }
    }

    /// <summary>A reader opened by port and parameter: "COM3" and "9600", a serial device path such
    /// as "/dev/ttyUSB0" and its baud rate, "USB" or "USB2", or "USB" and a serial number. Dispose
    /// closes the port. Methods throw ZtException for a negative result code, ArgumentException for
    /// an argument the library would refuse or misread; seats are 0 (the card seat) to 5 (SAMs).</summary>
    public sealed class Reader : IDisposable
    {
        public const int CardSeat = 0;
        // Transfer modes of SetTransferMode.
        public const int PlainFrames = 0;
        public const int EncryptedChannel = 1;
        public const int MifareKeyLength = 6;
        public const int TypeBPupiLength = 4;

        // The three tracks of a magnetic-stripe record: offset, length of the area.
        private static readonly int[,] MagTracks = { { 3, 80 }, { 83, 41 }, { 124, 116 } };

        private readonly ulong handle;
        private bool open;

        public Reader(string port, string param = "")
        {
            Port = port;
            Param = param;
            ZtException.Check(Native.ztDevOpen(Gbk.ZeroTerminated(port, "port"), Gbk.ZeroTerminated(param, "param"),
                                               out handle), "ztDevOpen");
            open = true;
        }

        public string Port { get; private set; }
        public string Param { get; private set; }
        public bool IsOpen { get { return open; } }
        /// <summary>The library's handle of the reader, for the calls of <see cref="Native"/>.</summary>
        public ulong Handle { get { return handle; } }

        // ---- lifetime

        /// <summary>Closes the port; closing again does nothing.</summary>
        public void Dispose()
        {
            if (!open)
                return;
            open = false;
            ZtException.Check(Native.ztDevClose(handle), "ztDevClose");
        }

        public void Close() { Dispose(); }

        public override string ToString()
        {
            return "Reader(" + Port + ", " + Param + ") " + (open ? "handle 0x" + handle.ToString("x") : "closed");
        }

        /// <summary>Serial numbers of the attached USB readers, in the order USB1, USB2, ... open them;
        /// empty when none is attached.</summary>
        public static string[] ListUsb()
        {
            byte[] buffer = new byte[Sizes.UsbList];
            int count = Native.ztDevGetUsbList(buffer);
            if (count == ResultCodes.ErrDeviceNotConnected)
                return new string[0];
            ZtException.Check(count, "ztDevGetUsbList");
            int slot = Sizes.SerialText;
            if (count > buffer.Length / slot)
                throw new ZtException(ResultCodes.ErrBufferOverflow, "ztDevGetUsbList");
            string[] serials = new string[count];
            for (int i = 0; i < count; i++)
                serials[i] = Gbk.Decode(Taken(buffer, i * slot, slot));
            return serials;
        }

        // ---- the device

        public string Version { get { return Text("ztDevGetHardwareVer", Sizes.VersionText, b => Native.ztDevGetHardwareVer(H(), b)); } }
        public string SerialNumber { get { return Text("ztDevGetSerialNumber", Sizes.SerialText, b => Native.ztDevGetSerialNumber(H(), b)); } }
        /// <summary>The RP reader's remark; DP readers have none.</summary>
        public string Remark { get { return Text("ztDevGetRemark", Sizes.RemarkText, b => Native.ztDevGetRemark(H(), b)); } }

        public void Led(int led1, int led2, int led3, int led4)
        {
            Call("ztDevLed", Native.ztDevLed(H(), U8(led1, "led1"), U8(led2, "led2"), U8(led3, "led3"), U8(led4, "led4")));
        }

        public void Beep(int times = 1, int onTime = 1, int offTime = 1)
        {
            Call("ztDevBeep", Native.ztDevBeep(H(), U8(times, "times"), U8(onTime, "onTime"), U8(offTime, "offTime")));
        }

        public void RfControl(int mode) { Call("ztDevRFControl", Native.ztDevRFControl(H(), U8(mode, "mode"))); }

        /// <summary>The reader's own baud rate; the port keeps its rate.</summary>
        public void SetBaud(int baud) { Call("ztDevSetBaud", Native.ztDevSetBaud(H(), U32(baud, "baud"))); }

        /// <summary>PlainFrames or EncryptedChannel; answers the mode before.</summary>
        public int SetTransferMode(int mode)
        {
            return Call("ztDevSetTransferMode", Native.ztDevSetTransferMode(H(), U8(mode, "mode")));
        }

        public int CardStatus(int seat = CardSeat)
        {
            int status;
            Call("ztGetCardStatus", Native.ztGetCardStatus(H(), U8(seat, "seat"), out status));
            return status;
        }

        public void SelectMemoryCard(int cardType)
        {
            Call("ztSelectMemoryCard", Native.ztSelectMemoryCard(H(), U8(cardType, "cardType")));
        }

        public byte[] ReadConfig(int offset, int length)
        {
            return Bytes("ztDevReadConfig", Length(length),
                         b => Native.ztDevReadConfig(H(), U32(offset, "offset"), (uint)length, b));
        }

        public void WriteConfig(int offset, byte[] data)
        {
            Call("ztDevWriteConfig", Native.ztDevWriteConfig(H(), U32(offset, "offset"), In(data, "data"), data));
        }

        // ---- contact CPU cards and SAMs

        /// <summary>Resets the seat's card; answers its ATR.</summary>
        public byte[] Reset(int seat = CardSeat)
        {
            return Bytes("ztSmartCardReset", Sizes.Atr, b => Native.ztSmartCardReset(H(), U8(seat, "seat"), b));
        }

        /// <summary>The reader's whole reset record (ztSmartCardReset_EXT).</summary>
        public byte[] ResetRecord(int seat = CardSeat)
        {
            return Bytes("ztSmartCardReset_EXT", Sizes.ResetRecord,
                         b => Native.ztSmartCardReset_EXT(H(), U8(seat, "seat"), b));
        }

        /// <summary>Sends a short APDU; answers the response with SW1 SW2. With <paramref name="follow"/>
        /// the library answers 61xx (GET RESPONSE) and 6Cxx itself.</summary>
        public byte[] Transmit(byte[] apdu, int seat = CardSeat, bool follow = false)
        {
            uint length = In(apdu, "apdu");
            byte slot = U8(seat, "seat");
            if (follow)
                return Bytes("ztSmartCardCommand_EXT", Sizes.Response,
                             b => Native.ztSmartCardCommand_EXT(H(), slot, apdu, length, b));
            return Bytes("ztSmartCardCommand", Sizes.Response, b => Native.ztSmartCardCommand(H(), slot, apdu, length, b));
        }

        /// <summary>Transmit with the APDU and the response as hexadecimal text.</summary>
        public string TransmitHex(string apduHex, int seat = CardSeat, bool follow = false)
        {
            byte[] apdu = Gbk.ZeroTerminated(apduHex, "apduHex");
            byte slot = U8(seat, "seat");
            if (follow)
                return Text("ztSmartCardCommand_HEXEXT", Sizes.ResponseHex,
                            b => Native.ztSmartCardCommand_HEXEXT(H(), slot, apdu, b));
            return Text("ztSmartCardCommand_HEX", Sizes.ResponseHex, b => Native.ztSmartCardCommand_HEX(H(), slot, apdu, b));
        }

        public void PowerDown(int seat = CardSeat)
        {
            Call("ztSmartCardPowerDown", Native.ztSmartCardPowerDown(H(), U8(seat, "seat")));
        }

        // ---- contactless Type A and Mifare Classic

        /// <summary>Finds and selects a card in the field: its UID, ATQA and SAK.</summary>
        public CardOpened OpenCard(int mode = 0)
        {
            byte[] uid = new byte[Sizes.Uid];
            ushort atqa;
            byte[] sak = new byte[1];
            int count = Call("ztOpenCard_EXT", Native.ztOpenCard_EXT(H(), U8(mode, "mode"), uid, out atqa, sak));
            return new CardOpened(Taken(uid, count, "ztOpenCard_EXT"), atqa, sak[0]);
        }

        /// <summary>Answers the card's ATQA.</summary>
        public int Request(int mode = 0)
        {
            ushort atqa;
            Call("ztRequest", Native.ztRequest(H(), U8(mode, "mode"), out atqa));
            return atqa;
        }

        public byte[] Anticoll() { return Bytes("ztAnticoll", Sizes.Uid, b => Native.ztAnticoll(H(), b)); }

        /// <summary>Answers the SAK.</summary>
        public int Select(byte[] uid)
        {
            byte[] sak = new byte[1];
            Call("ztSelect", Native.ztSelect(H(), uid, In(uid, "uid"), sak));
            return sak[0];
        }

        public byte[] Rats() { return Bytes("ztRats", Sizes.Ats, b => Native.ztRats(H(), b)); }

        public void Halt() { Call("ztHalt", Native.ztHalt(H())); }

        public void MifareAuth(int sector, byte[] key, bool keyB = false)
        {
            Call("ztMifareAuth", Native.ztMifareAuth(H(), KeyMode(keyB), U32(sector, "sector"),
                                                     Fixed(key, MifareKeyLength, "key")));
        }

        /// <summary>Stores a key in the reader for MifareAuthLoaded (RP readers).</summary>
        public void MifareLoadKey(int sector, byte[] key, bool keyB = false)
        {
            Call("ztMifareLoadKey", Native.ztMifareLoadKey(H(), KeyMode(keyB), U32(sector, "sector"),
                                                           Fixed(key, MifareKeyLength, "key")));
        }

        public void MifareAuthLoaded(int sector, bool keyB = false)
        {
            Call("ztMifareAuthLoad", Native.ztMifareAuthLoad(H(), KeyMode(keyB), U32(sector, "sector")));
        }

        public byte[] MifareRead(int block)
        {
            return Bytes("ztMifareRead", Sizes.MifareBlock, b => Native.ztMifareRead(H(), U32(block, "block"), b));
        }

        public void MifareWrite(int block, byte[] data)
        {
            Call("ztMifareWrite", Native.ztMifareWrite(H(), U32(block, "block"), Fixed(data, Sizes.MifareBlock, "data")));
        }

        public void MifareInitValue(int block, int value)
        {
            Call("ztMifareInitVal", Native.ztMifareInitVal(H(), U32(block, "block"), value));
        }

        public int MifareReadValue(int block)
        {
            int value;
            Call("ztMifareReadVal", Native.ztMifareReadVal(H(), U32(block, "block"), out value));
            return value;
        }

        public void MifareIncrement(int block, int value)
        {
            Call("ztMifareIncrement", Native.ztMifareIncrement(H(), U32(block, "block"), value));
        }

        public void MifareDecrement(int block, int value)
        {
            Call("ztMifareDecrement", Native.ztMifareDecrement(H(), U32(block, "block"), value));
        }

        public void MifareRestore(int block) { Call("ztMifareRestore", Native.ztMifareRestore(H(), U32(block, "block"))); }

        public void MifareTransfer(int block) { Call("ztMifareTransfer", Native.ztMifareTransfer(H(), U32(block, "block"))); }

        /// <summary>The first absolute block of a sector (0-31: 4 blocks each, 32-39: 16).</summary>
        public static int MifareFirstBlock(int sector)
        {
            return ZtException.Check(Native.ztMifareBlockAbs(U32(sector, "sector")), "ztMifareBlockAbs");
        }

        // ---- contactless Type B (RP readers)

        public byte[] RequestTypeB(int p1, int p2, int p3)
        {
            return Bytes("ztRequestTypeB", Sizes.TypebAnswer,
                         b => Native.ztRequestTypeB(H(), U8(p1, "p1"), U8(p2, "p2"), U8(p3, "p3"), b));
        }

        public byte[] AttribTypeB(byte[] pupi)
        {
            byte[] checkedPupi = Fixed(pupi, TypeBPupiLength, "pupi");
            return Bytes("ztTypeBAttrib", Sizes.TypebAnswer, b => Native.ztTypeBAttrib(H(), checkedPupi, b));
        }

        public void HaltTypeB() { Call("ztHaltTypeB", Native.ztHaltTypeB(H())); }

        // ---- memory cards: SLE4442, SLE4428, 24Cxx

        public byte[] Read4442(int address, int length)
        {
            return Bytes("ztRead4442", Length(length), b => Native.ztRead4442(H(), U32(address, "address"), (uint)length, b));
        }

        public void Write4442(int address, byte[] data)
        {
            Call("ztWrite4442", Native.ztWrite4442(H(), U32(address, "address"), In(data, "data"), data));
        }

        /// <summary>One byte, 0 or 1, for each of the 32 protection bits.</summary>
        public byte[] ReadProtection4442(int address = 0, int length = 32)
        {
            return Bytes("ztPRead4442", Sizes.Protection4442,
                         b => Native.ztPRead4442(H(), U32(address, "address"), U32(length, "length"), b));
        }

        public void WriteProtection4442(int address, byte[] data)
        {
            Call("ztPWrite4442", Native.ztPWrite4442(H(), U32(address, "address"), In(data, "data"), data));
        }

        public void Verify4442(byte[] psc)
        {
            Call("ztVerifyPassword4442", Native.ztVerifyPassword4442(H(), Fixed(psc, Sizes.Password4442, "psc")));
        }

        public byte[] ReadPsc4442()
        {
            byte[] psc = new byte[Sizes.Password4442];
            Call("ztReadPassword4442", Native.ztReadPassword4442(H(), psc));
            return psc;
        }

        public void ChangePsc4442(byte[] psc)
        {
            Call("ztChangePassword4442", Native.ztChangePassword4442(H(), Fixed(psc, Sizes.Password4442, "psc")));
        }

        /// <summary>The attempts left.</summary>
        public int ErrorCounter4442()
        {
            int counter;
            Call("ztGetErrorCounter4442", Native.ztGetErrorCounter4442(H(), out counter));
            return counter;
        }

        public byte[] Read4428(int address, int length)
        {
            return Bytes("ztRead4428", Length(length), b => Native.ztRead4428(H(), U32(address, "address"), (uint)length, b));
        }

        public void Write4428(int address, byte[] data)
        {
            Call("ztWrite4428", Native.ztWrite4428(H(), U32(address, "address"), In(data, "data"), data));
        }

        /// <summary>The data with its protection, in the reader's own layout (at most 2 x length bytes).</summary>
        public byte[] ReadWithProtection4428(int address, int length)
        {
            if (length > int.MaxValue / 2)
                throw new ArgumentOutOfRangeException("length");
            return Bytes("ztPReadData4428", 2 * Length(length),
                         b => Native.ztPReadData4428(H(), U32(address, "address"), (uint)length, b));
        }

        /// <summary>Writes the bytes and sets their protection bits.</summary>
        public void WriteProtected4428(int address, byte[] data)
        {
            Call("ztPWriteData4428", Native.ztPWriteData4428(H(), U32(address, "address"), In(data, "data"), data));
        }

        /// <summary>Sets the protection bits of bytes that already hold the data.</summary>
        public void Protect4428(int address, byte[] data)
        {
            Call("ztPWrite4428", Native.ztPWrite4428(H(), U32(address, "address"), In(data, "data"), data));
        }

        public void Verify4428(byte[] psc)
        {
            Call("ztVerifyPassword4428", Native.ztVerifyPassword4428(H(), Fixed(psc, Sizes.Password4428, "psc")));
        }

        public byte[] ReadPsc4428()
        {
            byte[] psc = new byte[Sizes.Password4428];
            Call("ztReadPassword4428", Native.ztReadPassword4428(H(), psc));
            return psc;
        }

        public void ChangePsc4428(byte[] psc)
        {
            Call("ztChangePassword4428", Native.ztChangePassword4428(H(), Fixed(psc, Sizes.Password4428, "psc")));
        }

        public int ErrorCounter4428()
        {
            int counter;
            Call("ztGetErrorCounter4428", Native.ztGetErrorCounter4428(H(), out counter));
            return counter;
        }

        public byte[] Read24Cxx(int chip, int address, int length)
        {
            return Bytes("ztRead24CXX", Length(length),
                         b => Native.ztRead24CXX(H(), U8(chip, "chip"), U32(address, "address"), (uint)length, b));
        }

        public void Write24Cxx(int chip, int address, byte[] data)
        {
            Call("ztWrite24CXX", Native.ztWrite24CXX(H(), U8(chip, "chip"), U32(address, "address"), In(data, "data"), data));
        }

        // ---- PIN pad, LCD, voice, magnetic stripe

        /// <summary>A master key of 8, 16 or 24 bytes.</summary>
        public void DownloadMasterKey(int index, byte[] key)
        {
            Call("ztKeyPadDownLoadMasterKeyAsc",
                 Native.ztKeyPadDownLoadMasterKeyAsc(H(), U8(index, "index"), U8((int)In(key, "key"), "key"), key));
        }

        /// <summary>A work key enciphered under the master key.</summary>
        public void DownloadWorkKey(int masterIndex, int workIndex, byte[] key)
        {
            Call("ztKeyPadDownLoadWorkkeyAsc",
                 Native.ztKeyPadDownLoadWorkkeyAsc(H(), U8(masterIndex, "masterIndex"), U8(workIndex, "workIndex"),
                                                   U8((int)In(key, "key"), "key"), key));
        }

        public void ActivateKey(int masterIndex, int workIndex)
        {
            Call("ztKeyPadActiveKey", Native.ztKeyPadActiveKey(H(), U8(masterIndex, "masterIndex"), U8(workIndex, "workIndex")));
        }

        /// <summary>Waits up to <paramref name="timeout"/> seconds for a PIN typed on the pad.</summary>
        public string ReadPin(int timeout, int prompt = 0, int mode = 0)
        {
            return Text("ztPassGetInputExt", Sizes.PinText,
                        b => Native.ztPassGetInputExt(H(), U8(timeout, "timeout"), U8(prompt, "prompt"), U8(mode, "mode"), b));
        }

        /// <summary>Starts a PIN entry that PollPin follows and CancelPin ends.</summary>
        public void StartPin(int timeout, int second = 0, int third = 0)
        {
            Call("ztPassIn", Native.ztPassIn(H(), U8(timeout, "timeout"), U8(second, "second"), U8(third, "third")));
        }

        public PinProgress PollPin()
        {
            byte[] buffer = new byte[Sizes.PinText];
            int result = Native.ztPassGet(H(), buffer);
            if (result == ResultCodes.ErrPinIncomplete)
                return new PinProgress(Gbk.Decode(buffer), false);
            Call("ztPassGet", result);
            return new PinProgress(Gbk.Decode(buffer), true);
        }

        public void CancelPin() { Call("ztPassCancel", Native.ztPassCancel(H())); }

        /// <summary>Text on the LCD (GB2312 characters).</summary>
        public void LcdShow(int row, int column, string text)
        {
            Call("ztLcdDispInfo", Native.ztLcdDispInfo(H(), U8(row, "row"), U8(column, "column"), Gbk.ZeroTerminated(text, "text")));
        }

        public void LcdShowFixed(int a, int b, int c)
        {
            Call("ztLcdDispFixedInfo", Native.ztLcdDispFixedInfo(H(), U8(a, "a"), U8(b, "b"), U8(c, "c")));
        }

        public void LcdClear(int line = 0) { Call("ztLcdClear", Native.ztLcdClear(H(), U8(line, "line"))); }

        public void LcdBacklight(bool on) { Call("ztLcdCtlBackLight", Native.ztLcdCtlBackLight(H(), (byte)(on ? 1 : 0))); }

        public void Voice(int prompt) { Call("ztVoiceControl", Native.ztVoiceControl(H(), U8(prompt, "prompt"))); }

        /// <summary>Waits up to <paramref name="timeout"/> seconds for a card swiped; its three tracks.</summary>
        public MagneticStripe ReadMagneticStripe(int timeout)
        {
            byte[] record = new byte[Sizes.MagRecord];
            Call("ztReadMagCard", Native.ztReadMagCard(H(), U8(timeout, "timeout"), record));
            var tracks = new byte[3][];
            for (int i = 0; i < 3; i++)
                tracks[i] = Taken(record, MagTracks[i, 0], Math.Min(record[i], MagTracks[i, 1]));
            return new MagneticStripe(tracks[0], tracks[1], tracks[2]);
        }

        // ---- the calls

        private ulong H()
        {
            if (!open)
                throw new ZtException(ResultCodes.ErrInvalidHandle, "Reader (closed)");
            return handle;
        }

        private static int Call(string function, int result) { return ZtException.Check(result, function); }

        private static string Text(string function, int size, Func<byte[], int> call)
        {
            byte[] buffer = new byte[size];
            Call(function, call(buffer));
            return Gbk.Decode(buffer);
        }

        private static byte[] Bytes(string function, int length, Func<byte[], int> call)
        {
            byte[] buffer = new byte[Math.Max(length, 1)];
            return Taken(buffer, Call(function, call(buffer)), function);
        }

        /// <summary>The first count bytes of an output; a count past the buffer is refused rather
        /// than read.</summary>
        internal static byte[] Taken(byte[] buffer, int count, string function)
        {
            if (count > buffer.Length)
                throw new ZtException(ResultCodes.ErrBufferOverflow, function);
            return Taken(buffer, 0, count);
        }

        private static byte[] Taken(byte[] buffer, int offset, int count)
        {
            byte[] part = new byte[count];
            Buffer.BlockCopy(buffer, offset, part, 0, count);
            return part;
        }

        private static uint In(byte[] data, string what)
        {
            if (data == null)
                throw new ArgumentNullException(what);
            return (uint)data.Length;
        }

        /// <summary>An input the library reads a fixed number of bytes of, without a length argument.</summary>
        private static byte[] Fixed(byte[] data, int length, string what)
        {
            if (In(data, what) != length)
                throw new ArgumentException(what + " must be " + length + " bytes, not " + data.Length, what);
            return data;
        }

        private static int Length(int length)
        {
            if (length < 0)
                throw new ArgumentOutOfRangeException("length", "a length is not negative");
            return length;
        }

        private static byte KeyMode(bool keyB) { return (byte)(keyB ? 1 : 0); }

        internal static byte U8(int value, string what)
        {
            if (value < 0 || value > byte.MaxValue)
                throw new ArgumentOutOfRangeException(what, value, "0 to 255");
            return (byte)value;
        }

        internal static uint U32(int value, string what)
        {
            if (value < 0)
                throw new ArgumentOutOfRangeException(what, value, "not negative");
            return (uint)value;
        }
    }
}
