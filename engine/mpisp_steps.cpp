// The operations on the controller's firmware blocks and bad-block data:
// MPISP in one call, the bad-block map as text, the read-back of both ISP
// copies from the flash, and the find-info-block command.
#include "engine/mpisp_steps.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "devio/device_info.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "engine/download_steps.h"
#include "engine/port_object.h"
#include "engine/result_codes.h"
#include "engine/step_frame.h"
#include "platform/fs.h"
#include "state/key_fields.h"

namespace {

// A copy is read back as 786432 bytes, which 48 single-plane pages of 16384 bytes fill exactly.
// The same bytes sit in the image file behind its first 2080 bytes, so the comparison starts at
// that offset.
constexpr uint32_t kIspReadBytes = 786432;
constexpr uint32_t kIspImageOffset = 2080;
constexpr uint32_t kRawPageBuffer = 32768;
constexpr uint32_t kInfoBlockBytes = 1024;
constexpr uint8_t kIspInfoType = 1;
constexpr uint8_t kRawReadType = 17;

// The enabled CH/CE pairs of the configuration's restriction masks: the
// [CID] masks the channel/CE dialog writes and the set is built with.
int RestrictedDieCount(const keys::ConfigReading& config) {
    int count = 0;
    for (int channel = 0; channel < 4; ++channel) {
        const int32_t mask = config.Int(keys::Cfg::CID_RestrictCHNCE, channel);
        count += std::popcount(static_cast<uint32_t>(mask) & 0xFFu);
    }
    return count;
}

// The folder is made before the file is written, because the write needs it to exist. Nothing is
// returned, so a save cannot change the outcome of the step that asked for it.
void SaveLogFile(VRXTest* test, const char* name, const uint8_t* data, uint32_t length) {
    char path[kPathChars + 64];
    std::snprintf(path, sizeof path, "%s%s\\%s", test->programFolder, "\\Log file\\7093", name);
    platform::fs::CreateDirectories(std::string(test->programFolder) + "\\Log file\\7093");
    WriteBufferToFile(path, data, length);
}

}  // namespace

// The three stages depend on each other in this order, and a stage that returns 0 stops the chain
// before the next one is sent to the drive.
int DL_MPISP(VRXTest* test) {
    PortLog(test, "[DL_MPISP]: Force Rom \r\n");
    if (!DoForceToROMcode(test)) return 0;
    PortLog(test, "[DL_MPISP]: Download Shim \r\n");
    if (!DL_Shim(test)) return 0;
    PortLog(test, "[DL_MPISP]: Download MPISP \r\n");
    return DL_MP_Package(test);
}

void DumpBadBlocksByPlane(std::span<const uint8_t> map, uint32_t blockCount, uint32_t threshold,
                          int32_t counts[4][8], std::string& text) {
    (void)threshold;
    // Blocks that the map does not hold are never read.
    const uint32_t blocks =
        static_cast<uint32_t>(std::min<uint64_t>(blockCount, map.size() / kBadMapBytesPerBlock));
    char line[64];
    // The limit is tested per block and per CE, not per line, so the CE being listed is finished
    // and text can end up to 16 lines past it. Whatever text held on entry counts towards the
    // limit. Once it is reached, later blocks are neither listed nor counted, so the totals cover
    // listed planes only.
    for (uint32_t block = 0; block < blocks && text.size() < kBadDetailLimit; ++block) {
        const uint8_t* entry = map.data() + static_cast<size_t>(block) * kBadMapBytesPerBlock;
        for (int ce = 0; ce < 8 && text.size() < kBadDetailLimit; ++ce) {
            // Of a CE's four bytes only the first two are read, as they hold the four channel
            // nibbles.
            const uint8_t* cell = entry + 4 * ce;
            for (int channel = 0; channel < 4; ++channel) {
                // Even channels use the low nibble and odd channels the high one; the shift binds
                // tighter than the mask. With cell[1] equal to 0x20, channel 3 gets field 2, which
                // marks plane 1 as bad.
                const int field = cell[channel / 2] >> (4 * (channel % 2)) & 0x0F;
                for (int plane = 0; plane < 4; ++plane) {
                    if ((field >> plane & 1) == 0) continue;
                    std::snprintf(line, sizeof line, "CH%d/CE%d/Plane%d Block%d\r\n", channel, ce,
                                  plane, static_cast<int>(block));
                    text += line;
                    ++counts[channel][ce];
                }
            }
        }
    }
    // The summary is built last because its totals are complete only after the scan, and it is
    // then put in front of the detail lines.
    std::string summary = "<< Too Much Bad Information : Total Count >>\r\n";
    const std::string rule = std::string(59, '-') + "\r\n";
    summary += rule;
    summary += "     CH0     CH1     CH2     CH3\r\n";
    for (int ce = 0; ce < 8; ++ce) {
        std::snprintf(line, sizeof line, "CE%d  %.4d    %.4d    %.4d    %.4d\r\n", ce,
                      counts[0][ce], counts[1][ce], counts[2][ce], counts[3][ce]);
        summary += line;
    }
    summary += "\r\n<< Too Much Bad Information : Detail Block >>\r\n";
    summary += rule;
    text = summary + text;
}

