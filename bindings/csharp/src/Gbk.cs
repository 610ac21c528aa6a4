using System;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;

namespace ZtReader
{
    /// <summary>The library's texts: GBK (code page 936) on Windows and Linux alike, whatever the
    /// runtime's default code page is.</summary>
    public static class Gbk
    {
        public const int CodePage = 936;

        private static readonly object Guard = new object();
        private static Encoding encoding;

        /// <summary>GBK that refuses a character it cannot encode and replaces bytes it cannot decode.</summary>
        public static Encoding Encoding
        {
            get
            {
                lock (Guard)
                {
                    if (encoding == null)
                        encoding = Load();
                    return encoding;
                }
            }
        }

        /// <summary>The GBK bytes of a text, without a zero byte; an EncoderFallbackException (an
        /// ArgumentException) for a character outside GBK.</summary>
        public static byte[] Encode(string text)
        {
            if (text == null)
                throw new ArgumentNullException("text");
            return Encoding.GetBytes(text);
        }

        /// <summary>The text of a buffer up to its first zero byte.</summary>
        public static string Decode(byte[] buffer)
        {
            int end = Array.IndexOf(buffer, (byte)0);
            return Encoding.GetString(buffer, 0, end < 0 ? buffer.Length : end);
        }

        internal static byte[] ZeroTerminated(string text, string what)
        {
            if (text == null)
                throw new ArgumentNullException(what);
            byte[] bytes = Encode(text);
            if (Array.IndexOf(bytes, (byte)0) >= 0)
                throw new ArgumentException("a text for the library holds no zero character", what);
            byte[] terminated = new byte[bytes.Length + 1];
            Buffer.BlockCopy(bytes, 0, terminated, 0, bytes.Length);
            return terminated;
        }

        /// <summary>A zero-terminated text that stays in the library, read no further than
        /// <paramref name="limit"/> bytes; null for a null pointer.</summary>
        internal static string DecodeAt(IntPtr text, int limit)
        {
            if (text == IntPtr.Zero)
                return null;
            int length = 0;
            while (length < limit && Marshal.ReadByte(text, length) != 0)
                length++;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.GetString(bytes);
        }

        // .NET Framework and Mono (with libmono-i18n-cjk4.0-cil) know code page 936; .NET 6+ only
        // once the CodePagesEncodingProvider is registered. Both are reached by reflection, so the
        // source compiles against either framework.
        private static Encoding Load()
        {
            Encoding found = Lookup();
            if (found == null && RegisterCodePagesProvider())
                found = Lookup();
            if (found == null)
                throw new NotSupportedException("code page 936 (GBK) is not available: on Mono install " +
                    "libmono-i18n-cjk4.0-cil (Debian), on .NET 6+ System.Text.Encoding.CodePages");
            return found;
        }

        private static Encoding Lookup()
        {
            try
            {
                return Encoding.GetEncoding(CodePage, EncoderFallback.ExceptionFallback,
                                            DecoderFallback.ReplacementFallback);
            }
            catch (NotSupportedException)
            {
                return null;
            }
            catch (ArgumentException)
            {
                return null;
            }
        }

        private static bool RegisterCodePagesProvider()
        {
            Type provider = Type.GetType("System.Text.CodePagesEncodingProvider, System.Text.Encoding.CodePages");
            MethodInfo register = typeof(Encoding).GetMethod("RegisterProvider");
            PropertyInfo instance = provider == null ? null : provider.GetProperty("Instance");
            if (register == null || instance == null)
                return false;
            register.Invoke(null, new object[] { instance.GetValue(null, null) });
            return true;
        }
    }
}
