// ztsim: a simulated reader on a pseudo-terminal, of the RP generation or,
// with --dp, of the older DP one. The first line on standard output is the
// path of the terminal to open as a serial port
// (for instance ztDevOpen("/dev/pts/5", "115200", &h), or a Wine COM port
// linked to it); the simulator then answers on it until SIGTERM or SIGINT,
// the end of standard input (--stdin-lifetime) or --exit-after-ms. With
// --control FIFO a test takes cards out and puts them back, and injects
// line faults, while it runs.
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
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "dp_device.h"
#include "peripheral_log.h"
#include "rp_device.h"
#include "sim_clock.h"
#include "sim_setup.h"
#include "version.h"

namespace {

using zt::Bytes;
using zt::sim::DpDevice;
using zt::sim::DpFault;
using zt::sim::RpDevice;
using zt::sim::RpFault;

constexpr const char* kUsage =
    "usage: ztsim [--dp] [options]\n"
    "Runs a simulated reader on a pseudo-terminal and prints the terminal's path first:\n"
    "an RP reader, or with --dp a reader of the older DP generation.\n"
    "\n"
    "cards:\n"
    "  --cpu SEAT[=ATR]          CPU card in contact seat SEAT (RP 0-5, DP 0-7); ATR in hex\n"
    "  --apdu SEAT:CMD=RESP      answer RESP (hex, with SW1 SW2) to the APDU CMD (hex);\n"
    "                            DP: SEAT 'field' is the card in the field (needs --ats)\n"
    "  --mifare [UID][,4k]       Mifare Classic card in the field (default 11223344, 1K)\n"
    "  --ats HEX                 (DP) the ATS of the card in the field\n"
    "  --memory TYPE             memory card: sle4442, sle4428, 24c01 ... 24c512\n"
    "device:\n"
    "  --device-version TEXT     the version text the reader reports\n"
    "  --serial TEXT             its serial number\n"
    "  --remark TEXT             (RP) its remark\n"
    "  --pin KEYS                a PIN entry the person will type, one for each entry the\n"
    "                            reader asks for, in order; 'cancel': the cancel key,\n"
    "                            'none': nothing typed (the entry times out); repeatable\n"
    "  --verify SEAT:APDU        the card answers 9000 to this APDU (a VERIFY with the\n"
    "                            right PIN block, say) and 63Cx, x tries left, to another\n"
    "                            one with the same CLA INS P1 P2 (SEAT as for --apdu)\n"
    "misbehaviour (CODE in hex or 'any', TIMES a count, default every command):\n"
    "  --silent                  answer nothing at all\n"
    "  --fault KIND[:CODE[:TIMES]]   RP KIND: silent, wrong-sequence, wrong-check, short,\n"
    "                            wrong-start, wrong-end; DP KIND: silent, wrong-start,\n"
    "                            wrong-check, short, trailing\n"
    "  --status VALUE[:CODE[:TIMES]] answer the status VALUE (hex; RP a word, DP a byte)\n"
    "  --chip-fault KIND[:CMD[:TIMES]]  (DP) the front-end answers wrongly: nack,\n"
    "                            error-frame, no-ack, wrong-code, bad-length-sum, bad-sum,\n"
    "                            short, silent (CMD: a front-end command code)\n"
    "  --log FILE                append a line to FILE for each command to the beeper,\n"
    "                            LEDs, LCD, voice, backlight and PIN pad\n"
    "  --control FIFO            read card moves from FIFO, one a line: remove SEAT,\n"
    "                            insert SEAT, remove field, insert field\n"
    "                            and faults: fault late|silent|short|check [CODE], for\n"
    "                            the next answer to a command of code CODE (hex, or any):\n"
    "                            sent 6 s after the command, none, cut short,\n"
    "                            a wrong check byte; \"ztsim: fault taken\" on standard\n"
    "                            error tells when each met its command\n"
    "lifetime:\n"
    "  --exit-after-ms N         stop after N milliseconds\n"
    "  --stdin-lifetime          stop when standard input closes\n"
    "                            (and always on SIGTERM or SIGINT)\n"
    "\n"
    "  --help, -h                this text\n"
    "  --version                 the project's version\n";

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "ztsim: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

struct Options {
    bool dp = false;
    long exitAfterMs = -1;
    bool stdinLifetime = false;
    std::string controlPath;  // a FIFO of card moves
    std::string logPath;      // the peripherals' log
    // What the simulated reader is given (sim_setup.h).
    std::vector<std::string> deviceWords;
};

long milliseconds(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < 0) usageError(std::string("bad time: '") + text + "'");
    return value;
}

