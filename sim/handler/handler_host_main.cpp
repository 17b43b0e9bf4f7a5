// mastrel-handler-host: plays the auto-handler host for a person watching
// Mastrel be driven over TCP. It listens, waits for Mastrel to connect, commands
// one run and prints the report it gets back.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "sim/handler/handler_host.h"
#include "sim/kit/tool_arguments.h"

namespace {

// The caller picks the stream: stdout when help was asked for, stderr when Refuse shows it after
// an error.
void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: mastrel-handler-host [--listen ADDRESS] [--port N] [--ports LIST]\n"
                 "                            [--wait SECONDS] [--time-out-after SECONDS]\n"
                 "  Listens on ADDRESS:N (default 127.0.0.1:50123), waits up to --wait\n"
                 "  seconds (default 60) for Mastrel's \"TEST COMMAND\", sends\n"
                 "  \"@START_TEST LIST+\" (default 1111111111111111: ports 1-16; 0 skips a\n"
                 "  port) and waits up to --time-out-after seconds (default 300) for\n"
                 "  \"@TEST_DONE ...+\"; after that it sends \"@TIME_OUT+\" and takes the\n"
                 "  report that answers it. Exit 0 when the report names every commanded\n"
                 "  port, 1 otherwise, 2 on a usage error.\n"
                 "  LIST: up to 16 digits of 0 and 1, one per port from port 1; N: 0 to\n"
                 "  65535 (0: a free port); SECONDS: 1 to 86400.\n");
}

// The longest wait either time-out takes (a day), well inside an int of ms.
constexpr int kLongestWaitSeconds = 86400;

// Returns the usage-error exit code, so that main can refuse an argument and leave in one
// statement.
int Refuse(const std::string& why) {
    std::fprintf(stderr, "handler-host: %s\n", why.c_str());
    Usage(stderr);
    return 2;
}

// The value of a numeric option, or nothing after saying why it is refused.
std::optional<int> Number(const std::string& option, const char* text, int low, int high) {
    const auto value = simkit::ParseNumberIn(text, low, high);
    if (!value) {
        // Only the message matters here; the exit code is dropped, and main returns 2 itself on
        // seeing the empty result.
        Refuse(option + " " + text + ": a whole number from " + std::to_string(low) + " to " +
               std::to_string(high));
    }
    return value;
}

// The same mark reads differently by port: 0xFF00 is "no card" on a commanded port but tells of a
// drive on a skipped one, so the commanded test must come first. On a commanded port, a non-zero
// mark not named here is a failure.
const char* Meaning(uint16_t mark, bool commanded) {
    if (!commanded) return mark == 0xFF00 ? "skipped (a drive sat there)" : "skipped";
    if (mark == 0) return "pass";
    if (mark == 0xFFFF) return "no device or timed out";
    if (mark == 0xFF00) return "no card";
    return "fail";
}

}  // namespace