// Works out the flash layout, finds where each copy's block lies, reads it page by page into
// ispReadBuffer and compares it with the image. Both copies use the same buffer from its start, so
// the second overwrites the first. The first copy that fails ends the step.
int Read_ISP(VRXTest* test) {
    const keys::ConfigReading config(test->image.configPath);
    const int32_t adjust = config.Int(keys::Cfg::TEST_AdjustChannelCE);
    BeginStep(test, "Read ISP");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    uint8_t info[kInfoBlockBytes] = {};
    const uint8_t state = reply[kFlashIdFwStateByte];
    const uint8_t flags = reply[9];
    int read = 1;
    // The source of the layout record depends on what the drive is running. Running ISP firmware
    // answers the parameter command; otherwise the record is read from a block whose big-endian
    // number is in the flash-ID reply, at byte 560 if flag bit 0 is set, else at 562 if bit 1 is.
    // With neither flag, info stays zero and the layout check below has to judge it.
    if (state == kFwIsp || state == kFwIspRdt) {
        read = ReadParameter(&status, test->image.driveHandle, info, test->transport);
    } else if (flags & 0x01) {
        read = ReadSystemData(&status, test->image.driveHandle, GetBigEndian16(reply + 560), 2, 0,
                              kIspInfoType, info, sizeof info, test->transport);
    } else if (flags & 0x02) {
        read = ReadSystemData(&status, test->image.driveHandle, GetBigEndian16(reply + 562), 2, 0,
                              kIspInfoType, info, sizeof info, test->transport);
    }
    if (!read) return StepFail(test, kErrReadParam, &status);

    // With channel/CE adjustment on, the die count must come from the configured masks instead of
    // the dies that answered, since block numbers are split by this count below.
    const int dies = adjust ? RestrictedDieCount(config) : CountPopulatedFlashIDs(reply);
    const int ces = CEMaskToCount(info[24]);
    const uint32_t pageSize = static_cast<uint32_t>(DecodePageSizeKB(info[27])) * 1024;
    // The top three bits hold the plane count less one: 0x20 in this byte gives 2 planes.
    const int planes = (info[29] >> 5) + 1;
    // A zero die or CE count would divide by zero below, and a page larger than the raw buffer
    // would make the copy read past its end.
    if (pageSize == 0 || pageSize > kRawPageBuffer || dies == 0 || ces == 0) {
        return StepFail(test, kErrChannelDieZero);
    }

    PortLog(test, "[Read_ISP]: Start to Read ISP7092 [0x0A] \r\n");
    std::vector<uint8_t>& collected = test->ispReadBuffer;
    // The extra page of room is needed because the last page copied may start just below
    // kIspReadBytes and run over it.
    collected.assign(kIspReadBytes + kRawPageBuffer, 0);
    std::vector<uint8_t> page(kRawPageBuffer);
    const uint16_t copyBlocks[2] = {Le16(info + 36), Le16(info + 38)};
    for (int copy = 1; copy <= 2; ++copy) {
        const uint32_t block = copyBlocks[copy - 1];
        // The block number counts across all dies first. With dies 8 and ces 4, block 45 gives
        // physical block 5 and remainder 5, which splits into CE 1 and channel 1.
        const uint32_t physical = block / static_cast<uint32_t>(dies);
        const uint32_t ce = block % static_cast<uint32_t>(dies) / static_cast<uint32_t>(ces);
        const uint32_t channel = block % static_cast<uint32_t>(dies) % static_cast<uint32_t>(ces);
        PortLogF(test, "[Read_ISP%d]: PhyBlock : 0x%x  PhyCE : 0x%x PhyCH : 0x%x\r\n", copy,
                 physical, ce, channel);
        // The command carries 3 bits of each position: a layout that names a
        // CE or channel past them would read another die.
        if (ce >= kFlashIdCeRows || channel >= kFlashIdChannels) {
            return StepFail(test, kErrChannelDieZero);
        }
        uint32_t filled = 0;
        bool readFailed = false;
        // Reading starts at page 1, so page 0 is left out of the comparison. The planes of one
        // page are read before the next page, which sets the order of the bytes in the buffer.
        for (uint32_t p = 1; p < 64 && filled < kIspReadBytes && !readFailed; ++p) {
            for (int plane = 0; plane < planes && filled < kIspReadBytes; ++plane) {
                // The plane goes into the top two bits above the read type: planes 0 to 3 give 17,
                // 81, 145 and 209.
                const uint8_t type = static_cast<uint8_t>((plane % 4) * 64 + kRawReadType);
                if (!ReadFlashRaw(&status, test->image.driveHandle, static_cast<uint16_t>(physical),
                                  static_cast<uint16_t>(p), 0, 0, type,
                                  static_cast<uint8_t>(channel), static_cast<uint8_t>(ce), 0, 0, 0,
                                  page.data(), kRawPageBuffer, test->transport)) {
                    StepFail(test, kErrReadFlash, &status);
                    readFailed = true;
                    break;
                }
                // The command is given the full 32768-byte buffer, but only the page's data bytes
                // are kept, so that successive pages join without gaps.
                std::memcpy(collected.data() + filled, page.data(), pageSize);
                filled += pageSize;
            }
        }
        // An image too short to hold what was read can never equal it.
        const uint8_t* image = test->image.ispImage;
        const bool imageHolds =
            image != nullptr && test->image.ispSize >= kIspImageOffset + kIspReadBytes;
        // The order of the tests matters: the comparison runs only once the image is known to
        // reach byte 788512.
        const bool equal =
            !readFailed && imageHolds &&
            std::memcmp(collected.data(), image + kIspImageOffset, kIspReadBytes) == 0;
        char name[64];
        if (equal) {
            std::snprintf(name, sizeof name, "ReadISP_%d.bin", copy);
            SaveLogFile(test, name, collected.data(), kIspReadBytes);
            continue;
        }
        // A read that failed keeps its own error: the copy was not compared.
        if (!readFailed) StepFail(test, copy == 1 ? kErrReadIsp1Compare : kErrReadIsp2Compare);
        if (image != nullptr) SaveLogFile(test, "ISP_ori.bin", image, test->image.ispSize);
        std::snprintf(name, sizeof name, "ReadISP_%d_Mismatch.bin", copy);
        // Only bytes read for this copy are saved, capped because the last page can overshoot.
        SaveLogFile(test, name, collected.data(), std::min(filled, kIspReadBytes));
        return 0;
    }
    return 1;
}

int Find_INFO_BLOCK(VRXTest* test) {
    PortLog(test, "[Find_INFO_BLOCK]: Find Info Block \r\n");
    // Cleared first, so that after a success no code from an earlier step remains.
    test->errorCode = 0;
    test->commandStatusValue = 0;
    CmdStatus status{};
    const int result = FindInfoBlockCmd(&status, test->image.driveHandle, test->transport);
    if (!result) StepFail(test, kErrFindInfoBlock, &status);
    return result;
}
