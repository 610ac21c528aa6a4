// Opens a reader, resets the card in its contact seat and sends GET CHALLENGE.
//   Apdu.exe PORT [BAUD]        (mono Apdu.exe /dev/ttyUSB0 115200; Apdu.exe COM3 9600)
using System;
using ZtReader;

internal static class Apdu
{
    private static int Main(string[] args)
    {
        try
        {
            using (var reader = new Reader(args[0], args.Length > 1 ? args[1] : "115200"))
            {
                Console.WriteLine("reader " + reader.Version);
                Console.WriteLine("ATR " + Utils.ToHex(reader.Reset()));
                byte[] response = reader.Transmit(new byte[] { 0x00, 0x84, 0x00, 0x00, 0x08 });
                Console.WriteLine("response " + Utils.ToHex(response));
            }
            return 0;
        }
        catch (ZtException error)
        {
            // ErrPortInit (-1): the port could not be opened / 初始化通信端口失败
            Console.Error.WriteLine(error.Name + " (" + error.Code + "): " + error.Description + " / " + error.Text);
            return 1;
        }
    }
}
