// ztsim: a simulated reader on a pseudo-terminal, of the RP generation or,
// with --dp, of the older DP one. The first line on standard output is the
// path of the terminal to open as a serial port
// (for instance ztDevOpen("/dev/pts/5", "115200", &h), or a Wine COM port
// linked to it); the simulator then answers on it until SIGTERM or SIGINT,
// the end of standard input (--stdin-lifetime) or --exit-after-ms.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "cpu_card.h"
#include "dp_device.h"
#include "eeprom_24cxx_card.h"
#include "mifare_classic_card.h"
#include "rp_device.h"
#include "sle4428_card.h"
#include "sle4442_card.h"

namespace {

using zt::Bytes;
using zt::sim::ChipFault;
using zt::sim::DpDevice;
using zt::sim::DpFault;
using zt::sim::RpDevice;
using zt::sim::RpFault;

constexpr const char* kUsage =
    "usage: ztsim [--dp] [options]\n"
    "Runs a simulated reader on a pseudo-terminal and prints the terminal's path first:\n"
    "an RP reader, or with --dp (the first option) a reader of the older DP generation.\n"
    "\n"
    "cards:\n"
    "  --cpu SEAT[=ATR]          CPU card in contact seat SEAT (RP 0-5, DP 0-7); ATR in hex\n"
    "  --apdu SEAT:CMD=RESP      answer RESP (hex, with SW1 SW2) to the APDU CMD (hex);\n"
    "                            DP: SEAT 'field' is the card in the field (needs --ats)\n"
    "  --mifare [UID][,4k]       Mifare Classic card in the field (default 11223344, 1K)\n"
    "  --ats HEX                 (DP) the ATS of the card in the field\n"
    "  --memory TYPE             memory card: sle4442, sle4428, 24c01 ... 24c512\n"
    "device:\n"
    "  --version TEXT  --serial TEXT  --remark TEXT (RP)\n"
    "  --pin KEYS                (DP) a PIN entry the person will type; repeatable\n"
    "misbehaviour (CODE in hex or 'any', TIMES a count, default every command):\n"
    "  --silent                  answer nothing at all\n"
    "  --fault KIND[:CODE[:TIMES]]   RP KIND: silent, wrong-sequence, wrong-check, short,\n"
    "                            wrong-start, wrong-end; DP KIND: silent, wrong-start,\n"
    "                            wrong-check, short, trailing\n"
    "  --status VALUE[:CODE[:TIMES]] answer the status VALUE (hex; RP a word, DP a byte)\n"
    "  --chip-fault KIND[:CMD[:TIMES]]  (DP) the front-end answers wrongly: nack,\n"
    "                            error-frame, no-ack, wrong-code, bad-length-sum, bad-sum,\n"
    "                            short, silent (CMD: a front-end command code)\n"
    "lifetime:\n"
    "  --exit-after-ms N         stop after N milliseconds\n"
    "  --stdin-lifetime          stop when standard input closes\n";

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "ztsim: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Bytes strictHex(const std::string& text, const char* what) {
    Bytes out;
    if (text.size() % 2 != 0) usageError(std::string("odd number of hex digits in ") + what);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) usageError(std::string("not hex: ") + what + " '" + text + "'");
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return out;
}

long number(const std::string& text, int base, const char* what) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, base);
    if (text.empty() || *end != '\0' || errno != 0) usageError(std::string("bad number for ") + what + ": '" + text + "'");
    return value;
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

template <class Fault>
struct FaultName {
    const char* name;
    Fault fault;
};

constexpr FaultName<RpFault> kRpFaults[] = {
    {"silent", RpFault::Silent},          {"wrong-sequence", RpFault::WrongSequence},
    {"wrong-check", RpFault::WrongCheck}, {"short", RpFault::CutShort},
    {"wrong-start", RpFault::WrongStart}, {"wrong-end", RpFault::WrongEnd},
};

constexpr FaultName<DpFault> kDpFaults[] = {
    {"silent", DpFault::Silent},     {"wrong-start", DpFault::WrongStart},  {"wrong-check", DpFault::WrongCheck},
    {"short", DpFault::CutShort},    {"trailing", DpFault::TrailingBytes},
};

constexpr FaultName<ChipFault> kChipFaults[] = {
    {"nack", ChipFault::Nack},
    {"error-frame", ChipFault::ErrorFrame},
    {"no-ack", ChipFault::NoAck},
    {"wrong-code", ChipFault::WrongResponseCode},
    {"bad-length-sum", ChipFault::BadLengthSum},
    {"bad-sum", ChipFault::BadSum},
    {"short", ChipFault::CutShort},
    {"silent", ChipFault::Silent},
};

