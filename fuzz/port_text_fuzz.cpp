// The texts that name a port: the serial transport's port and baud-rate
// texts (ComReader over a port that opens whatever path it is given, in
// both path styles), the decimal parser behind them, the USB reader's mutex
// name and a frame trace line with the port in it. Input: the style byte
// (bit 0: Windows), the port text, the parameter text, then frame bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "harness/bounded.h"
#include "harness/fuzz_input.h"
#include "harness/quiet_serial_port.h"
#include "harness/seeds.h"
#include "readerimpl/com_reader.h"
#include "readerimpl/frame_trace.h"
#include "readerimpl/usb_reader.h"

namespace zt::fuzz {
namespace {

using reader::readerimpl::ComReader;

// A port that opens any path it is given and remembers it.
class AnyPathPort : public QuietSerialPort {
public:
    explicit AnyPathPort(std::string& opened) : opened_(opened) {}
    bool Open(const std::string& path) override {
        opened_ = path;
        return QuietSerialPort::Open(path);
    }

private:
    std::string& opened_;
};

void checkOpen(platform::SerialPathStyle style, const std::string& port, const std::string& param) {
    std::string opened;
    ComReader transport(port, param, std::make_unique<AnyPathPort>(opened), style);
    const int32_t result = transport.Open();
    Trace("ComReader::Open", result);
    if (result != ResultOk) return;
    Expect(!opened.empty(), "ComReader::Open", "opened without a device path");
    Expect(ComReader::IsSupportedBaudRate(transport.baudRate), "ComReader::Open", "opened at a baud rate it does not support");
    Expect(opened == ComReader::DevicePath(style, port, transport.portNumber), "ComReader::Open",
           "opened another path than the port names");
    transport.Close();
}

std::vector<Seed> seeds() {
    const auto seed = [](uint8_t style, const std::string& port, const std::string& param) {
        InputWriter in;
        in.Byte(style).Text(port).Text(param).Put(Bytes{0x02, 0x00, 0x03, 0x01, 0x02, 0x03, 0x03});
        return in.bytes;
    };
    return {
        {"posix-com3", seed(0, "COM3", "115200")},
        {"windows-com12", seed(1, "COM12", "9600")},
        {"lower-case", seed(0, "com1", "  +57600")},
        {"device-path", seed(0, "/dev/ttyUSB0", "38400")},
        {"out-of-range", seed(1, "COM257", "-1200")},
        {"saturating", seed(0, "COM99999999999", "99999999999")},
    };
}

}  // namespace
}  // namespace zt::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zt::fuzz::WriteSeedsWhenAsked(zt::fuzz::seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace zt::fuzz;
    FuzzInput input(data, size);
    const auto style = (input.Byte() & 1) != 0 ? zt::platform::SerialPathStyle::Windows
                                                : zt::platform::SerialPathStyle::Posix;
    const std::string port = input.Text(), param = input.Text();
    checkOpen(style, port, param);
    Trace("ParseDecimal", ComReader::ParseDecimal(param));
    Expect(!zt::reader::readerimpl::UsbReader::MutexName(port, param).empty(), "MutexName", "an empty mutex name");
    const zt::Bytes frame = input.Take(size);
    const std::string line = zt::reader::readerimpl::FrameTrace::FormatLine(
        1234, port, zt::reader::readerimpl::TraceDirection::ToDevice, frame, (size & 1) != 0);
    Expect(!line.empty(), "FormatLine", "an empty trace line");
    return 0;
}
