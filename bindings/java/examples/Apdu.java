// Opens a reader, resets the card in its contact seat and sends GET CHALLENGE.
//   java -cp ztreader.jar:jna.jar:. Apdu PORT [BAUD]     (Windows: -cp ztreader.jar;jna.jar;. Apdu COM3 9600)
import ztreader.Reader;
import ztreader.Utils;
import ztreader.ZtException;

public final class Apdu {
    public static void main(String[] args) {
        try (Reader reader = new Reader(args[0], args.length > 1 ? args[1] : "115200")) {
            System.out.println("reader " + reader.version());
            System.out.println("ATR " + Utils.toHex(reader.reset()));
            byte[] response = reader.transmit(new byte[] {0x00, (byte) 0x84, 0x00, 0x00, 0x08});
            System.out.println("response " + Utils.toHex(response));
        } catch (ZtException error) {
            // ErrPortInit (-1): the port could not be opened / 初始化通信端口失败
            System.err.println(error.getName() + " (" + error.getCode() + "): " + error.getDescription() + " / "
                               + error.getText());
            System.exit(1);
        }
    }
}