template <class Fault, std::size_t N>
Fault faultNamed(const FaultName<Fault> (&table)[N], const std::string& name) {
    for (const FaultName<Fault>& entry : table)
        if (name == entry.name) return entry.fault;
    usageError("unknown fault " + name);
}

struct MemoryName {
    const char* name;
    std::function<std::shared_ptr<zt::sim::MemoryCard>()> make;
};

std::shared_ptr<zt::sim::MemoryCard> eeprom(zt::sim::Chip24 chip) {
    return std::make_shared<zt::sim::Eeprom24CxxCard>(chip);
}

const MemoryName kMemoryCards[] = {
    {"sle4442", [] { return std::make_shared<zt::sim::Sle4442Card>(); }},
    {"sle4428", [] { return std::make_shared<zt::sim::Sle4428Card>(); }},
    {"24c01", [] { return eeprom(zt::sim::Chip24::C01); }},
    {"24c02", [] { return eeprom(zt::sim::Chip24::C02); }},
    {"24c04", [] { return eeprom(zt::sim::Chip24::C04); }},
    {"24c08", [] { return eeprom(zt::sim::Chip24::C08); }},
    {"24c16", [] { return eeprom(zt::sim::Chip24::C16); }},
    {"24c32", [] { return eeprom(zt::sim::Chip24::C32); }},
    {"24c64", [] { return eeprom(zt::sim::Chip24::C64); }},
    {"24c128", [] { return eeprom(zt::sim::Chip24::C128); }},
    {"24c256", [] { return eeprom(zt::sim::Chip24::C256); }},
    {"24c512", [] { return eeprom(zt::sim::Chip24::C512); }},
};

// CODE and TIMES of --fault and --status.
struct Scope {
    std::optional<uint32_t> code;
    int times = -1;
};

Scope scopeOf(const std::vector<std::string>& parts, std::size_t from) {
    Scope scope;
    if (parts.size() > from && parts[from] != "any")
        scope.code = static_cast<uint32_t>(number(parts[from], 16, "command code"));
    if (parts.size() > from + 1) scope.times = static_cast<int>(number(parts[from + 1], 10, "count"));
    if (parts.size() > from + 2) usageError("too many ':' fields");
    return scope;
}

struct Options {
    long exitAfterMs = -1;
    bool stdinLifetime = false;
};

// Fills a model of either generation from the command line.
template <class Device>
class Setup {
    static constexpr bool kDp = std::is_same_v<Device, DpDevice>;
    static constexpr long kSeats = kDp ? 8 : 6;

public:
    explicit Setup(Device& device) : device_(device) {}

    Options Parse(int argc, char** argv) {
        Options options;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) usageError(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--help" || arg == "-h") {
                std::fputs(kUsage, stdout);
                std::exit(0);
            } else if (arg == "--dp") {
                // chosen before the device was made
            } else if (arg == "--cpu") {
                cpu(value());
            } else if (arg == "--apdu") {
                apdu(value());
            } else if (arg == "--mifare") {
                const bool given = i + 1 < argc && argv[i + 1][0] != '-';
                mifare(given ? value() : std::string());
            } else if (arg == "--memory") {
                memory(value());
            } else if (arg == "--version") {
                device_.SetVersion(value());
            } else if (arg == "--serial") {
                device_.SetSerialNumber(value());
            } else if (arg == "--silent") {
                device_.SetSilent(true);
            } else if (arg == "--fault") {
                fault(value());
            } else if (arg == "--status") {
                status(value());
            } else if (arg == "--exit-after-ms") {
                options.exitAfterMs = number(value(), 10, arg.c_str());
            } else if (arg == "--stdin-lifetime") {
                options.stdinLifetime = true;
            } else if (!generationOption(arg, value)) {
                usageError("unknown option " + arg);
            }
        }
        placeContactless();
        return options;
    }

