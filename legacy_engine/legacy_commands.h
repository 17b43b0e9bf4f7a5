// The legacy engine's doorway to the VX7081-generation controller: the
// mailbox vendor read and write on a job, the raw CDB sender for the bridge
// and tester, Test Unit Ready, the CPU reset, plain sector transfers for
// copy-compare, and the raw-handle vendor reads. Everything returns 1 on
// success and 0 on failure; the job-level commands leave their cause in the
// job's ErrorCode and SubCode where they set one.
//
// Each command picks its own time-out and SMART form on its own stack, so
// one port's long command never stretches another port's.
#pragma once

#include <cstdint>

#include "devio/vendor_reply.h"
#include "legacy_engine/legacy_job.h"

// Vendor command with data from the drive (block: 16 bytes). The reply is
// taken only as the answer of its kind (devio/vendor_reply.h): the kind its
// block tells, or the narrower one a step names.
int SCSICommandRead(VRXTest7081* job, const uint8_t* block, void* buffer, uint32_t length);
int SCSICommandReadAs(VRXTest7081* job, ReplyKind kind, const uint8_t* block, void* buffer,
                      uint32_t length);
// Vendor command with data to the drive. commandSector: 512 bytes whose
// first 16 are the block; on return it holds the controller's status sector.
int SCSICommandWrite(VRXTest7081* job, uint8_t* commandSector, const void* buffer, uint32_t length);

// One raw 16-byte CDB with data from the device (none for length 0). A
// nonzero secondPair sends it on the job's second pipe pair (USB road).
int SendPortCDB(VRXTest7081* job, const uint8_t* cdb, void* buffer, uint32_t length,
                uint32_t secondPair);
int SendTestUnitReady(VRXTest7081* job);
// Up to 200 Test Unit Ready, 1 s apart, with status texts.
int DoTestUnitReady7081(VRXTest7081* job);
// F0 2C, then 3 s for the controller to come back.
int DoResetCPU7081(VRXTest7081* job);

// One sector transfer with a 10-byte CDB on the drive handle, 60 s. lba
// must fit 32 bits and length at most 255 sectors; a length that is no
// multiple of 512 is padded to whole sectors.
int VRXWriteSectorC2(VRXTest7081* job, uint64_t lba, const void* buffer, uint32_t length,
                     uint8_t opcode);
int VRXReadSectorC2(VRXTest7081* job, uint64_t lba, void* buffer, uint32_t length, uint8_t opcode);
// Long transfers in pieces of 64 KiB; 1 only when every piece went through.
int WriteSectorsC2(VRXTest7081* job, uint64_t lba, const void* buffer, uint32_t length,
                   uint8_t opcode);
int ReadSectorsC2(VRXTest7081* job, uint64_t lba, void* buffer, uint32_t length, uint8_t opcode);
// Reads 50 MiB from LBA 0 and checks every byte against PatternWord.
int BufferSpeedLoop(VRXTest7081* job);

// ErrorCode 167 (trim) or 168 (standby), then F0 80 or F0 81 on the handle.
int RawCmdF080Job7081(VRXTest7081* job);
int RawCmdF081Job7081(VRXTest7081* job);

// Vendor reads on a bare drive handle (no USB pipes) through
// VendorCmdRead7081; byte 11 of the block is length / 512, so length is at
// most 255 sectors.
int SendRawVendorReadF080(DriveHandle handle);
int SendRawVendorReadF081(DriveHandle handle);
int SendRawVendorReadF004(DriveHandle handle, void* buffer, uint32_t length);
int SendRawVendorReadF0BC(DriveHandle handle, void* buffer, uint32_t length);
int SendRawVendorReadF0BD(DriveHandle handle, void* buffer, uint32_t length);
int SendRawVendorReadF00ABlock(DriveHandle handle, uint16_t block, void* buffer, uint32_t length);
int SendRawVendorReadF006(DriveHandle handle, void* buffer, uint32_t length);
int SendRawVendorReadF012(DriveHandle handle, uint16_t first, uint16_t second, uint8_t third,
                          void* buffer, uint32_t length);

// The fixture watchdog: F1 81 01 05, the switch, the value most significant
// byte first; no data.
int SendFixturePortCommand(DriveHandle handle, uint8_t on, uint16_t value);
