// Values that the Parameter page's option dialogs keep for the life of the
// process rather than in a configuration file.
#pragma once

#include <cstdint>

// The "No Restriction" box of the channel and CE dialog, kept between its
// openings; it only lifts the L06B channel rule of that dialog's Save.
extern int32_t g_NoRestriction;

// The options of the "Nimbo CID option" dialog. Nothing else reads them and
// nothing saves them: they live until the program ends.
struct NimboCidOptions {
    // Control set A.
    int32_t PowerOnRefreshTimeTH = 0;
    int32_t ScanPageDiv = 0;
    int32_t RefreshErrorBitTH = 0;
    int32_t RefreshPageCnt = 0;
    int32_t CmdNumTrigRefresh = 0;
    int32_t IdleTimeTrigRefresh = 0;
    int32_t TrigLookAheadContTH = 0;
    int32_t ContinueReadLength = 0;  // list index: 0 is a length of 1
    int32_t MultiChannelDivProg = 0;
    int32_t EnableProgramWriteProtect = 0;
    int32_t EnableDebug = 0;
    int32_t LookAhead = 0;
    int32_t DmaForNcq = 0;
    int32_t EnablePreReadInPage = 0;
    // Control set B.
    int32_t DataFlushGpio = 0;
    int32_t DataFlush4V = 0;
    int32_t EnableRtbbRemapping = 0;
    int32_t EnableLba48 = 0;
    int32_t SupportSystemBlockChecksum = 0;
    int32_t SupportIdleScan = 0;
    int32_t FillWlFlushCache = 0;
    int32_t CustomWearLevelingDelta = 0;
    int32_t ReadThreshold = 0;
    int32_t DelayTimeD2H = 0;
    int32_t FlashMaxPE = 0;
    int32_t SmartMaxPE = 0;
    int32_t SmartMinSpare = 0;
    int32_t DramCacheSize = 0;      // list index: 0 is 32KB
    int32_t WearLevelingDelta = 0;  // list index: 0 is "Disable"
};
extern NimboCidOptions g_NimboCidOptions;
// Which control set the dialog shows: 0 set A, else set B.
extern int32_t g_NimboCidPageFlag;

void ResetOptionDialogState();
