package ztreader;

import java.util.HashMap;
import java.util.Map;

/** A call of the library answered a negative result code. */
public class ZtException extends RuntimeException {
    private static final long serialVersionUID = 1L;
    // The library's own text table; any other value selects its English set.
    private static final int CHINESE_TABLE = 0;
    private static final int ENGLISH_TABLE = 1;
    private static final Map<Integer, Object[]> CODES = indexCodes();

    private final int code;
    private final String name;
    private final String description;
    private final String text;
    private final String function;

    public ZtException(int code, String function) {
        this(code, function == null ? "" : function, descriptionOf(code));
    }

    private ZtException(int code, String function, String description) {
        super(format(code, function, description));
        this.code = code;
        this.name = nameOf(code);
        this.description = description;
        this.text = textOf(code);
        this.function = function;
    }

    /** The result code, such as -11. */
    public int getCode() {
        return code;
    }

    /** ErrInvalidHandle for -11, ...; null for a code outside the table (a DP reader's own device
     *  status, -80 or -128 to -225). */
    public String getName() {
        return name;
    }

    /** What the code means, in English. */
    public String getDescription() {
        return description;
    }

    /** The library's Chinese text of the code (getErrDescription), decoded from GBK. */
    public String getText() {
        return text;
    }

    /** The export that answered the code. */
    public String getFunction() {
        return function;
    }

    public static String nameOf(int code) {
        Object[] entry = CODES.get(code);
        return entry == null ? null : (String) entry[1];
    }

    /** The English description of the header, or the library's English text for a code outside
     *  the table. */
    public static String descriptionOf(int code) {
        Object[] entry = CODES.get(code);
        return entry == null ? libraryText(code, ENGLISH_TABLE) : (String) entry[2];
    }

    /** The library's Chinese text of a code, without the padding of its stored width. */
    public static String textOf(int code) {
        return libraryText(code, CHINESE_TABLE);
    }

    /** The result when it is success (zero or a count); a ZtException otherwise. */
    public static int check(int result, String function) {
        if (result < 0) {
            throw new ZtException(result, function);
        }
        return result;
    }

    private static String libraryText(int code, int table) {
        byte[] buffer = new byte[Sizes.ERROR_TEXT];
        Native.INSTANCE.getErrDescription(code, table, buffer);
        return Gbk.decode(buffer).replaceAll(" +$", "");
    }

    private static String format(int code, String function, String description) {
        String name = nameOf(code);
        return (function.isEmpty() ? "" : function + ": ") + (name == null ? "device status" : name) + " (" + code
            + "): " + description;
    }

    private static Map<Integer, Object[]> indexCodes() {
        Map<Integer, Object[]> codes = new HashMap<>();
        for (Object[] entry : ResultCodes.TABLE) {
            codes.put((Integer) entry[0], entry);
        }
        return codes;
    }
}
