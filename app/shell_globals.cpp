/*
 * Holds the storage for the Test page pointers and the list's column indexes. ResetWindowGlobals
 * puts the column indexes back to their start values and leaves the pointers and
 * g_TestPageInitialised alone.
 */
#include "app/shell_globals.h"

#include <algorithm>

CTestPageDlg* g_pTestPage = nullptr;
controls::CReportListCtrl* g_pTestPageList = nullptr;
CTestPageDlg* g_pTestPageActive = nullptr;
int32_t g_TestPageInitialised = 0;
int32_t g_ColumnIndex[kPortListColumns] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

int32_t g_StatusColumn = 0;
int32_t g_CapacityColumn = 0;
int32_t g_SerialColumn = 0;
int32_t g_ParameterColumn = 0;

void ResetWindowGlobals() {
    for (int i = 0; i < kPortListColumns; ++i) g_ColumnIndex[i] = i;
    g_StatusColumn = 0;
    g_CapacityColumn = 0;
    g_SerialColumn = 0;
    g_ParameterColumn = 0;
}
