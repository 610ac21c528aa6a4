package ztreader;

import java.nio.charset.StandardCharsets;

/** Hexadecimal text and DES through the library's conversion exports. */
public final class Utils {
    public static final int DES_KEY_LENGTH = 8;
    private static final Native LIB = Native.INSTANCE;

    private Utils() {
    }

    /** Upper-case digits, two a byte, no separators (BinToHex). */
    public static String toHex(byte[] data) {
        if (data.length == 0) {
            return "";
        }
        byte[] text = new byte[2 * data.length + 1];
        ZtException.check(LIB.BinToHex(data, text, data.length), "BinToHex");
        return Gbk.decode(text);
    }

    /** The bytes of a hexadecimal text (HexToBin): digits of either case are paired, anything else is
     *  skipped, a last unpaired digit is ignored. A text without any digit is a ZtException
     *  ErrParameter. */
    public static byte[] fromHex(String text) {
        if (text.isEmpty()) {
            return new byte[0];
        }
        // One byte a character: anything outside Latin-1 is no digit and is skipped as '?' is.
        byte[] latin1 = text.getBytes(StandardCharsets.ISO_8859_1);
        byte[] raw = new byte[latin1.length + 1];
        System.arraycopy(latin1, 0, raw, 0, latin1.length);
        byte[] data = new byte[Math.max(latin1.length / 2, 1)];
        int count = ZtException.check(LIB.HexToBin(raw, data, latin1.length), "HexToBin");
        return Reader.taken(data, count, "HexToBin");
    }

    /** ECB over data of a multiple of 8 bytes (ztEntrdes). */
    public static byte[] des(DesMode mode, byte[] key, byte[] data) {
        byte[] output = new byte[Math.max(data.length, 1)];
        ZtException.check(LIB.ztEntrdes((byte) mode.code(), key, key.length, data, data.length, output), "ztEntrdes");
        return Reader.taken(output, data.length, "ztEntrdes");
    }

    /** DES for an 8-byte key, triple DES for 16 or 24 bytes. */
    public static byte[] desEncrypt(byte[] key, byte[] data) {
        return des(key.length == DES_KEY_LENGTH ? DesMode.ENCRYPT : DesMode.TRIPLE_ENCRYPT, key, data);
    }

    public static byte[] desDecrypt(byte[] key, byte[] data) {
        return des(key.length == DES_KEY_LENGTH ? DesMode.DECRYPT : DesMode.TRIPLE_DECRYPT, key, data);
    }

    /** des with the key, the data and the answer as hexadecimal text (ztEntrdes_HEX). */
    public static String desHex(DesMode mode, String keyHex, String dataHex) {
        byte[] data = Gbk.zeroTerminated(dataHex, "dataHex");
        byte[] output = new byte[data.length];
        ZtException.check(LIB.ztEntrdes_HEX((byte) mode.code(), Gbk.zeroTerminated(keyHex, "keyHex"), data, output),
                          "ztEntrdes_HEX");
        return Gbk.decode(output);
    }
}
