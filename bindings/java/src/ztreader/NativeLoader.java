package ztreader;

/** Loads the library for {@link Native#INSTANCE}. */
final class NativeLoader {
    static final String LIBRARY_VARIABLE = "ZTREADER_LIBRARY";

    private NativeLoader() {
    }

    /** $ZTREADER_LIBRARY, or the system's ztReader.dll or libztReader.so.1: the soname, which the
     *  runtime package has, rather than the development link libztReader.so. */
    static Native load() {
        String chosen = System.getenv(LIBRARY_VARIABLE);
        boolean windows = System.getProperty("os.name", "").startsWith("Windows");
        String name = chosen != null && !chosen.isEmpty() ? chosen : windows ? "ztReader" : "libztReader.so.1";
        try {
            return com.sun.jna.Native.load(name, Native.class);
        } catch (UnsatisfiedLinkError error) {
            UnsatisfiedLinkError named = new UnsatisfiedLinkError(
                "cannot load " + name + " (set " + LIBRARY_VARIABLE + " to its path): " + error.getMessage());
            named.initCause(error);
            throw named;
        }
    }
}
