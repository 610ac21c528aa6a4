/*
 * Implements hidapi's C functions on top of a simulated HID backend, so that code written for
 * hidapi talks to simulated readers. Those functions carry no context argument, so
 * ScopedHidapiStandin places its backend, a temporary folder and the FIFO nodes in one global
 * source guarded by sourceLock. Enumeration gives a reader its FIFO path, opening maps that path
 * back to the simulated device, and reads, writes and feature reports then go through the opened
 * handle without sourceLock. A write first waits until the reader's node is no longer held.
 */
#include "hidapi_standin.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <optional>

#include "platform/hid.h"

namespace zt::test {
namespace {

// What hidraw waits for a device to take an output report before it fails
// the write.
constexpr auto kKernelWriteTimeout = std::chrono::milliseconds(5000);
// A blocking read waits in steps of this.
constexpr uint32_t kBlockingReadStepMs = 1000;
// The readers describe two top-level collections; hidraw lists each.
constexpr unsigned short kTopLevelUsages[] = {1, 2};

// Prints errno through perror, so it has to be called straight after the call that failed.
[[noreturn]] void failHard(const char* what) {
    std::perror(what);
    std::abort();
}

// A reader's node: a FIFO of which the stand-in keeps both ends open, so
// that opening it for writing never fails for want of a reader.
struct Node {
    explicit Node(std::string at) : path(std::move(at)) {
        if (mkfifo(path.c_str(), 0600) != 0) failHard("hidapi stand-in: mkfifo");
        // O_RDWR opens both ends at once, so the open does not wait for a peer. O_NONBLOCK lets
        // the fill and drain loops in Hold end with an error instead of blocking.
        fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) failHard("hidapi stand-in: open FIFO");
    }
    // Closes the descriptor but leaves the file; ~ScopedHidapiStandin unlinks it. An open handle
    // shares the node, so this may run after the folder is gone.
    ~Node() { close(fd); }

    // A full FIFO polls unwritable; an empty one writable.
    void Hold(bool hold) {
        {
            std::lock_guard<std::mutex> guard(lock);
            held = hold;
            char chunk[4096] = {};
            if (hold) {
                // Whole chunks go in until one no longer fits; the single bytes after that take up
                // what room is left.
                while (write(fd, chunk, sizeof chunk) > 0) {
                }
                while (write(fd, chunk, 1) > 0) {
                }
            } else {
                // Ends when the FIFO is empty: the node's own write end is open, so the read fails
                // rather than reporting end of file.
                while (read(fd, chunk, sizeof chunk) > 0) {
                }
            }
        }
        // Notified after the lock is released, so that a woken writer can take it at once.
        released.notify_all();
    }

    // False when the node stayed held for the kernel's whole time-out.
    bool WaitTaken() {
        std::unique_lock<std::mutex> guard(lock);
        // Returns at once when the node is not held. The wait gives up the lock, which lets
        // Hold(false) in to end it.
        return released.wait_for(guard, kKernelWriteTimeout, [this] { return !held; });
    }

    const std::string path;
    int fd = -1;
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
};

// Shares the backend with the ScopedHidapiStandin that made it.
struct Source {
    std::shared_ptr<sim::SimHidBackend> backend;
    std::string folder;
    std::map<std::string, std::shared_ptr<Node>> nodes;  // by simulated path
};

// Guards source and its node map. Blocking waits are made without it, so a held write does not
// stop other threads from enumerating or opening.
std::mutex sourceLock;
std::unique_ptr<Source> source;

// With sourceLock held.
std::shared_ptr<Node> nodeOfLocked(const std::string& simPath) {
    std::shared_ptr<Node>& node = source->nodes[simPath];
    // The look-up above has already inserted an empty entry, so the size counts this node too: the
    // first one sees size 1 and becomes hidraw0.
    if (!node) node = std::make_shared<Node>(source->folder + "/hidraw" + std::to_string(source->nodes.size() - 1));
    return node;
}

wchar_t* copyOf(const std::optional<std::wstring>& text) { return text ? wcsdup(text->c_str()) : nullptr; }

hid_device_info* infoOf(const sim::SimHidIdentity& identity, const std::string& path, unsigned short usage) {
    // Zeroed memory leaves next null, which ends the list. The strings come from malloc as well,
    // to match the free calls in freeInfo.
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    info->path = strdup(path.c_str());
    info->vendor_id = identity.vendorId;
    info->product_id = identity.productId;
    info->serial_number = wcsdup(identity.serial ? identity.serial->c_str() : L"");
    info->manufacturer_string = copyOf(identity.manufacturer);
    info->product_string = copyOf(identity.product);
    info->usage_page = 0xFF00;
    info->usage = usage;
    info->bus_type = HID_API_BUS_USB;
    return info;
}

void freeInfo(hid_device_info* info) {
    if (info == nullptr) return;
    std::free(info->path);
    std::free(info->serial_number);
    std::free(info->manufacturer_string);
    std::free(info->product_string);
    std::free(info);
}

}  // namespace

