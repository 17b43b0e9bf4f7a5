// The Test page connected to the handler host double over loopback: Connect
// pressed on the page, the host's part run beside the page's thread.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "app/auto_handler.h"
#include "sim/handler/handler_host.h"
#include "tests/core/app/run_fixture.h"
#include "ui/status_bar.h"

namespace runtest {

class AutoHandlerTest : public OperatorTest {
  protected:
    void SetUp() override {
        OperatorTest::SetUp();
        if (HasFatalFailure()) return;
        g_TestPageScan.hostNamedPorts = 0;
        ASSERT_TRUE(host_.Listen()) << host_.error();
        SetKey("VUV_IR/Setting.set", "FUNCTION", "ENABLENETCONNECT", "1");
        SetKey("TCPIP.def", "TCPIP", "HOST_IP_ADDR", "127.0.0.1");
        SetKey("TCPIP.def", "TCPIP", "HOST_PORT", std::to_string(host_.Port()).c_str());
    }
    void TearDown() override {
        if (page_) CloseAutoHandler(*page_);
        OperatorTest::TearDown();
        g_TestPageScan.hostNamedPorts = 0;
    }

    void SetKey(const char* file, const char* section, const char* key, const char* value) {
        testpage::WriteKey(dir_ / file, section, key, value);
    }
    void PressConnect() { page_->control<QAbstractButton>(tp::IDC_CONNECT)->click(); }
    std::string ConnectCaption() const {
        return page_->control<QAbstractButton>(tp::IDC_CONNECT)->text().toStdString();
    }
    std::string TcpStatus() const { return page_->StatusBarCtrl()->paneText(4).toStdString(); }
    bool Enabled(int id) const { return page_->control(id)->isEnabled(); }

    // Runs the host's part on a thread of its own while the page's thread
    // handles its events, as it would in the window.
    template <class F>
    auto AsHost(F script) {
        auto done = std::async(std::launch::async, script);
        Pump([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return done.get();
    }
    // Handles events until ready() or a generous ceiling.
    template <class F>
    bool Pump(F ready) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QCoreApplication::processEvents();
        return true;
    }
    // Connect pressed on the page; the host takes the connection and its greeting.
    void Connect() {
        auto accepted = std::async(std::launch::async, [this] { return host_.AcceptTool(10000); });
        PressConnect();
        Pump([&] {
            return accepted.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        ASSERT_TRUE(accepted.get()) << host_.error();
        ASSERT_EQ(g_AutoHandlerConnected.load(), 1) << TcpStatus();
    }

    // The host's time-out sent, and the report it gets back (none on a
    // broken link or no report in time: host_.error() says which).
    std::optional<sim::TestDoneReport> TimeOutReport() {
        return AsHost([this] {
            std::optional<sim::TestDoneReport> none;
            return host_.SendTimeOut() ? host_.WaitTestDone(10000) : none;
        });
    }
    // On the host's thread: waits until ready() or the ceiling, and gives
    // ready()'s last answer.
    template <class F>
    static bool HostWaitsFor(F ready, std::chrono::seconds ceiling) {
        const auto end = std::chrono::steady_clock::now() + ceiling;
        while (!ready() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ready();
    }

    sim::HandlerHost host_;
};

}  // namespace runtest
