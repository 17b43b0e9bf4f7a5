// A simulated rig opened from its text for a test: its drives behind the
// program's storage seam and, when asked, its USB tree behind the USB seam.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig.h"

namespace testsupport {

enum class RigSeams { kStorage, kStorageAndUsb };

// Loads the rig text into rig and puts it behind the seams; an empty text is
// a rig of no drive (the loader refuses an empty file: it is no rig file). A
// text the loader refuses fails the test with the loader's message (file,
// section, key) and leaves rig null; a caller with more to do wraps the call
// in ASSERT_NO_FATAL_FAILURE.
inline void InstallRig(const std::string& text, std::shared_ptr<sim::Rig>& rig,
                       RigSeams seams = RigSeams::kStorage) {
    std::string error;
    rig = text.empty() ? std::make_shared<sim::Rig>() : sim::Rig::FromText(text, &error);
    ASSERT_TRUE(rig) << error;
    platform::storage::SetBackend(rig->MakeBackend());
    if (seams == RigSeams::kStorageAndUsb) platform::usb::SetBackend(rig->MakeUsbBackend());
}

}  // namespace testsupport
