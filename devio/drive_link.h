// A drive as one value: the handle a port opened, the TransportMode it was
// opened with, the roads its commands take and the outcome of the last
// command sent through the record. The roads are read from the settings once,
// when the record is made, so that a command never looks at the settings.
//
// A port's drive gets its record when OpenDriveHandle opens it and loses it
// at CloseDriveHandle. The named routines of the transport and the vendor
// protocol keep their (handle, TransportMode) signatures: each takes the
// record of its handle, with the mode it was given, or makes one from the
// settings for a handle that no port opened (the scan's short looks).
#pragma once

#include <cstdint>

#include "devio/command_outcome.h"
#include "devio/transport.h"

struct ReplyKindInfo;

// How a vendor command reaches the controller: the knock and the mailbox at
// LBA 0x55AA, or the direct vendor ATA command 0xF0 ([OPTION] Vavira).
enum class VendorRoad : uint8_t { kMailbox = 0, kDirectAta = 1 };

struct DriveLink {
    DriveHandle handle = INVALID_HANDLE_VALUE;
    TransportMode transportMode = kTransportScsi;
    // Sectors and ATA commands go through PATARead / PATAWrite whatever the
    // mode ([OPTION] ENABLEPATAPASSTHROUGHUDMA).
    bool ataPassThrough = false;
    VendorRoad vendorRoad = VendorRoad::kMailbox;
    CommandOutcome status = CommandOutcome::kGood;
};

// Sector transfers and ATA commands take the ATA road.
inline bool UsesAtaRoad(const DriveLink& link) {
    return link.ataPassThrough || link.transportMode == kTransportAta;
}

// A record of an opened drive, its roads read from the settings now.
DriveLink MakeDriveLink(DriveHandle handle, TransportMode transportMode);

// The record of port 1-16's opened drive; a port outside 1-16 or an invalid
// handle is ignored. Detach forgets it only while it still names that handle.
void AttachDriveLink(int port, const DriveLink& link);
void DetachDriveLink(int port, DriveHandle handle);
// The record a port attached for this handle, carrying transportMode; else
// one made from the settings.
DriveLink LinkForHandle(DriveHandle handle, TransportMode transportMode);
// Forgets every attached record.
void ResetDriveLinks();

// The transport and the vendor protocol on a record. The transport: ReadSectors, WriteSectors and
// SendAtaCommand with the record's handle, mode and road; the record's status takes the outcome.
int ReadSectorsOn(DriveLink& link, CmdStatus* status, uint32_t lba, void* buffer,
                  uint32_t byteLength, uint32_t timeoutSeconds);
int WriteSectorsOn(DriveLink& link, CmdStatus* status, uint32_t lba, const void* buffer,
                   uint32_t byteLength, uint32_t timeoutSeconds);
int SendAtaCommandOn(DriveLink& link, CmdStatus* status, const AtaRoadCommand& command);
// The same for a command whose data phase must move every byte it names: one
// that moves fewer, with good status, fails as a short sector transfer does.
int SendWholeAtaCommandOn(DriveLink& link, CmdStatus* status, const AtaRoadCommand& command);

// VRX_VDR_CMD on a record: the record's vendor road, not the settings, picks
// the mailbox or the direct-ATA road. A read's reply is judged as the kind
// its block tells, or as named (a kind of the block's road, direction and
// opcode; another is refused with 87 before anything is sent).
int VendorCommandOn(DriveLink& link, CmdStatus* status, const uint8_t* block, uint32_t blockLength,
                    void* dataBuffer, uint32_t dataLength, uint32_t timeoutSeconds, int direction,
                    const ReplyKindInfo* named = nullptr);
