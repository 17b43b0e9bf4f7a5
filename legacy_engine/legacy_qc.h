// The QC of a finished VX7081-generation drive: it reads the drive back
// (flash identity, firmware state, capacity, the ATA identity, the system
// page, both ISP copies, the CID block) and checks each item against the
// configuration and the run's expected values. It changes nothing on the
// drive. The ISP read-back and the CID check table live in legacy_qc_isp.h
// and legacy_qc_cid.h; this file runs the procedure and owns the identity
// checks.
#pragma once

#include <cstdint>
#include <string>

#include "legacy_engine/legacy_id_table.h"
#include "legacy_engine/legacy_job.h"

// The QC codes that the identity checks leave in QcResult.
inline constexpr uint32_t kQcModelOdd = 3;  // the first of each pair: the odd byte differs
inline constexpr uint32_t kQcModelEven = 4;
inline constexpr uint32_t kQcVendorOdd = 5;
inline constexpr uint32_t kQcVendorEven = 6;
inline constexpr uint32_t kQcFirmwareOdd = 7;
inline constexpr uint32_t kQcFirmwareEven = 8;
inline constexpr uint32_t kQcFwDateOdd = 9;
inline constexpr uint32_t kQcFwDateEven = 10;
inline constexpr uint32_t kQcWord0Option0 = 11;
inline constexpr uint32_t kQcWord0Option1 = 12;
inline constexpr uint32_t kQcWord0Other = 13;
inline constexpr uint32_t kQcWwnOdd = 14;  // modes by IdItemA, IdItemF, IdItemG
inline constexpr uint32_t kQcWwnEven = 15;
inline constexpr uint32_t kQcWwnSerial = 88;   // IdItemB and IdItemC
inline constexpr uint32_t kQcWwnDigits = 119;  // IdItemD
inline constexpr uint32_t kQcWwnTail = 139;    // IdItemE

// With the QC item selection switch on, only the checks whose switch byte
// is set run; the switch of a check is QcItemSwitches[its first code].
bool QcItemSelected7081(const VRXTest7081* job, uint32_t code);

// "Pair" compare of an ATA text field against the expected text (already
// padded to the field's length): for each pair k, k+1, field byte k is
// expected character k+1 and byte k+1 character k. 0 when they agree, else
// oddCode (the first of a pair differs) or evenCode; with skipNul an
// expected character 0 is not compared.
uint32_t QcPairCompare7081(const uint8_t* field, const std::string& expected, bool skipNul,
                           uint32_t oddCode, uint32_t evenCode);

// The WWN rule of the job's identity switches against IDENTIFY bytes 216 on:
// 0 when the drive holds the WWN the rule makes (or no rule is chosen),
// else the rule's code. week is the week code mode C expects.
uint32_t QcWwnResult7081(const VRXTest7081* job, const uint8_t* identify512,
                         const WwnWeek7081& week);

// The ID-table checks of the QC (the WWN rule without item selection, then
// model, vendor text, firmware, word 0): 0, or the first failing check's
// code.
uint32_t QcIdTableResult7081(const VRXTest7081* job, const uint8_t* identify512,
                             const WwnWeek7081& week);

// F0 3E (SMART data): 1 when it reads and the temperature entry (id 0xC2)
// has a sensor reading, 0 when the read fails or its first raw byte is 0xFF.
int ReadSmartAttributes7081(VRXTest7081* job);

// The QC: 1 when the drive passes, 0 with the failing item's codes in
// ErrorCode, SubCode, DetailCode and QcResult.
int DoQCProcedure7081(VRXTest7081* job);
