package ztreader;

/** The modes of {@link Utils#des}: DES with an 8-byte key, triple DES with 16 or 24. */
public enum DesMode {
    DECRYPT(0), ENCRYPT(1), TRIPLE_DECRYPT(16), TRIPLE_ENCRYPT(17);

    private final int code;

    DesMode(int code) {
        this.code = code;
    }

    /** The mode as the library numbers it. */
    public int code() {
        return code;
    }
}
