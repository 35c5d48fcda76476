// Observing the conditions the special functions raise: a stand-in host task
// that records software raises, and a catcher for hardware traps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qxvela/host_abi.h"

// While alive, the library's services answer with a task whose raise records
// the code and returns (the condition is continued). With no recorder alive
// the library has no services, and raises return at once.
class RaiseRecorder {
public:
    RaiseRecorder();
    ~RaiseRecorder();
    RaiseRecorder(const RaiseRecorder&) = delete;
    RaiseRecorder& operator=(const RaiseRecorder&) = delete;

    const std::vector<uint32_t>& codes() const { return codes_; }
    void clear() { codes_.clear(); }

private:
    static int32_t record(QxTask* task, uint32_t code, void* info);
    static QxTask* current(QxServices* services);

    QxTask task_{};  // first member: the raise finds the recorder from it
    QxServices services_{};
    QxServices* previous_ = nullptr;
    std::vector<uint32_t> codes_;
};

// Runs f in the trapping mode with a SIGFPE catcher installed and returns the
// signal's si_code (FPE_FLTOVF, FPE_FLTINV, ...), or 0 when f did not trap.
// f's frames are abandoned at the trap: it must hold nothing that needs a
// destructor.
int hardware_trap_code(const std::function<void()>& f);
