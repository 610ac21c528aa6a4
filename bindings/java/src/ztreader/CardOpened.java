package ztreader;

/** A card found in the field: its UID, ATQA and SAK. */
public final class CardOpened {
    private final byte[] uid;
    private final int atqa;
    private final int sak;

    CardOpened(byte[] uid, int atqa, int sak) {
        this.uid = uid;
        this.atqa = atqa;
        this.sak = sak;
    }

    public byte[] uid() {
        return uid.clone();
    }

    public int atqa() {
        return atqa;
    }

    public int sak() {
        return sak;
    }
}
