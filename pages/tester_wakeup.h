// A multi-port test fixture can leave its drive outside the vendor mode (the
// fixture says so in its vendor status); the QC and verification pages bring
// it back before they use the drive, through the older vendor transport.
#pragma once

#include "devio/transport.h"

// While the fixture's status (F0 83, reply byte 12 bit 0) says the drive is not in
// vendor mode: up to 5 rounds of the knock; a knock that goes through is
// followed by a read of LBA 0 and ends it, one that does not power-cycles
// the port (START STOP UNIT 2, 4 s, START STOP UNIT 0) and waits for the
// drive (up to 10 Test Unit Ready) before the status is asked again.
void WakeTesterDrive(DriveHandle handle);
