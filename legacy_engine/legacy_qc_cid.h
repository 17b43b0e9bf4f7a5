// The QC's check of the settings a finished VX7081 drive was built with:
// the CID block read back from its ISP copy against the configuration's CID
// settings file, and the bits of the system block's settings page against
// the configuration. Every check runs; each difference has its code, and
// all of them are reported (QcResult keeps the last one, as callers read it).
//
// The table itself is a pure function over the settings, the CID block and
// the settings page, so that one changed byte can be traced to its code
// without a drive.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "legacy_engine/legacy_job.h"

// What the checks compare with.
struct QcCidSettings7081 {
    // [CID] keys of the CID settings file, by the names the checks use;
    // a key not here counts 0.
    std::map<std::string, int32_t> cid;
    // From the configuration: [TEST] InterleaveWay, SPAREBLOCKRATIO,
    // DRAMSize, DRAMSetting, DRAMVENDOR (5 and 6 kept as 0), DRAMCLOCK,
    // DRAMTESTLOOP, SPEEDUPPRETEST, DUALDRAM and [CID] SLCREGIONCAPACITY,
    // ADJUSTTRANNINGFAILBYPASS.
    std::map<std::string, int32_t> config;
    // Only the checks whose switch is set (switches are indexed by the
    // check's first code).
    bool itemSelect = false;
    uint8_t switches[255] = {};
    bool wwnBit = false;     // CID byte 76 bit 6, as the CID write decides it
    bool rdtOnly = false;    // CID byte 96 bit 5 must be clear
    bool pnyDelays = false;  // the delay bytes 13 and 14 are checked
    // The settings page's expectations kept in the job.
    bool qcFlag7 = false;
    uint32_t byte25 = 0;
    uint32_t nibbleLow = 0;  // byte 20; 0 expects 15
    uint32_t nibbleHigh = 0;
    uint32_t byte12Bit = 0;

    int32_t Cid(const std::string& key) const;
    int32_t Config(const std::string& key) const;
};

// Reads the CID settings file "<prog>\CID\<ConfigName>.ini" and the
// configuration "<prog>\Config\<ConfigName>.ini", and the job's switches.
QcCidSettings7081 LoadQcCidSettings7081(const VRXTest7081* job);

struct QcCidVerdict7081 {
    std::vector<uint32_t> codes;  // every differing check's code, in check order
    bool quickEraseMatched = true;
    bool Passed() const { return codes.empty() && quickEraseMatched; }
};

// cid: the 256-byte CID block; page: the 512-byte settings page.
QcCidVerdict7081 CheckCidTable7081(const QcCidSettings7081& settings, const uint8_t* cid,
                                   const uint8_t* page);

// The checks on a job: QcResult = the last differing code (unchanged when
// none), every code traced. 1 when they passed; ErrorCode is the caller's.
int CheckCIDForQC7081(VRXTest7081* job, const uint8_t* cid, const uint8_t* page);
