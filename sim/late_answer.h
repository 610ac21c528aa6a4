// An answer a device model holds back: the host's read that waits for it
// finds nothing, and the read after that finds it ahead of anything else,
// as a device that answers just after the host gave up.
#pragma once

#include <utility>

#include "common/bytes.h"

namespace zt::sim {

class LateAnswer {
public:
    void Hold(Bytes answer) {
        held_ = std::move(answer);
        missed_ = false;
    }

    // Called at each read of the host's; puts the answer at the head of
    // `output` at the second one.
    void OnHostRead(Bytes& output) {
        if (held_.empty()) return;
        if (!missed_) {
            missed_ = true;
            return;
        }
        output.insert(output.begin(), held_.begin(), held_.end());
        held_.clear();
    }

private:
    Bytes held_;
    bool missed_ = false;
};

}  // namespace zt::sim
