#include "crypto/des_crypt.h"

#include "common/result_codes.h"
#include "crypto/des.h"

namespace zt::crypto {
namespace {

bool keyLengthSuits(uint8_t mode, std::size_t keyLength) {
    if (mode == kDesModeDecrypt || mode == kDesModeEncrypt) return keyLength == 8;
    return keyLength == 16 || keyLength == 24;
}

bool modeKnown(uint8_t mode) {
    return mode == kDesModeDecrypt || mode == kDesModeEncrypt || mode == kTripleDesModeDecrypt ||
           mode == kTripleDesModeEncrypt;
}

int runMode(uint8_t mode, const DesContext& store, ByteView data, Bytes& output) {
    switch (mode) {
        case kDesModeDecrypt:
            return DesDecryptEcb(store, data, output, 0);
        case kDesModeEncrypt:
            return DesEncryptEcb(store, data, output, 0);
        case kTripleDesModeDecrypt:
            return TripleDesDecryptEcb(store, data, output);
        default:
            return TripleDesEncryptEcb(store, data, output);
    }
}

// Wipes the key schedules it loaded when the per-call store goes out of
// scope. Volatile stores, so that the compiler keeps them for a dying object
// (and writes them out plainly rather than through a slow string instruction).
struct ScopedStore {
    DesContext store;
    ~ScopedStore() {
        for (uint8_t slot = 0; slot < kDesSlotCount; ++slot) {
            if (((store.loaded >> slot) & 1u) == 0) continue;
            volatile uint32_t* words = store.slots[slot].words.data();
            for (std::size_t i = 0; i < store.slots[slot].words.size(); ++i) words[i] = 0;
        }
    }
};

}  // namespace

int32_t DesCrypt(uint32_t modeArgument, ByteView key, ByteView data, Bytes& output) {
    if (key.empty() || data.empty() || data.size() % kDesBlockSize != 0) return ErrDataLength;
    const auto mode = static_cast<uint8_t>(modeArgument);
    if (!modeKnown(mode)) return ErrParameter;
    if (!keyLengthSuits(mode, key.size())) return ErrDataLength;

    ScopedStore scoped;
    for (uint8_t slot = 0; slot * kDesBlockSize < key.size(); ++slot) {
        if (DesSetKey(scoped.store, key.subspan(slot * kDesBlockSize, kDesBlockSize), slot) != 0) {
            return ErrCrypto;
        }
    }
    // The checks above are all the engine could refuse, so the output can be
    // filled in place, reusing its storage: one-block calls run in every
    // encrypted exchange, and an allocation per call would cost as much as
    // the cipher. Data that lives inside the output goes through a copy.
    const bool aliased = !output.empty() && data.data() >= output.data() && data.data() < output.data() + output.size();
    Bytes separate;
    Bytes& target = aliased ? separate : output;
    target.clear();
    if (runMode(mode, scoped.store, data, target) != 0 || target.size() != data.size()) {
        target.clear();
        return ErrCrypto;
    }
    if (aliased) output = std::move(separate);
    return ResultOk;
}

}  // namespace zt::crypto
