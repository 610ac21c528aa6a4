package ztreader;

/** A PIN entry in progress: one '*' a key while it runs, the PIN when it is done. */
public final class PinProgress {
    private final String text;
    private final boolean done;

    PinProgress(String text, boolean done) {
        this.text = text;
        this.done = done;
    }

    public String text() {
        return text;
    }

    public boolean done() {
        return done;
    }
}
