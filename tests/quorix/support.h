// Keys and log capture for the Quorix tests.
#pragma once

#include <gtest/gtest.h>

#include "tests/quorix/openssl_helpers.h"

namespace quorix_test {

// A test key: the PEM text, the key, and its big-endian parts.
struct TestKey {
    std::string pem;
    Pkey key;
    Bytes modulus;  // 256 bytes

    static TestKey FromKey(Pkey key) {
        TestKey k;
        k.pem = ToPem(key.get());
        Bn n = GetBn(key.get(), OSSL_PKEY_PARAM_RSA_N);
        k.modulus = BigEndian(n.get(), 256);
        k.key = std::move(key);
        return k;
    }
    static TestKey Generate() { return FromKey(Pkey(EVP_RSA_gen(2048))); }
    static TestKey FromFile(const std::string& path) { return FromKey(FromPem(ReadText(path))); }

    // As Mastrel passes it: the text, zero bytes behind it up to 2048.
    std::string PemBuffer() const {
        std::string buffer = pem;
        buffer.resize(2048, '\0');
        return buffer;
    }
};

// Keys are slow to make: one of each per test program.
inline const TestKey& DemoFactoryKey() {
    static const TestKey key = TestKey::FromFile(DemoKeyPath("factory_private.pem"));
    return key;
}
inline const TestKey& DemoPackageKey() {
    static const TestKey key = TestKey::FromFile(DemoKeyPath("package_private.pem"));
    return key;
}
inline const TestKey& OtherKey() {
    static const TestKey key = TestKey::Generate();
    return key;
}

}  // namespace quorix_test

#include <mutex>

#include "platform/debug.h"

namespace quorix_test {

// The debugger output of the library while it lives.
class LogCapture {
  public:
    LogCapture() {
        platform::debug::SetSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { platform::debug::SetSink({}); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace quorix_test
