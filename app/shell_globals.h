// The window's own globals: the Test page, its report list and the list's
// columns. The state that the lower layers share lives in state/.
#pragma once

#include <cstdint>

#include "state/state.h"

namespace controls {
class CReportListCtrl;
}
class CTestPageDlg;

// The Test page and its list; the engine writes only its own row (port - 1).
extern CTestPageDlg* g_pTestPage;
extern controls::CReportListCtrl* g_pTestPageList;
// The Test page once its initialisation has begun (null before and after).
extern CTestPageDlg* g_pTestPageActive;
extern int32_t g_TestPageInitialised;
// List column of each column kind 1-9 (1 progress, 2 status, 3 capacity,
// 4 serial number, 5 VID/PID, 6 flash ID, 7 bad block, 8 inquiry, 9 write
// protect); 0 or less when the column is not shown. Entry 0 is "Item".
inline constexpr int kPortListColumns = 10;
extern int32_t g_ColumnIndex[kPortListColumns];

// List column indexes; a column is written only when its index is above 0.
extern int32_t g_StatusColumn;
extern int32_t g_CapacityColumn;
extern int32_t g_SerialColumn;
extern int32_t g_ParameterColumn;

// The columns back to their start values (for tests).
void ResetWindowGlobals();