Options parseCommandLine(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("ztsim %s\n", ZT_PROJECT_VERSION);
            std::exit(0);
        } else if (arg == "--dp") {
            options.dp = true;
        } else if (arg == "--stdin-lifetime") {
            options.stdinLifetime = true;
        } else if (arg == "--control") {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            options.controlPath = argv[++i];
        } else if (arg == "--log") {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            options.logPath = argv[++i];
        } else if (arg == "--exit-after-ms") {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            options.exitAfterMs = milliseconds(argv[++i]);
        } else {
            options.deviceWords.push_back(arg);
        }
    }
    return options;
}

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

// The faults a control line injects, by the name it gives them.
struct ControlFault {
    const char* name;
    RpFault rp;
    DpFault dp;
};

constexpr ControlFault kControlFaults[] = {
    {"late", RpFault::Late, DpFault::Late},
    {"silent", RpFault::Silent, DpFault::Silent},
    {"short", RpFault::CutShort, DpFault::CutShort},
    {"check", RpFault::WrongCheck, DpFault::WrongCheck},
};

// A late answer comes this long after its command: past the library's
// time-out of 5.5 s, on the device's own time, whatever the host does.
constexpr uint64_t kLateMs = 6000;

void inject(RpDevice& device, const ControlFault& fault, std::optional<uint32_t> code) {
    device.InjectFault({fault.rp, code, 1, 0, kLateMs});
}

void inject(DpDevice& device, const ControlFault& fault, std::optional<uint32_t> code) {
    if (code && *code > 0xFF) throw std::invalid_argument("a DP command code is one byte");
    std::optional<uint8_t> byte;
    if (code) byte = static_cast<uint8_t>(*code);
    device.InjectFault({fault.dp, byte, 1, 0, kLateMs});
}

// "fault KIND [CODE]": KIND for the next answer to a command of code CODE
// (hex), or to any command when CODE is missing or "any".
template <class Device>
void applyFaultLine(Device& device, const std::string& line) {
    std::istringstream words(line);
    std::string verb, kind, code, extra;
    words >> verb >> kind >> code >> extra;
    const auto named = std::find_if(std::begin(kControlFaults), std::end(kControlFaults),
                                    [&](const ControlFault& fault) { return kind == fault.name; });
    if (named == std::end(kControlFaults) || !extra.empty()) throw std::invalid_argument("bad fault line '" + line + "'");
    std::optional<uint32_t> scope;
    if (!code.empty() && code != "any") {
        char* end = nullptr;
        const unsigned long value = std::strtoul(code.c_str(), &end, 16);
        if (*end != '\0' || value > 0xFFFFFF) throw std::invalid_argument("bad command code '" + code + "'");
        scope = static_cast<uint32_t>(value);
    }
    inject(device, *named, scope);
}

using Clock = std::chrono::steady_clock;

template <class Device>
class Server {
public:
    Server(Device& device, int master, const Options& options, int control, zt::sim::PlacedCards cards,
           std::FILE* log)
        : device_(device), master_(master), options_(options), control_(control), cards_(std::move(cards)),
          log_(log) {
        device_.UseClock(deviceClock_);
    }

