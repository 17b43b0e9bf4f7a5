/*
 * Opens the two bulk pipes of a device on a hub port as raw handles that the caller owns, and
 * deletes them one at a time. Both outputs are nulled before the search, so a failed open leaves
 * nothing to close.
 */
#include "devio/fixture_pipes.h"

#include <memory>

#include "platform/bulk_pipe.h"
#include "platform/debug.h"
#include "platform/error.h"

int OpenFixturePipes(UsbPipeHandle* pipe0, UsbPipeHandle* pipe1, const char* hubPath, int port) {
    if (pipe0 == nullptr || pipe1 == nullptr) {
        platform::SetLastError(platform::kErrorInvalidParameter);
        return 0;
    }
    *pipe0 = nullptr;
    *pipe1 = nullptr;
    // These own the pipes until both outputs are set, so an open that fails after filling one
    // still deletes it.
    std::unique_ptr<platform::bulk_pipe::Pipe> first;
    std::unique_ptr<platform::bulk_pipe::Pipe> second;
    if (!platform::bulk_pipe::OpenDevicePipes(hubPath != nullptr ? hubPath : "", port, &first,
                                              &second)) {
        platform::debug::OutputDebugStringF("[OpenFixturePipes] %s port %d: error %u\n",
                                            hubPath != nullptr ? hubPath : "", port,
                                            platform::GetLastError());
        return 0;
    }
    *pipe0 = first.release();
    *pipe1 = second.release();
    return 1;
}

int OpenFixturePipesOverlapped(UsbPipeHandle* pipe0, UsbPipeHandle* pipe1, const char* hubPath,
                               int port) {
    return OpenFixturePipes(pipe0, pipe1, hubPath, port);
}

void CloseFixturePipe(UsbPipeHandle pipe) {
    delete pipe;
}
