// Every test of a suite that links this starts from the shared state of a
// fresh program, so no flag, counter or launch record leaks from one test
// into the next.
#include <gtest/gtest.h>

#include "state/state.h"

namespace {

class SharedStateReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ResetSharedState(); }
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SharedStateReset);
    return true;
}();

}  // namespace
