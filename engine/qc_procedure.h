// The QC procedure: step 10 of the full run and the whole of a QC-only run;
// it reads the drive and never writes to it. And its inputs: how the per-port
// driver hands the Test page's QC settings to a port run.
#pragma once

#include "engine/qc_records.h"

struct PortImageRecord;
class VRXTest;

int DoQCProcedure(VRXTest* test);
// Its CID check: error 53 with the feature's detail code in the command
// status value (64 and 65 for PSID and MSID).
int QCCheckItems(VRXTest* test);

// Fills the image record's QC words of the run-settings table (the ID-table
// flag, the ten QC feature flags in QcFeature order, the disk-size mode,
// index and manual capacity) and its copies of the expected values. The
// ISP-version and pretest-option flags stay off: no key sets them, only the
// QC tool's defaults do. The serial word is the driver's own.
void FillQcSettings(PortImageRecord& record, const QCCheckRecord& qc, const CIDCheckRecord& cid);
