/*
 * Holds one cross-check between two replies; a count byte of 0xFF wraps to 0 system blocks, and
 * then every parameter page is refused.
 */
#include "devio/reply_agreement.h"

#include "devio/byte_helpers.h"

const char* ParameterCopiesProblem(const uint8_t* parameter, const uint8_t* flashIdReply) {
    const auto systemBlocks = static_cast<uint8_t>(flashIdReply[571] + 1);
    const uint16_t first = parameter[36];
    const uint16_t second = Le16(parameter + 38);
    if (first >= systemBlocks || second >= systemBlocks) {
        return "names ISP copies outside the system blocks";
    }
    return nullptr;
}
