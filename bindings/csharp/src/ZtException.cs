using System;
using System.Collections.Generic;

namespace ZtReader
{
    /// <summary>A call of the library answered a negative result code.</summary>
    public class ZtException : Exception
    {
        // The library's own text table; any other value selects its English set.
        private const int ChineseTable = 0;
        private const int EnglishTable = 1;

        private static readonly Dictionary<int, object[]> Codes = IndexCodes();

        private readonly int code;
        private readonly string name;
        private readonly string description;
        private readonly string text;
        private readonly string function;

        public ZtException(int code, string function)
            : this(code, function ?? "", DescriptionOf(code))
        {
        }

        private ZtException(int code, string function, string description)
            : base(Format(code, function, description))
        {
            this.code = code;
            this.name = NameOf(code);
            this.description = description;
            this.text = TextOf(code);
            this.function = function;
        }

        /// <summary>The result code, such as -11.</summary>
        public int Code { get { return code; } }

        /// <summary>ErrInvalidHandle for -11, ...; null for a code outside the table (a DP reader's own
        /// device status, -80 or -128 to -225).</summary>
        public string Name { get { return name; } }

        /// <summary>What the code means, in English.</summary>
        public string Description { get { return description; } }

        /// <summary>The library's Chinese text of the code (getErrDescription), decoded from GBK.</summary>
        public string Text { get { return text; } }

        /// <summary>The export that answered the code.</summary>
        public string Function { get { return function; } }

        public static string NameOf(int code)
        {
            object[] entry;
            return Codes.TryGetValue(code, out entry) ? (string)entry[1] : null;
        }

        /// <summary>The English description of the header, or the library's English text for a
        /// code outside the table.</summary>
        public static string DescriptionOf(int code)
        {
            object[] entry;
            return Codes.TryGetValue(code, out entry) ? (string)entry[2] : LibraryText(code, EnglishTable);
        }

        /// <summary>The library's Chinese text of a code, without the padding of its stored width.</summary>
        public static string TextOf(int code)
        {
            return LibraryText(code, ChineseTable);
        }

        /// <summary>The result when it is success (zero or a count); a ZtException otherwise.</summary>
        public static int Check(int result, string function)
        {
            if (result < 0)
                throw new ZtException(result, function);
            return result;
        }

        private static string LibraryText(int code, int table)
        {
            byte[] buffer = new byte[Sizes.ErrorText];
            Native.getErrDescription(code, table, buffer);
            return Gbk.Decode(buffer).TrimEnd(' ');
        }

        private static string Format(int code, string function, string description)
        {
            string where = function.Length > 0 ? function + ": " : "";
            return where + (NameOf(code) ?? "device status") + " (" + code + "): " + description;
        }

        private static Dictionary<int, object[]> IndexCodes()
        {
            var codes = new Dictionary<int, object[]>();
            foreach (object[] entry in ResultCodes.Table)
                codes[(int)entry[0]] = entry;
            return codes;
        }
    }
}
