// Suites that link devio also start each test with devio's own tables as a
// fresh program has them (the shared state has its own listener).
#include <gtest/gtest.h>

#include "devio/devio_reset.h"

namespace {

class DevioStateReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ResetDevioState(); }
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DevioStateReset);
    return true;
}();

}  // namespace
