package ztreader;

/** cardapi3 answered a non-zero result (LIBRARY_MISSING: it is not there). */
public class IdCardException extends RuntimeException {
    private static final long serialVersionUID = 1L;
    private final int code;
    private final String function;
    private final String text;

    public IdCardException(int code, String function, String text) {
        super(function + ": " + code + (text == null || text.isEmpty() ? "" : ": " + text));
        this.code = code;
        this.function = function;
        this.text = text == null ? "" : text;
    }

    public int getCode() {
        return code;
    }

    public String getFunction() {
        return function;
    }

    /** cardapi3's text about its failure; empty without the library or valid data. */
    public String getText() {
        return text;
    }
}
