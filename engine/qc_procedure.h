// The QC procedure's inputs: how the per-port driver hands the Test page's
// QC settings to a port run. The procedure itself (DoQCProcedure and its CID
// check QCCheckItems) is declared with the other steps in engine/steps.h.
#pragma once

#include "engine/qc_records.h"

struct PortImageRecord;

// Fills the image record's QC words of the run-settings table (the ID-table
// flag, the ten QC feature flags in QcFeature order, the disk-size mode,
// index and manual capacity) and its copies of the expected values. The
// ISP-version and pretest-option flags stay off: no key sets them, only the
// QC tool's defaults do. The serial word is the driver's own.
void FillQcSettings(PortImageRecord& record, const QCCheckRecord& qc, const CIDCheckRecord& cid);
