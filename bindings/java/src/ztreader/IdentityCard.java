package ztreader;

/** The texts of a resident identity card. */
public final class IdentityCard {
    private final String[] fields;

    IdentityCard(String... fields) {
        this.fields = fields;
    }

    public String name() {
        return fields[0];
    }

    public String sex() {
        return fields[1];
    }

    public String nation() {
        return fields[2];
    }

    public String birth() {
        return fields[3];
    }

    public String address() {
        return fields[4];
    }

    public String number() {
        return fields[5];
    }

    public String department() {
        return fields[6];
    }

    public String expireDay() {
        return fields[7];
    }
}