    int Run() {
        const Clock::time_point start = Clock::now();
        const uint64_t deviceStart = deviceClock_->Now();
        while (!stopRequested) {
            int wait = lastInput_ ? kLineIdleMs : 200;
            if (const std::optional<uint64_t> due = device_.NextOutputAt()) {
                const uint64_t now = deviceClock_->Now();
                wait = static_cast<int>(std::min<uint64_t>(wait, *due > now ? *due - now : 0));
            }
            if (options_.exitAfterMs >= 0) {
                const long left = options_.exitAfterMs - msSince(start);
                if (left <= 0) break;
                if (left < wait) wait = static_cast<int>(left);
            }
            pollfd fds[3] = {{master_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0},
                             {options_.stdinLifetime ? STDIN_FILENO : -1, POLLIN, 0},
                             {control_, POLLIN, 0}};
            const int ready = poll(fds, 3, wait);
            if (ready < 0) {
                if (errno == EINTR) continue;
                std::perror("ztsim: poll");
                return 1;
            }
            deviceClock_->AdvanceTo(deviceStart + static_cast<uint64_t>(msSince(start)));
            // Moves first: a request written after a move was told sees the
            // card moved, even when both arrive between two polls.
            if (fds[2].revents & POLLIN) takeControlLines();
            if (fds[0].revents & POLLIN) takeRequests();
            takeOutput();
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
        const std::size_t faultsBefore = device_.FaultsPending();
        device_.Receive(zt::ByteView(buffer, static_cast<std::size_t>(got)));
        tellFaultsTaken(faultsBefore);
        logPeripherals();
        // Nobody reads the command log here; a long run must not grow it.
        device_.ClearLog();
    }

    // A test that injects faults one at a time learns here when each has
    // met its command.
    void tellFaultsTaken(std::size_t before) {
        for (std::size_t after = device_.FaultsPending(); before > after; --before)
            std::fprintf(stderr, "ztsim: fault taken\n");
        std::fflush(stderr);
    }

    // What the device answered, and late answers whose time has come.
    void takeOutput() {
        const Bytes answer = device_.TakeOutput();
        pending_.insert(pending_.end(), answer.begin(), answer.end());
    }

    void logPeripherals() {
        if (!log_) return;
        for (const auto& record : device_.Log()) {
            const auto line = zt::sim::PeripheralLine(std::is_same_v<Device, DpDevice>, record.code, record.request);
            if (line) std::fprintf(log_, "%s\n", line->c_str());
        }
        std::fflush(log_);
    }

    // Taken between two reads of the line: a request is never handled
    // half with the card and half without, and a fault told before a
    // request meets that request or a later one.
    void takeControlLines() {
        char buffer[256];
        const ssize_t got = ::read(control_, buffer, sizeof buffer);
        if (got <= 0) return;
        lines_.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = lines_.find('\n')) != std::string::npos; lines_.erase(0, end + 1)) {
            const std::string line = lines_.substr(0, end);
            try {
                if (line.rfind("fault ", 0) == 0) {
                    applyFaultLine(device_, line);
                } else {
                    zt::sim::ApplyTrayCommand(device_, cards_, line);
                }
            } catch (const std::invalid_argument& wrong) {
                std::fprintf(stderr, "ztsim: %s\n", wrong.what());
            }
        }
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
    // Follows the real time, for the device's late answers.
    std::shared_ptr<zt::sim::SimClock> deviceClock_ = std::make_shared<zt::sim::SimClock>();
    int master_;
    Options options_;
    int control_;
    zt::sim::PlacedCards cards_;
    std::string lines_;  // control lines, the last one perhaps partial
    Bytes pending_;
    std::optional<Clock::time_point> lastInput_;
    std::FILE* log_;  // the peripherals' log, or null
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
int serve(const Options& options) {
    Device device;
    zt::sim::PlacedCards cards;
    try {
        cards = zt::sim::ConfigureDevice(device, options.deviceWords);
    } catch (const std::invalid_argument& wrong) {
        usageError(wrong.what());
    }
    // Opened for writing too, so that the FIFO never reads as ended when a
    // writer closes it.
    int control = -1;
    if (!options.controlPath.empty()) {
        control = ::open(options.controlPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (control < 0) usageError("cannot open " + options.controlPath);
    }
    std::FILE* log = nullptr;
    if (!options.logPath.empty()) {
        log = std::fopen(options.logPath.c_str(), "a");
        if (!log) usageError("cannot open " + options.logPath);
    }
    installSignals();

    PseudoTerminal terminal;
    if (!terminal.Create()) return 1;
    std::printf("%s\n", terminal.Path().c_str());
    std::fflush(stdout);

    const int result = Server<Device>(device, terminal.Master(), options, control, std::move(cards), log).Run();
    if (control >= 0) ::close(control);
    if (log) std::fclose(log);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseCommandLine(argc, argv);
    return options.dp ? serve<DpDevice>(options) : serve<RpDevice>(options);
}
