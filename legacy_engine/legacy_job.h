// The job record of one port's run on the VX7081 generation: one per port
// and run, handed to every legacy step as its first argument. This holds the
// fields the command layer reads and writes (transport, results, status);
// the steps that need more add their fields here under their own names.
#pragma once

#include <cstdint>

#include "devio/legacy_transport.h"
#include "engine/port_events.h"

class VRXTest7081 {
  public:
    // Transport: the drive handle through SCSI pass-through when UsbMode is
    // 0, else the USB bridge's bulk pipes.
    uint32_t UsbMode = 0;
    uint8_t UsbEndpointIn = 0;
    uint8_t UsbEndpointOut = 0;
    UsbPipeHandle UsbPipeIn = nullptr;
    UsbPipeHandle UsbPipeOut = nullptr;
    // The second pipe pair of the raw command sender.
    UsbPipeHandle UsbPipeIn2 = nullptr;
    UsbPipeHandle UsbPipeOut2 = nullptr;
    platform::storage::DriveHandle DriveHandle = platform::storage::kInvalidDriveHandle;
    uint32_t UsbPipeMode = 0;
    uint32_t Lun = 0;

    // The buffer speed loop's expected byte: 256 selects the byte's index
    // within its piece, any other value its low byte.
    uint32_t PatternWord = 0;

    // Port number minus 1: the port's row in the report list.
    uint32_t PortIndex = 0;
    char StatusText[64] = {};
    // Where the job's row is written; nullptr writes nowhere.
    PortEventSink* ListCtrl = nullptr;

    // The outcome of the step that ran last.
    uint32_t ErrorCode = 0;
    uint32_t SubCode = 0;
    uint32_t DetailCode = 0;
    uint32_t StepCode = 0;
    uint32_t PhaseCode = 0;
};

// Report-list colour index of a status text.
inline constexpr int kLegacyStatusColor = 6;

// The job's status text: kept in StatusText (cut to fit) and shown in the
// port's row.
void SetPortStatusText7081(VRXTest7081* job, const char* text);
