package ztreader;

/** The three tracks of a magnetic stripe. */
public final class MagneticStripe {
    private final byte[][] tracks;

    MagneticStripe(byte[] track1, byte[] track2, byte[] track3) {
        this.tracks = new byte[][] {track1, track2, track3};
    }

    public byte[] track1() {
        return tracks[0].clone();
    }

    public byte[] track2() {
        return tracks[1].clone();
    }

    public byte[] track3() {
        return tracks[2].clone();
    }
}
