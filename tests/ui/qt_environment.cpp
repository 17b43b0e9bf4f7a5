// One QApplication for the whole test process, made on the main thread before
// the first test and ended after the last. Tests run on the offscreen platform
// unless the caller chose another.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // One look on every machine, so that pixels can be checked.
        QApplication::setStyle("Fusion");
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "mastrel-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

// Qt is not built for ThreadSanitizer: its own threads (the font and thread
// pools) allocate and free through the intercepted allocator with atomics the
// sanitizer cannot see. Accesses made from Qt's own code are left out;
// everything our code does is still checked.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