private:
    template <class Value>
    bool generationOption(const std::string& arg, Value& value) {
        if constexpr (kDp) {
            if (arg == "--ats") {
                mifareCard()->SetAts(strictHex(value(), "ATS"));
            } else if (arg == "--pin") {
                device_.QueuePinEntry({value()});
            } else if (arg == "--chip-fault") {
                chipFault(value());
            } else {
                return false;
            }
        } else {
            if (arg != "--remark") return false;
            device_.SetRemark(value());
        }
        return true;
    }

    uint8_t seatOf(const std::string& text) {
        const long seat = number(text, 10, "seat");
        if (seat < 0 || seat >= kSeats) usageError("seat must be 0 to " + std::to_string(kSeats - 1));
        return static_cast<uint8_t>(seat);
    }

    std::shared_ptr<zt::sim::CpuCard> cardIn(uint8_t seat) {
        if (!cards_[seat]) {
            cards_[seat] = std::make_shared<zt::sim::CpuCard>();
            device_.InsertCpuCard(seat, cards_[seat]);
        }
        return cards_[seat];
    }

    // The CPU card behind the card in the field (DP readers reach it through
    // the front-end once it has run RATS).
    std::shared_ptr<zt::sim::CpuCard> fieldCard() {
        if (!fieldCpu_) fieldCpu_ = std::make_shared<zt::sim::CpuCard>();
        return fieldCpu_;
    }

    std::shared_ptr<zt::sim::MifareClassicCard> mifareCard() {
        if (!mifare_) mifare_ = std::make_shared<zt::sim::MifareClassicCard>();
        return mifare_;
    }

    void placeContactless() {
        if (!mifare_) return;
        if constexpr (kDp) {
            device_.PlaceContactless(mifare_, fieldCpu_);
        } else {
            device_.PlaceContactless(mifare_);
        }
    }

    void cpu(const std::string& text) {
        const std::vector<std::string> parts = splitOn(text, '=');
        if (parts.size() > 2) usageError("--cpu SEAT[=ATR]");
        auto card = cardIn(seatOf(parts[0]));
        if (parts.size() == 2) card->SetAtr(strictHex(parts[1], "ATR"));
    }

    void apdu(const std::string& text) {
        const std::size_t colon = text.find(':');
        const std::size_t equals = text.find('=');
        if (colon == std::string::npos || equals == std::string::npos || equals < colon)
            usageError("--apdu SEAT:CMD=RESP");
        const std::string seat = text.substr(0, colon);
        auto card = kDp && seat == "field" ? fieldCard() : cardIn(seatOf(seat));
        card->AddAnswer(strictHex(text.substr(colon + 1, equals - colon - 1), "APDU"),
                        strictHex(text.substr(equals + 1), "response"));
    }

    void mifare(const std::string& text) {
        std::vector<std::string> parts = splitOn(text, ',');
        Bytes uid = parts[0].empty() ? Bytes{0x11, 0x22, 0x33, 0x44} : strictHex(parts[0], "UID");
        auto size = zt::sim::MifareClassicCard::Size::Classic1K;
        if (parts.size() == 2 && parts[1] == "4k") {
            size = zt::sim::MifareClassicCard::Size::Classic4K;
        } else if (parts.size() >= 2 && parts[1] != "1k") {
            usageError("--mifare [UID][,1k|,4k]");
        }
        const Bytes ats = mifare_ ? mifare_->Ats() : Bytes{};
        mifare_ = std::make_shared<zt::sim::MifareClassicCard>(uid, size);
        mifare_->SetAts(ats);
    }

    void memory(const std::string& text) {
        for (const MemoryName& entry : kMemoryCards) {
            if (text == entry.name) {
                device_.InsertMemoryCard(entry.make());
                return;
            }
        }
        usageError("unknown memory card " + text);
    }

    void fault(const std::string& text) {
        const std::vector<std::string> parts = splitOn(text, ':');
        const Scope scope = scopeOf(parts, 1);
        if constexpr (kDp) {
            zt::sim::DpFaultRule rule;
            rule.fault = faultNamed(kDpFaults, parts[0]);
            if (scope.code) rule.code = static_cast<uint8_t>(*scope.code);
            rule.times = scope.times;
            device_.InjectFault(rule);
        } else {
            zt::sim::RpFaultRule rule;
            rule.fault = faultNamed(kRpFaults, parts[0]);
            rule.code = scope.code;
            rule.times = scope.times;
            device_.InjectFault(rule);
        }
    }

    void chipFault(const std::string& text) {
        const std::vector<std::string> parts = splitOn(text, ':');
        const Scope scope = scopeOf(parts, 1);
        zt::sim::ChipFaultRule rule;
        rule.fault = faultNamed(kChipFaults, parts[0]);
        if (scope.code) rule.command = static_cast<uint8_t>(*scope.code);
        rule.times = scope.times;
        device_.InjectChipFault(rule);
    }

    void status(const std::string& text) {
        const std::vector<std::string> parts = splitOn(text, ':');
        const long largest = kDp ? 0xFF : 0xFFFF;
        const long value = number(parts[0], 16, "status");
        if (value <= 0 || value > largest) usageError(kDp ? "status must be 01 to FF" : "status word must be 0001 to FFFF");
        const Scope scope = scopeOf(parts, 1);
        if constexpr (kDp) {
            std::optional<uint8_t> code;
            if (scope.code) code = static_cast<uint8_t>(*scope.code);
            device_.ForceStatus(static_cast<uint8_t>(value), code, scope.times);
        } else {
            device_.ForceStatus(static_cast<uint16_t>(value), scope.code, scope.times);
        }
    }

    Device& device_;
    std::shared_ptr<zt::sim::CpuCard> cards_[kSeats];
    std::shared_ptr<zt::sim::CpuCard> fieldCpu_;
    std::shared_ptr<zt::sim::MifareClassicCard> mifare_;
};

