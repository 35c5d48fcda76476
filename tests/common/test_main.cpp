#include <gtest/gtest.h>

#include <cstdint>

#include "qxvela/fpmode.h"

namespace {

// Every test starts in the floating-point mode the program started in. A
// test whose run resumes from a trap returns in the trapping mode (the mode
// library code runs in), and a later test in the same process must not meet
// its own arithmetic trapping where it expects the default mode.
class StartingFpMode : public ::testing::EmptyTestEventListener {
public:
    StartingFpMode() : mode_(qx_mxcsr_read() & ~QX_MXCSR_FLAGS) {}
    void OnTestStart(const ::testing::TestInfo&) override { qx_mxcsr_write(mode_); }

private:
    uint32_t mode_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new StartingFpMode);
    return RUN_ALL_TESTS();
}
