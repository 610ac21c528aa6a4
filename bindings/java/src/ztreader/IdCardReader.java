package ztreader;

import com.sun.jna.Pointer;
import java.io.File;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;

/**
 * An open cardapi3 session; close() clears the data and closes the session. The data is the
 * process's own: use one session at a time. Texts come in GBK (on Windows the ANSI code page of a
 * Chinese system).
 */
public final class IdCardReader implements AutoCloseable {
    /** What the library answers when cardapi3 or one of its functions is missing. */
    public static final int LIBRARY_MISSING = 30;
    private static final Native LIB = Native.INSTANCE;

    private boolean open;

    public IdCardReader() {
        checked("ztIDCardOpen", LIB.ztIDCardOpen());
        open = true;
    }

    /** Opens cardapi3, reads the card (copying its photo to photoPath unless it is null) and closes
     *  it again. */
    public static IdentityCard readCard(String photoPath) {
        try (IdCardReader session = new IdCardReader()) {
            IdentityCard card = session.read();
            if (photoPath != null && !session.copyPhoto(photoPath)) {
                throw new UncheckedIOException(new IOException(
                    "the identity card's photo could not be copied to " + photoPath));
            }
            return card;
        }
    }

    /** cardapi3's text about its last failure; empty without the library and while there is no
     *  valid data. */
    public static String lastErrorText() {
        String text = Gbk.decodeAt(LIB.ztIDCardGetErrorText(), Sizes.IDCARD_ERROR_TEXT);
        return text == null ? "" : text;
    }

    /** Reads the card on the reader (its photo to image.bmp in the temporary folder) and answers its
     *  texts. */
    public IdentityCard read() {
        checked("ztIDCardRead", LIB.ztIDCardRead());
        return new IdentityCard(query(LIB.ztIDCardQueryName(), Sizes.IDCARD_NAME),
                                query(LIB.ztIDCardQuerySex(), Sizes.IDCARD_SEX),
                                query(LIB.ztIDCardQueryNation(), Sizes.IDCARD_NATION),
                                query(LIB.ztIDCardQueryBirth(), Sizes.IDCARD_BIRTH),
                                query(LIB.ztIDCardQueryAddress(), Sizes.IDCARD_ADDRESS),
                                query(LIB.ztIDCardQueryNumber(), Sizes.IDCARD_NUMBER),
                                query(LIB.ztIDCardQueryDepartment(), Sizes.IDCARD_DEPARTMENT),
                                query(LIB.ztIDCardQueryExpireDay(), Sizes.IDCARD_EXPIRE_DAY));
    }

    /** Copies the photo of the last read; false without data or when the copy failed. */
    public boolean copyPhoto(String path) {
        // The library takes the path in UTF-8 on Linux, in the ANSI code page on Windows.
        byte[] raw = File.separatorChar == '/' ? (path + "\0").getBytes(StandardCharsets.UTF_8)
                                               : Gbk.zeroTerminated(path, "path");
        return LIB.ztIDCardQueryPhotoFile(raw) != 0;
    }

    @Override
    public void close() {
        if (!open) {
            return;
        }
        open = false;
        LIB.ztIDCardClearData();
        checked("ztIDCardClose", LIB.ztIDCardClose());
    }

    private static String query(Pointer text, int size) {
        String decoded = Gbk.decodeAt(text, size);
        return decoded == null ? "" : decoded;
    }

    private static void checked(String function, int result) {
        if (result != 0) {
            throw new IdCardException(result, function, lastErrorText());
        }
    }
}
