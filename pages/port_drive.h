// A page's handler opening its port's drive through the one road that takes
// the drive's claim (PortDrive, devio/port_claim.h), and saying in a box why
// it could not.
#pragma once

#include "devio/port_claim.h"

// Opens the port's drive for a handler and holds it for the page's work: a
// drive other work holds is left alone and a drive that does not open is
// refused, each said in a box (whose drive it is, or the handler's own text
// for the failed open). False when the handler goes no further. kRetrying
// opens by the drive's DriveId and tries again while it does not open (a
// drive just reset may not be back yet).
enum class PageOpen { kByPort, kRetrying };
bool OpenPagePort(PortDrive& drive, int port, const char* openFailure, const char* caption = "",
                  PageOpen how = PageOpen::kByPort);