// The device end of a pseudo-terminal, with the terminal end held open by
// the simulator itself: the device end then stays usable while programs
// open and close the terminal as their serial port.
class PseudoTerminal {
public:
    bool Create() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return fail("posix_openpt");
        const char* name = ptsname(master_);
        if (!name) return fail("ptsname");
        path_ = name;
        holder_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (holder_ < 0) return fail("open terminal");
        termios tio{};
        if (tcgetattr(holder_, &tio) != 0) return fail("tcgetattr");
        cfmakeraw(&tio);
        if (tcsetattr(holder_, TCSANOW, &tio) != 0) return fail("tcsetattr");
        const int flags = fcntl(master_, F_GETFL);
        if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");
        return true;
    }

    ~PseudoTerminal() {
        if (holder_ >= 0) ::close(holder_);
        if (master_ >= 0) ::close(master_);
    }

    const std::string& Path() const { return path_; }
    int Master() const { return master_; }

private:
    static bool fail(const char* what) {
        std::fprintf(stderr, "ztsim: %s: %s\n", what, std::strerror(errno));
        return false;
    }

    int master_ = -1;
    int holder_ = -1;
    std::string path_;
};

using Clock = std::chrono::steady_clock;

template <class Device>
class Server {
public:
    Server(Device& device, int master, const Options& options) : device_(device), master_(master), options_(options) {}

    int Run() {
        const Clock::time_point start = Clock::now();
        while (!stopRequested) {
            int wait = lastInput_ ? kLineIdleMs : 200;
            if (options_.exitAfterMs >= 0) {
                const long left = options_.exitAfterMs - msSince(start);
                if (left <= 0) break;
                if (left < wait) wait = static_cast<int>(left);
            }
            pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0},
                             {STDIN_FILENO, POLLIN, 0}};
            const int ready = poll(fds, options_.stdinLifetime ? 2 : 1, wait);
            if (ready < 0) {
                if (errno == EINTR) continue;
                std::perror("ztsim: poll");
                return 1;
            }
            if (fds[0].revents & POLLIN) takeRequests();
            if (lastInput_ && msSince(*lastInput_) >= kLineIdleMs) {
                device_.LineIdle();
                lastInput_.reset();
            }
            if (!pending_.empty()) sendAnswers();
            if (options_.stdinLifetime && (fds[1].revents & (POLLIN | POLLHUP)) && stdinClosed()) break;
        }
        return 0;
    }

private:
    static long msSince(Clock::time_point start) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    }

    void takeRequests() {
        uint8_t buffer[4096];
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0) return;
        lastInput_ = Clock::now();
        device_.Receive(zt::ByteView(buffer, static_cast<std::size_t>(got)));
        // Nobody reads the command log here; a long run must not grow it.
        device_.ClearLog();
        const Bytes answer = device_.TakeOutput();
        pending_.insert(pending_.end(), answer.begin(), answer.end());
    }

    void sendAnswers() {
        const ssize_t put = ::write(master_, pending_.data(), pending_.size());
        if (put > 0) pending_.erase(pending_.begin(), pending_.begin() + put);
    }

    static bool stdinClosed() {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        return got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
    }

    // A host writes a frame at once; a gap this long ends whatever part of
    // a frame the device holds.
    static constexpr int kLineIdleMs = 20;

    Device& device_;
    int master_;
    Options options_;
    Bytes pending_;
    std::optional<Clock::time_point> lastInput_;
};

void installSignals() {
    struct sigaction action{};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
}

template <class Device>
int serve(int argc, char** argv) {
    Device device;
    const Options options = Setup<Device>(device).Parse(argc, argv);
    installSignals();

    PseudoTerminal terminal;
    if (!terminal.Create()) return 1;
    std::printf("%s\n", terminal.Path().c_str());
    std::fflush(stdout);

    return Server<Device>(device, terminal.Master(), options).Run();
}

}  // namespace

int main(int argc, char** argv) {
    const bool dp = std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::strcmp(arg, "--dp") == 0; });
    return dp ? serve<DpDevice>(argc, argv) : serve<RpDevice>(argc, argv);
}