int main(int argc, char** argv) {
    std::string address = "127.0.0.1";
    int port = 50123;
    std::string ports = "1111111111111111";
    int waitSeconds = 60;
    int runSeconds = 300;
    // Help is looked for in a pass of its own, so it wins even when an argument before it would be
    // refused.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            Usage(stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option standing last has no value: it falls through the branches that need one to the
        // "needs a value" refusal.
        const bool hasValue = i + 1 < argc;
        std::optional<int> number;
        if (arg == "--listen" && hasValue) {
            address = argv[++i];
            // Refusing a leading '-' keeps "--listen --port 5" from taking the next option as the
            // address.
            if (address.empty() || address[0] == '-')
                return Refuse("--listen '" + address + "' is not an address");
        } else if (arg == "--port" && hasValue) {
            if (!(number = Number(arg, argv[++i], 0, 0xFFFF))) return 2;
            port = *number;
        } else if (arg == "--ports" && hasValue) {
            ports = argv[++i];
            // The rule scripts/handler-demo refuses its list by.
            if (!simkit::IsPortList(ports))
                return Refuse("port list '" + ports + "' is not up to 16 digits of 0 and 1");
        } else if (arg == "--wait" && hasValue) {
            if (!(number = Number(arg, argv[++i], 1, kLongestWaitSeconds))) return 2;
            waitSeconds = *number;
        } else if (arg == "--time-out-after" && hasValue) {
            if (!(number = Number(arg, argv[++i], 1, kLongestWaitSeconds))) return 2;
            runSeconds = *number;
        } else if (arg == "--listen" || arg == "--port" || arg == "--ports" || arg == "--wait" ||
                   arg == "--time-out-after") {
            return Refuse(arg + " needs a value");
        } else {
            return Refuse(arg.empty() || arg[0] != '-' ? "unexpected argument '" + arg + "'"
                                                       : "unknown option " + arg);
        }
    }

    sim::HandlerHost host;
    // The cast loses nothing, as --port was held to 0 to 65535.
    if (!host.Listen(address, static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "handler-host: %s:%d: %s\n", address.c_str(), port,
                     host.error().c_str());
        return 1;
    }
    // Prints the port the listener reports rather than the one asked for, which may have been 0.
    std::printf("handler-host: listening on %s:%u\n", address.c_str(), host.Port());
    // AcceptTool blocks next; without the flush, a stdout that is a pipe or file could hold the
    // line back until later.
    std::fflush(stdout);
    if (!host.AcceptTool(waitSeconds * 1000)) {
        std::fprintf(stderr, "handler-host: %s\n", host.error().c_str());
        return 1;
    }
    std::printf("handler-host: the tool connected: \"%s\"\n", host.greeting().c_str());
    if (!host.SendStartTest(ports)) {
        std::fprintf(stderr, "handler-host: %s\n", host.error().c_str());
        return 1;
    }
    // Taken after the send, so the time printed leaves out the wait for the connection but
    // includes the extra wait after a time-out.
    const auto started = std::chrono::steady_clock::now();
    std::printf("handler-host: sent \"@START_TEST %s+\"\n", ports.c_str());
    std::fflush(stdout);
    auto report = host.WaitTestDone(runSeconds * 1000);
    // Only a time-out earns the second try; a closed connection or malformed report goes straight
    // to the failure below. If SendTimeOut fails, report stays empty and the send error is what
    // gets printed. A report half received by then can still be completed, since the host keeps
    // the partial bytes.
    if (!report && host.error() == "no report in time") {
        std::printf("handler-host: no report after %d s, sending \"@TIME_OUT+\"\n", runSeconds);
        if (host.SendTimeOut()) report = host.WaitTestDone(10000);
    }
    if (!report) {
        std::fprintf(stderr, "handler-host: %s\n", host.error().c_str());
        return 1;
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::printf("handler-host: received \"%s\" %lld ms after the start\n", report->raw.c_str(),
                static_cast<long long>(took.count()));
    int failed = 0;
    for (size_t i = 0; i < report->marks.size(); ++i) {
        // With "101", ports 1 and 3 are commanded and port 2 is skipped; marks past the list's end
        // count as not commanded.
        const bool commanded = i < ports.size() && ports[i] != '0';
        const uint16_t mark = report->marks[i];
        if (commanded && mark != 0) ++failed;
        std::printf("  port %2zu: %04X %s\n", i + 1, mark, Meaning(mark, commanded));
    }
    // Skipped ports need a mark too: "101" expects three marks, not two.
    const size_t expected = ports.size() < 16 ? ports.size() : 16;
    if (report->marks.size() != expected) {
        std::fprintf(stderr, "handler-host: %zu marks for %zu commanded ports\n",
                     report->marks.size(), expected);
        return 1;
    }
    std::printf("handler-host: %d of the commanded ports did not pass\n", failed);
    // Failed ports do not change the exit code, which tells whether a full report came.
    return 0;
}
