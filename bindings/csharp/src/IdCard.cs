using System;
using System.IO;

namespace ZtReader
{
    /// <summary>cardapi3 answered a non-zero result (LibraryMissing: it is not there).</summary>
    public class IdCardException : Exception
    {
        private readonly int code;
        private readonly string function;
        private readonly string text;

        public IdCardException(int code, string function, string text)
            : base(function + ": " + code + (string.IsNullOrEmpty(text) ? "" : ": " + text))
        {
            this.code = code;
            this.function = function;
            this.text = text ?? "";
        }

        public int Code { get { return code; } }
        public string Function { get { return function; } }
        /// <summary>cardapi3's text about its failure; empty without the library or valid data.</summary>
        public string Text { get { return text; } }
    }

    /// <summary>The texts of a resident identity card.</summary>
    public sealed class IdentityCard
    {
        public string Name { get; internal set; }
        public string Sex { get; internal set; }
        public string Nation { get; internal set; }
        public string Birth { get; internal set; }
        public string Address { get; internal set; }
        public string Number { get; internal set; }
        public string Department { get; internal set; }
        public string ExpireDay { get; internal set; }
    }

    /// <summary>An open cardapi3 session; Dispose clears the data and closes the session. The data is
    /// the process's own: use one session at a time. Texts come in GBK (on Windows the ANSI code
    /// page of a Chinese system).</summary>
    public sealed class IdCardReader : IDisposable
    {
        // What the library answers when cardapi3 or one of its functions is missing.
        public const int LibraryMissing = 30;

        private bool open;

        public IdCardReader()
        {
            Checked("ztIDCardOpen", Native.ztIDCardOpen());
            open = true;
        }

        /// <summary>Opens cardapi3, reads the card (copying its photo to photoPath when given) and
        /// closes it again.</summary>
        public static IdentityCard ReadCard(string photoPath = null)
        {
            using (var session = new IdCardReader())
            {
                IdentityCard card = session.Read();
                if (photoPath != null && !session.CopyPhoto(photoPath))
                    throw new IOException("the identity card's photo could not be copied to " + photoPath);
                return card;
            }
        }

        /// <summary>cardapi3's text about its last failure; empty without the library and while there
        /// is no valid data.</summary>
        public static string LastErrorText()
        {
            return Gbk.DecodeAt(Native.ztIDCardGetErrorText(), Sizes.IdcardErrorText) ?? "";
        }

        /// <summary>Reads the card on the reader (its photo to image.bmp in the temporary folder) and
        /// answers its texts.</summary>
        public IdentityCard Read()
        {
            Checked("ztIDCardRead", Native.ztIDCardRead());
            return new IdentityCard
            {
                Name = Query(Native.ztIDCardQueryName(), Sizes.IdcardName),
                Sex = Query(Native.ztIDCardQuerySex(), Sizes.IdcardSex),
                Nation = Query(Native.ztIDCardQueryNation(), Sizes.IdcardNation),
                Birth = Query(Native.ztIDCardQueryBirth(), Sizes.IdcardBirth),
                Address = Query(Native.ztIDCardQueryAddress(), Sizes.IdcardAddress),
                Number = Query(Native.ztIDCardQueryNumber(), Sizes.IdcardNumber),
                Department = Query(Native.ztIDCardQueryDepartment(), Sizes.IdcardDepartment),
                ExpireDay = Query(Native.ztIDCardQueryExpireDay(), Sizes.IdcardExpireDay),
            };
        }

        /// <summary>Copies the photo of the last read; false without data or when the copy failed.</summary>
        public bool CopyPhoto(string path)
        {
            if (path == null)
                throw new ArgumentNullException("path");
            // The library takes the path in UTF-8 on Linux, in the ANSI code page on Windows.
            byte[] raw = Path.DirectorySeparatorChar == '/' ? Utf8Terminated(path) : Gbk.ZeroTerminated(path, "path");
            return Native.ztIDCardQueryPhotoFile(raw) != 0;
        }

        public void Dispose()
        {
            if (!open)
                return;
            open = false;
            Native.ztIDCardClearData();
            Checked("ztIDCardClose", Native.ztIDCardClose());
        }

        private static string Query(IntPtr text, int size) { return Gbk.DecodeAt(text, size) ?? ""; }

        private static void Checked(string function, int result)
        {
            if (result != 0)
                throw new IdCardException(result, function, LastErrorText());
        }

        private static byte[] Utf8Terminated(string text)
        {
            byte[] bytes = System.Text.Encoding.UTF8.GetBytes(text + "\0");
            return bytes;
        }
    }
}
