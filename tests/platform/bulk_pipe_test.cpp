// Opening the bulk pipes of a device on a hub port: the device and its
// endpoints come from the USB tree and its descriptors, the pipes from the
// backend; the system's USB library refuses cleanly where it finds nothing.
#include "platform/bulk_pipe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/usb.h"

namespace {

namespace bp = platform::bulk_pipe;
namespace usb = platform::usb;
using Bytes = std::vector<uint8_t>;

// A configuration of the given interfaces and endpoints, its total length
// filled in.
Bytes Configuration(const std::vector<Bytes>& parts) {
    // The fifth byte, the interface count, stays 1 even when two interfaces are passed. The case
    // "the second interface" is still expected to be found, so the search has to follow the
    // descriptors and not this count.
    Bytes all = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    // The total covers the nine header bytes too and is stored low byte first: one interface with
    // two endpoints gives 9 + 9 + 7 + 7 = 32.
    all[2] = static_cast<uint8_t>(all.size());
    all[3] = static_cast<uint8_t>(all.size() >> 8);
    return all;
}
// The endpoint count is only written into the descriptor; the caller has to add that many
// endpoints after it to keep the two in step.
Bytes Interface(uint8_t number, uint8_t alternate, uint8_t endpoints) {
    return {9, 4, number, alternate, endpoints, 0x08, 0x06, 0x50, 0};
}
// attributes 2 bulk, 3 interrupt.
Bytes EndpointOf(uint8_t address, uint8_t attributes, uint16_t maxPacket = 512) {
    // The top bit of the address gives the direction, so 0x81 is an in endpoint and 0x02 an out
    // endpoint. The packet size goes low byte first: 512 becomes 0x00, 0x02.
    return {7,
            5,
            address,
            attributes,
            static_cast<uint8_t>(maxPacket),
            static_cast<uint8_t>(maxPacket >> 8),
            0};
}

// Both bulk endpoints must belong to the same interface in its alternate setting 0, and they are
// reported in descriptor order, whichever direction comes first. Descriptors whose lengths
// contradict each other give no interface at all, even where a usable pair could still be picked
// out.
TEST(BulkInterfaceTest, TheFirstInterfaceWithTwoBulkEndpointsInTheirOrder) {
    struct Case {
        const char* what;
        Bytes descriptors;
        bool found;
        uint8_t number;
        uint8_t first, second;
    };
    const Case cases[] = {
        {"a bridge: in, then out",
         Configuration({Interface(0, 0, 2), EndpointOf(0x81, 2), EndpointOf(0x02, 2)}), true, 0,
         0x81, 0x02},
        {"out first", Configuration({Interface(0, 0, 2), EndpointOf(0x01, 2), EndpointOf(0x82, 2)}),
         true, 0, 0x01, 0x82},
        {"an interrupt endpoint between",
         Configuration(
             {Interface(0, 0, 3), EndpointOf(0x81, 2), EndpointOf(0x83, 3), EndpointOf(0x02, 2)}),
         true, 0, 0x81, 0x02},
        {"the second interface",
         Configuration({Interface(0, 0, 1), EndpointOf(0x83, 3), Interface(1, 0, 2),
                        EndpointOf(0x84, 2), EndpointOf(0x05, 2)}),
         true, 1, 0x84, 0x05},
        {"an alternate setting is not taken",
         Configuration({Interface(0, 0, 1), EndpointOf(0x81, 2), Interface(0, 1, 2),
                        EndpointOf(0x81, 2), EndpointOf(0x02, 2)}),
         false, 0, 0, 0},
        {"one bulk endpoint per interface",
         Configuration(
             {Interface(0, 0, 1), EndpointOf(0x81, 2), Interface(1, 0, 1), EndpointOf(0x02, 2)}),
         false, 0, 0, 0},
        {"no descriptors", {}, false, 0, 0, 0},
        // Lengths from the device that do not hold together.
        {"a total beyond the bytes",
         [] {
             Bytes b =
                 Configuration({Interface(0, 0, 2), EndpointOf(0x81, 2), EndpointOf(0x02, 2)});
             // Claims 33 bytes where only 32 are present.
             b[2] = static_cast<uint8_t>(b.size() + 1);
             return b;
         }(),
         false, 0, 0, 0},
        {"a descriptor running past the total",
         [] {
             Bytes b =
                 Configuration({Interface(0, 0, 2), EndpointOf(0x81, 2), EndpointOf(0x02, 2)});
             // Offset 25 is past the configuration (9), the interface (9) and the first endpoint
             // (7), so it is the length byte of the second endpoint. A length of 30 there would
             // end at 55, beyond the total of 32.
             b[9 + 9 + 7] = 30;
             return b;
         }(),
         false, 0, 0, 0},
        {"a zero length",
         [] {
             Bytes b =
                 Configuration({Interface(0, 0, 2), EndpointOf(0x81, 2), EndpointOf(0x02, 2)});
             // Offset 9 is the length byte of the interface descriptor. A walk that steps by this
             // length would stay on the same spot forever, so zero has to end the search.
             b[9] = 0;
             return b;
         }(),
         false, 0, 0, 0},
        {"a short endpoint",
         Configuration({Interface(0, 0, 2), Bytes{4, 5, 0x81, 2}, EndpointOf(0x02, 2)}), false, 0,
         0, 0},
        {"no configuration first", Bytes{9, 4, 0, 0, 2, 8, 6, 0x50, 0}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bp::BulkInterface interface;
        ASSERT_EQ(bp::FindBulkInterface(c.descriptors, &interface), c.found);
        // The zeros in the rows that find nothing are only fillers and are not compared.
        if (!c.found) continue;
        EXPECT_EQ(interface.number, c.number);
        EXPECT_EQ(interface.pipes[0].address, c.first);
        EXPECT_EQ(interface.pipes[1].address, c.second);
        EXPECT_EQ(interface.pipes[0].maxPacket, 512);
    }
}

// A tree of one root hub: a bridge on port 2, a hub on port 3 with a bridge
// of another kind on its port 1, a keyboard on port 4.
class FixedTree final : public usb::Backend {
  public:
    // Hands out a copy of the tree as it stands at the call, so a test can edit tree between two
    // opens.
    usb::Topology Walk() override { return tree; }
    usb::Topology tree;
};

// All devices share the same vendor and product id, so only the key and the descriptors tell them
// apart. The key also serves as the path of a hub, after the "\\.\" prefix.
usb::Node Device(const std::string& key, Bytes descriptors) {
    usb::Node node;
    node.connected = true;
    node.vendorId = 0x152D;
    node.productId = 0x0578;
    node.driverKey = key;
    node.configDescriptors = std::move(descriptors);
    return node;
}

// Records what it was asked to open.
class RecordingPipes final : public bp::Backend {
  public:
    // A pipe that moves no bytes yet reports 1. It exists to carry its endpoint address, from
    // which the tests see which endpoint became which pipe.
    class Null final : public bp::Pipe {
      public:
        explicit Null(uint8_t endpoint) : address(endpoint) {}
        int Write(const uint8_t*, uint32_t, uint32_t* moved, uint32_t*) override {
            *moved = 0;
            return 1;
        }
        int Read(uint8_t*, uint32_t, uint32_t* moved, uint32_t*) override {
            *moved = 0;
            return 1;
        }
        uint8_t address;
    };
    uint32_t Open(const usb::Node& device, const bp::BulkInterface& interface,
                  std::unique_ptr<bp::Pipe>* pipe0, std::unique_ptr<bp::Pipe>* pipe1) override {
        // Noted before the refusal check, so opened lists each request that reached the backend,
        // including refused ones.
        opened.push_back(device.driverKey);
        // A nonzero refuse is returned as the error code, and neither pipe is touched.
        if (refuse != 0) return refuse;
        *pipe0 = std::make_unique<Null>(interface.pipes[0].address);
        *pipe1 = std::make_unique<Null>(interface.pipes[1].address);
        return platform::kErrorSuccess;
    }
    std::vector<std::string> opened;
    uint32_t refuse = 0;
};

class OpenDevicePipesTest : public ::testing::Test {
  protected:
    // Ports count from 1 and the vector from 0, so ports[1] is port 2. Nodes are copied into their
    // parent, so each has to be complete before it is assigned or pushed; a port added to hub or
    // root afterwards would not reach the tree.
    void SetUp() override {
        const Bytes bridge =
            Configuration({Interface(0, 0, 2), EndpointOf(0x81, 2), EndpointOf(0x02, 2)});
        const Bytes fixture =
            Configuration({Interface(0, 0, 2), EndpointOf(0x01, 2), EndpointOf(0x82, 2)});
        usb::Node root;
        root.connected = true;
        root.isHub = true;
        root.driverKey = "usb1";
        root.ports.resize(4);
        root.ports[1] = Device("1-2", bridge);
        usb::Node hub = Device("1-3", {});
        hub.isHub = true;
        hub.ports.resize(2);
        hub.ports[0] = Device("1-3.1", fixture);
        root.ports[2] = hub;
        // Its single endpoint is an interrupt one, so the device is found but offers no pair of
        // bulk pipes.
        root.ports[3] = Device("1-4", Configuration({Interface(0, 0, 1), EndpointOf(0x81, 3)}));
        tree_->tree.controllers.push_back(root);
        usb::SetBackend(tree_);
        bp::SetBackend(pipes_);
    }
    // Both backends are global. Passing null puts the system's own back, which the tests outside
    // this fixture rely on.
    void TearDown() override {
        usb::SetBackend(nullptr);
        bp::SetBackend(nullptr);
    }
    // The cast is valid only for pipes made by RecordingPipes, and the pipe must not be null, so
    // the tests assert that the open succeeded before they call this.
    static uint8_t Address(const std::unique_ptr<bp::Pipe>& pipe) {
        return static_cast<RecordingPipes::Null&>(*pipe).address;
    }

    // The fixture keeps its own reference besides the one given to SetBackend, so the tests can
    // change the tree and read opened while the backend is in use.
    std::shared_ptr<FixedTree> tree_ = std::make_shared<FixedTree>();
    std::shared_ptr<RecordingPipes> pipes_ = std::make_shared<RecordingPipes>();
    std::unique_ptr<bp::Pipe> pipe0_, pipe1_;
};

// The first device lists in before out and the second out before in. pipe0 follows the descriptors
// in both cases, so a caller cannot assume that it is the in pipe.
TEST_F(OpenDevicePipesTest, TheDeviceOnTheHubPortWithItsEndpointsInOrder) {
    ASSERT_EQ(bp::OpenDevicePipes("\\\\.\\usb1", 2, &pipe0_, &pipe1_), 1);
    EXPECT_EQ(Address(pipe0_), 0x81);
    EXPECT_EQ(Address(pipe1_), 0x02);
    EXPECT_EQ(pipe0_->timeoutMs(), bp::kDefaultTimeoutMs);
    ASSERT_EQ(bp::OpenDevicePipes("\\\\.\\1-3", 1, &pipe0_, &pipe1_), 1);
    EXPECT_EQ(Address(pipe0_), 0x01);
    EXPECT_EQ(Address(pipe1_), 0x82);
    // The backend is given the device on the port, not the hub that was named in the call.
    EXPECT_EQ(pipes_->opened, (std::vector<std::string>{"1-2", "1-3.1"}));
}

TEST_F(OpenDevicePipesTest, RefusedWithoutSuchADeviceOrItsPipes) {
    struct Case {
        const char* what;
        const char* hub;
        int port;
        uint32_t error;
    };
    // Arguments that cannot be right whatever the tree holds, port 0 and an empty path, give the
    // invalid-parameter error. Everything that depends on the tree or the descriptors gives
    // file-not-found, including a hub that sits on the port asked for.
    const Case cases[] = {
        {"an empty port", "\\\\.\\usb1", 1, platform::kErrorFileNotFound},
        {"beyond the hub's ports", "\\\\.\\usb1", 5, platform::kErrorFileNotFound},
        {"port 0", "\\\\.\\usb1", 0, platform::kErrorInvalidParameter},
        {"no hub path", "", 2, platform::kErrorInvalidParameter},
        {"no such hub", "\\\\.\\usb7", 2, platform::kErrorFileNotFound},
        {"a device is no hub", "\\\\.\\1-2", 1, platform::kErrorFileNotFound},
        {"a hub on the port", "\\\\.\\usb1", 3, platform::kErrorFileNotFound},
        {"no two bulk endpoints", "\\\\.\\usb1", 4, platform::kErrorFileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with a pipe in place, so the null expected below proves that a failed open clears
        // what the caller passed in.
        pipe0_ = std::make_unique<RecordingPipes::Null>(0);
        // Clears the code left by the previous case, which is often the same one and would
        // otherwise hide a refusal that sets no error.
        platform::SetLastError(0);
        EXPECT_EQ(bp::OpenDevicePipes(c.hub, c.port, &pipe0_, &pipe1_), 0);
        EXPECT_EQ(platform::GetLastError(), c.error);
        EXPECT_EQ(pipe0_, nullptr);
        EXPECT_EQ(pipe1_, nullptr);
    }
    EXPECT_TRUE(pipes_->opened.empty()) << "nothing reached the backend";

    // The backend's own refusal (another driver holds the device).
    pipes_->refuse = platform::kErrorSharingViolation;
    EXPECT_EQ(bp::OpenDevicePipes("\\\\.\\usb1", 2, &pipe0_, &pipe1_), 0);
    // The backend's code arrives unchanged as the last error.
    EXPECT_EQ(platform::GetLastError(), platform::kErrorSharingViolation);
    EXPECT_EQ(pipe0_, nullptr);
}

// The system's USB library: this machine has no device at the places the
// tree names (and may have no USB at all); each open refuses cleanly.
TEST_F(OpenDevicePipesTest, TheSystemsUsbLibraryRefusesADeviceItCannotFind) {
    // Only the pipe backend goes back to the system's; the tree is still the fixed one. The device
    // and its endpoints are therefore found, and the refusal comes from the USB library.
    bp::SetBackend(nullptr);
    const std::pair<const char*, int> places[] = {{"\\\\.\\usb1", 2}, {"\\\\.\\1-3", 1}};
    for (const auto& [hub, port] : places) {
        SCOPED_TRACE(hub);
        platform::SetLastError(0);
        EXPECT_EQ(bp::OpenDevicePipes(hub, port, &pipe0_, &pipe1_), 0);
        EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
        EXPECT_EQ(pipe0_, nullptr);
        EXPECT_EQ(pipe1_, nullptr);
    }
    // A device whose name is no place on a bus.
    tree_->tree.controllers[0].ports[1].driverKey = "bridge";
    // The hub still matches by its own key and the device on port 2 still has its two bulk
    // endpoints, so what fails is finding the device on a bus under the key "bridge".
    EXPECT_EQ(bp::OpenDevicePipes("\\\\.\\usb1", 2, &pipe0_, &pipe1_), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
}

// This machine's own tree through sysfs, whatever it holds: a hub that is
// not there opens nothing.
TEST(BulkPipeTest, ThisMachinesTreeHasNoSuchHub) {
    std::unique_ptr<bp::Pipe> pipe0, pipe1;
    // Runs without the fixture, so both backends are the system's. The hub name matches nothing,
    // which makes the result independent of the devices plugged in.
    EXPECT_EQ(bp::OpenDevicePipes("\\\\.\\no-such-hub", 1, &pipe0, &pipe1), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    EXPECT_EQ(pipe0, nullptr);
}

}  // namespace
