using System;

namespace ZtReader
{
    /// <summary>The modes of <see cref="Utils.Des"/>: DES with an 8-byte key, triple DES with 16 or 24.</summary>
    public enum DesMode
    {
        Decrypt = 0,
        Encrypt = 1,
        TripleDecrypt = 16,
        TripleEncrypt = 17,
    }

    /// <summary>Hexadecimal text and DES through the library's conversion exports.</summary>
    public static class Utils
    {
        public const int DesKeyLength = 8;

        /// <summary>Upper-case digits, two a byte, no separators (BinToHex).</summary>
        public static string ToHex(byte[] data)
        {
            if (data == null)
                throw new ArgumentNullException("data");
            if (data.Length == 0)
                return "";
            byte[] text = new byte[2 * data.Length + 1];
            ZtException.Check(Native.BinToHex(data, text, (uint)data.Length), "BinToHex");
            return Gbk.Decode(text);
        }

        /// <summary>The bytes of a hexadecimal text (HexToBin): digits of either case are paired,
        /// anything else is skipped, a last unpaired digit is ignored. A text without any digit is a
        /// ZtException ErrParameter.</summary>
        public static byte[] FromHex(string text)
        {
            if (text == null)
                throw new ArgumentNullException("text");
            if (text.Length == 0)
                return new byte[0];
            // One byte a character: anything outside Latin-1 is no digit and is skipped as '?' is.
            byte[] raw = new byte[text.Length + 1];
            for (int i = 0; i < text.Length; i++)
                raw[i] = text[i] < 256 ? (byte)text[i] : (byte)'?';
            byte[] data = new byte[Math.Max(text.Length / 2, 1)];
            int count = ZtException.Check(Native.HexToBin(raw, data, (uint)text.Length), "HexToBin");
            return Reader.Taken(data, count, "HexToBin");
        }

        /// <summary>ECB over data of a multiple of 8 bytes (ztEntrdes).</summary>
        public static byte[] Des(DesMode mode, byte[] key, byte[] data)
        {
            if (key == null)
                throw new ArgumentNullException("key");
            if (data == null)
                throw new ArgumentNullException("data");
            byte[] output = new byte[Math.Max(data.Length, 1)];
            ZtException.Check(Native.ztEntrdes((byte)mode, key, (uint)key.Length, data, (uint)data.Length, output),
                              "ztEntrdes");
            return Reader.Taken(output, data.Length, "ztEntrdes");
        }

        /// <summary>DES for an 8-byte key, triple DES for 16 or 24 bytes.</summary>
        public static byte[] DesEncrypt(byte[] key, byte[] data)
        {
            return Des(IsSingle(key) ? DesMode.Encrypt : DesMode.TripleEncrypt, key, data);
        }

        public static byte[] DesDecrypt(byte[] key, byte[] data)
        {
            return Des(IsSingle(key) ? DesMode.Decrypt : DesMode.TripleDecrypt, key, data);
        }

        /// <summary>Des with the key, the data and the answer as hexadecimal text (ztEntrdes_HEX).</summary>
        public static string DesHex(DesMode mode, string keyHex, string dataHex)
        {
            byte[] data = Gbk.ZeroTerminated(dataHex, "dataHex");
            byte[] output = new byte[data.Length];
            ZtException.Check(Native.ztEntrdes_HEX((byte)mode, Gbk.ZeroTerminated(keyHex, "keyHex"), data, output),
                              "ztEntrdes_HEX");
            return Gbk.Decode(output);
        }

        private static bool IsSingle(byte[] key)
        {
            if (key == null)
                throw new ArgumentNullException("key");
            return key.Length == DesKeyLength;
        }
    }
}
