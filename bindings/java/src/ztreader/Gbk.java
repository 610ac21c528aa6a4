package ztreader;

import com.sun.jna.Pointer;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CodingErrorAction;

/** The library's texts: GBK on Windows and Linux alike, whatever the JVM's default charset is. */
public final class Gbk {
    public static final Charset CHARSET = Charset.forName("GBK");

    private Gbk() {
    }

    /** The GBK bytes of a text, without a zero byte; IllegalArgumentException for a character
     *  outside GBK. */
    public static byte[] encode(String text) {
        if (text == null) {
            throw new NullPointerException("text");
        }
        CharsetEncoder encoder = CHARSET.newEncoder().onMalformedInput(CodingErrorAction.REPORT)
            .onUnmappableCharacter(CodingErrorAction.REPORT);
        try {
            ByteBuffer bytes = encoder.encode(CharBuffer.wrap(text));
            byte[] out = new byte[bytes.remaining()];
            bytes.get(out);
            return out;
        } catch (CharacterCodingException error) {
            throw new IllegalArgumentException("not a GBK text: " + text, error);
        }
    }

    /** The text of a buffer up to its first zero byte. */
    public static String decode(byte[] buffer) {
        int end = 0;
        while (end < buffer.length && buffer[end] != 0) {
            end++;
        }
        return new String(buffer, 0, end, CHARSET);
    }

    static byte[] zeroTerminated(String text, String what) {
        if (text == null) {
            throw new NullPointerException(what);
        }
        byte[] bytes = encode(text);
        for (byte b : bytes) {
            if (b == 0) {
                throw new IllegalArgumentException(what + ": a text for the library holds no zero character");
            }
        }
        byte[] terminated = new byte[bytes.length + 1];
        System.arraycopy(bytes, 0, terminated, 0, bytes.length);
        return terminated;
    }

    /** A zero-terminated text that stays in the library, read no further than limit bytes; null for
     *  a null pointer. */
    static String decodeAt(Pointer text, int limit) {
        if (text == null) {
            return null;
        }
        int length = 0;
        while (length < limit && text.getByte(length) != 0) {
            length++;
        }
        return new String(text.getByteArray(0, length), CHARSET);
    }
}