ScopedHidapiStandin::ScopedHidapiStandin() : backend_(std::make_shared<sim::SimHidBackend>()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zt-hidapi-XXXXXX";
    // mkdtemp replaces the X's in place, so folder holds the real name afterwards.
    if (mkdtemp(folder.data()) == nullptr) failHard("hidapi stand-in: mkdtemp");
    {
        std::lock_guard<std::mutex> guard(sourceLock);
        source = std::make_unique<Source>(Source{backend_, folder, {}});
    }
    // Installed after source is set, so that the first hidapi call finds it.
    platform::SetHidBackend(platform::MakeSystemHidBackend());
}

ScopedHidapiStandin::~ScopedHidapiStandin() {
    platform::SetHidBackend(nullptr);
    std::lock_guard<std::mutex> guard(sourceLock);
    // rmdir takes an empty folder only, so the FIFOs go first.
    for (const auto& [simPath, node] : source->nodes) unlink(node->path.c_str());
    rmdir(source->folder.c_str());
    source.reset();
}

void ScopedHidapiStandin::HoldWrites(const sim::SimHidReader& reader, bool hold) {
    std::shared_ptr<Node> node;
    {
        std::lock_guard<std::mutex> guard(sourceLock);
        // Makes the node if the reader has not been enumerated yet, so a hold can come first. A
        // reader that is not attached is ignored.
        for (const sim::SimHidBackend::Attached& attached : backend_->List())
            if (attached.reader.get() == &reader) node = nodeOfLocked(attached.path);
    }
    // Runs after sourceLock is dropped; the shared pointer keeps the node alive.
    if (node) node->Hold(hold);
}

}  // namespace zt::test

using zt::test::Node;

// Completes the type hidapi's header leaves opaque. The handle owns device and info, and shares
// the node.
struct hid_device_ {
    std::unique_ptr<zt::platform::HidDevice> device;
    hid_device_info* info;  // null: the reader's IDs cannot be read
    std::shared_ptr<Node> node;
};

namespace {

int copyString(hid_device* dev, wchar_t* hid_device_info::*field, wchar_t* string, size_t maxlen) {
    if (string == nullptr || maxlen == 0) return -1;
    const hid_device_info* info = hid_get_device_info(dev);
    if (info == nullptr) return -1;
    if (info->*field != nullptr) {
        std::wcsncpy(string, info->*field, maxlen);
        // wcsncpy writes no terminator when the text fills the buffer. With maxlen 4, "SN0001" is
        // copied as "SN00" and cut here to "SN0".
        string[maxlen - 1] = L'\0';
    } else {
        string[0] = L'\0';
    }
    return 0;
}

}  // namespace

int hid_init(void) { return 0; }

int hid_exit(void) { return 0; }

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    using namespace zt::test;
    std::lock_guard<std::mutex> guard(sourceLock);
    // A list that cannot be made is null, as an empty one is.
    if (!source || !source->backend->Enumerate()) return nullptr;
    hid_device_info* head = nullptr;
    // Points at the link to fill next, so the first entry needs no special case. Readers A and B
    // come out as A usage 1, A usage 2, B usage 1, B usage 2.
    hid_device_info** tail = &head;
    for (const zt::sim::SimHidBackend::Attached& attached : source->backend->List()) {
        const zt::sim::SimHidIdentity& identity = attached.reader->Identity();
        if (identity.pathFails) continue;
        // An ID of 0 matches all readers.
        if (vendor_id != 0 && vendor_id != identity.vendorId) continue;
        if (product_id != 0 && product_id != identity.productId) continue;
        const std::string& path = nodeOfLocked(attached.path)->path;
        for (unsigned short usage : kTopLevelUsages) {
            *tail = infoOf(identity, path, usage);
            tail = &(*tail)->next;
        }
    }
    return head;
}

