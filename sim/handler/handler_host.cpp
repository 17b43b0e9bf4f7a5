/*
 * Serves one tool connection over TCP: it accepts the tool, checks its greeting, sends commands
 * and cuts reports out of the byte stream. AcceptTool must succeed before the sending and waiting
 * calls are of use. TCP keeps no message borders, so received_ holds the bytes not yet consumed
 * and carries them from AcceptTool to WaitTestDone, which passes a complete report to
 * ParseTestDone. A failed call, WaitToolClosed excepted, leaves its reason in error_, and a later
 * success does not clear that text.
 */
#include "sim/handler/handler_host.h"

#include <chrono>
#include <cstdio>

namespace sim {

namespace {

namespace net = platform::net;
using Clock = std::chrono::steady_clock;

// Recomputed before each Receive, so that a message arriving in pieces shares one deadline instead
// of restarting the time-out; a deadline already past gives 0, not a negative wait.
int LeftMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool IsUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<TestDoneReport> ParseTestDone(const std::string& text) {
    static const std::string kHead = "@TEST_DONE";
    // The length test guarantees that the closing '+' lies outside the head and that the
    // subtraction for body below cannot wrap.
    if (text.size() < kHead.size() + 1 || text.compare(0, kHead.size(), kHead) != 0 ||
        text.back() != '+') {
        return std::nullopt;
    }
    TestDoneReport report{text, {}};
    const std::string body = text.substr(kHead.size(), text.size() - kHead.size() - 1);
    // "@TEST_DONE 0000 FFFF+" leaves a body of 10 characters, hence two marks; an empty body
    // passes too and yields a report without marks.
    if (body.size() % 5 != 0) return std::nullopt;
    for (size_t at = 0; at < body.size(); at += 5) {
        if (body[at] != ' ') return std::nullopt;
        for (size_t i = 1; i < 5; ++i) {
            if (!IsUpperHex(body[at + i])) return std::nullopt;
        }
        // stoul cannot throw here: four checked digits give at most 0xFFFF, which also fits the
        // mark.
        report.marks.push_back(
            static_cast<uint16_t>(std::stoul(body.substr(at + 1, 4), nullptr, 16)));
    }
    return report;
}

bool HandlerHost::Listen(const std::string& address, uint16_t port) {
    const uint32_t error = listener_.Listen(address, port);
    if (error != net::kSocketOk) error_ = "cannot listen, socket error " + std::to_string(error);
    return error == net::kSocketOk;
}

bool HandlerHost::AcceptTool(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    received_.clear();
    greeting_.clear();
    uint32_t error = listener_.Accept(timeoutMs, connection_);
    if (error != net::kSocketOk) {
        error_ = error == net::kWsaTimedOut
                     ? "the tool did not connect"
                     : "accept failed, socket error " + std::to_string(error);
        return false;
    }
    // The greeting has no end mark: it is the first 12 bytes.
    static const std::string kGreeting = "TEST COMMAND";
    char buffer[256];
    while (received_.size() < kGreeting.size()) {
        size_t got = 0;
        error = connection_.Receive(buffer, sizeof buffer, LeftMs(deadline), &got);
        // Whatever came before the failure or close stays readable through greeting().
        if (error != net::kSocketOk || got == 0) {
            error_ = "the tool connected but sent no greeting";
            greeting_ = received_;
            return false;
        }
        received_.append(buffer, got);
    }
    greeting_ = received_.substr(0, kGreeting.size());
    received_.erase(0, kGreeting.size());
    if (greeting_ != kGreeting) {
        error_ = "the tool greeted with \"" + greeting_ + "\"";
        return false;
    }
    return true;
}

bool HandlerHost::Send(const std::string& bytes) {
    const uint32_t error = connection_.SendAll(bytes.data(), bytes.size());
    if (error != net::kSocketOk) error_ = "send failed, socket error " + std::to_string(error);
    return error == net::kSocketOk;
}

std::optional<TestDoneReport> HandlerHost::WaitTestDone(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[1024];
    for (;;) {
        // The whole buffer is searched before receiving, since a report may already be there from
        // an earlier read, and again after each read, since one may arrive split.
        const size_t at = received_.find("@TEST_DONE");
        const size_t plus = at == std::string::npos ? at : received_.find('+', at);
        if (plus != std::string::npos) {
            skipped_ += received_.substr(0, at);
            const std::string text = received_.substr(at, plus - at + 1);
            received_.erase(0, plus + 1);
            auto report = ParseTestDone(text);
            if (!report) error_ = "malformed report \"" + text + "\"";
            return report;
        }
        size_t got = 0;
        const uint32_t error = connection_.Receive(buffer, sizeof buffer, LeftMs(deadline), &got);
        if (error != net::kSocketOk || got == 0) {
            // handler_host_main.cpp compares against "no report in time" to decide whether to send
            // the time-out command, so the two texts must stay equal.
            error_ = error == net::kWsaTimedOut ? "no report in time"
                     : got == 0 && error == net::kSocketOk
                         ? "the tool closed the connection"
                         : "receive failed, socket error " + std::to_string(error);
            return std::nullopt;
        }
        received_.append(buffer, got);
    }
}

bool HandlerHost::WaitToolClosed(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[1024];
    for (;;) {
        size_t got = 0;
        const uint32_t error = connection_.Receive(buffer, sizeof buffer, LeftMs(deadline), &got);
        if (error == net::kWsaTimedOut) return false;
        // A reset or other socket error counts as closed, just as an orderly end does.
        if (error != net::kSocketOk || got == 0) return true;
        skipped_.append(buffer, got);
    }
}

}  // namespace sim
