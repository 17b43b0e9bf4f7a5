// Waking the drive in a multi-port fixture's port before a page uses it: the
// fixture reports each port's card in its status (F0 83); a drive that does
// not answer the knock reads gets its port's power cut and given back, up to
// five times.
#pragma once

#include "devio/transport.h"

enum class FixtureRecovery {
    kAwake,     // the drive answered the knock reads
    kNotAsked,  // the fixture's status could not be read: nothing was tried
    kNoDrive,   // the fixture reports no drive in the port
    kNoAnswer,  // five power cycles later the drive still does not answer
};

// When the fixture's status is asked again after a power cycle: once the
// TEST UNIT READY tries are over, or also after each try that fails, so that
// a port whose card was taken out is left at once.
enum class StatusPoll { kAfterReadyTries, kAfterEachFailedTry };

// One port's drive, on its open handle; sleeps through VendorWait.
FixtureRecovery RecoverFixturePort(DriveHandle handle,
                                   StatusPoll poll = StatusPoll::kAfterReadyTries);