void hid_free_enumeration(hid_device_info* devs) {
    while (devs != nullptr) {
        // Read before the entry that holds it is freed.
        hid_device_info* next = devs->next;
        zt::test::freeInfo(devs);
        devs = next;
    }
}

hid_device* hid_open_path(const char* path) {
    using namespace zt::test;
    if (path == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(sourceLock);
    if (!source) return nullptr;
    for (const zt::sim::SimHidBackend::Attached& attached : source->backend->List()) {
        // Uses find, so opening makes no node: a path is known once its reader has been enumerated
        // or held.
        const auto node = source->nodes.find(attached.path);
        if (node == source->nodes.end() || node->second->path != path) continue;
        std::unique_ptr<zt::platform::HidDevice> device = source->backend->Open(attached.path);
        if (!device) return nullptr;
        const zt::sim::SimHidIdentity& identity = attached.reader->Identity();
        // Both collections share one path, so the handle reports the first usage whichever entry
        // the path came from.
        hid_device_info* info = identity.attributesFail ? nullptr : infoOf(identity, path, kTopLevelUsages[0]);
        return new hid_device_{std::move(device), info, node->second};
    }
    return nullptr;
}

// The result still belongs to the handle and is valid until hid_close; callers must not free it.
hid_device_info* hid_get_device_info(hid_device* dev) { return dev != nullptr ? dev->info : nullptr; }

int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return copyString(dev, &hid_device_info::manufacturer_string, string, maxlen);
}

int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return copyString(dev, &hid_device_info::product_string, string, maxlen);
}

int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return copyString(dev, &hid_device_info::serial_number, string, maxlen);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    if (dev == nullptr || data == nullptr) return -1;
    const std::span<uint8_t> into(data, length);
    for (;;) {
        std::size_t moved = 0;
        // A negative time-out becomes repeated waits of 1000 ms; 200 is a single wait of 200 ms.
        const uint32_t waitMs = milliseconds < 0 ? zt::test::kBlockingReadStepMs : static_cast<uint32_t>(milliseconds);
        switch (dev->device->ReadInput(into, waitMs, moved)) {
            case zt::platform::HidTransfer::Done:
                return static_cast<int>(moved);
            case zt::platform::HidTransfer::Failed:
                return -1;
            case zt::platform::HidTransfer::TimedOut:
                if (milliseconds >= 0) return 0;
                // Leaves the switch, not the loop, so a blocking read waits again.
                break;
        }
    }
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    if (dev == nullptr || data == nullptr) return -1;
    // The node's lock is released on return, so a hold that starts later does not stop this write.
    // The device then gets its own 5000 ms.
    if (!dev->node->WaitTaken()) return -1;
    std::size_t moved = 0;
    const auto waitMs = static_cast<uint32_t>(zt::test::kKernelWriteTimeout.count());
    const zt::platform::HidTransfer result = dev->device->WriteOutput({data, length}, waitMs, moved);
    return result == zt::platform::HidTransfer::Done ? static_cast<int>(moved) : -1;
}

int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
    if (dev == nullptr || data == nullptr || length == 0) return -1;
    // GetFeature tells just success or failure, so the requested length is returned as the count.
    return dev->device->GetFeature({data, length}) ? static_cast<int>(length) : -1;
}

int hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length) {
    if (dev == nullptr || data == nullptr || length == 0) return -1;
    return dev->device->SetFeature({data, length}) ? static_cast<int>(length) : -1;
}

void hid_close(hid_device* dev) {
    if (dev == nullptr) return;
    dev->device->Close();
    // Null info, from a reader whose attributes fail, is accepted by freeInfo.
    zt::test::freeInfo(dev->info);
    delete dev;
}

// One fixed text for all failures; it is a literal and must not be freed.
const wchar_t* hid_error(hid_device* /*dev*/) { return L"the simulated device refused the call"; }
