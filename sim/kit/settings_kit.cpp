/*
 * Turns the text tables below into INI files and writes them out as a sample program folder. A
 * table goes through Build and AddSection into an IniFile in memory, and Save puts that on disk.
 * Each configuration starts from a fresh copy of the base table, takes its overrides, and then
 * gets the name and information line of its flash, looked up in the same list the flash database
 * is made from. WriteSettingsKit runs these steps in order and stops at the first that fails,
 * while KitFlashes and KitConfigs let other code read what the tables hold.
 */
#include "sim/kit/settings_kit.h"

#include <string_view>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "sim/kit/kit_folder.h"

namespace simkit {
namespace {

using platform::ini::IniFile;

// One INI section as it is typed in the tables. Both pointers must be set, since AddSection reads
// them without a null check.
struct SectionText {
    const char* section;
    // Lines are split at '\n' only and nothing is trimmed, so a blank around a key or value would
    // be stored with it.
    const char* lines;  // "key=value" lines
};

// Every key of a production configuration that the Parameter page, the Test
// page and the engine read, with the values of a 512 GB TLC product line.
const SectionText kBaseConfig[] = {
    {"TEST", R"(TIMEOUT=900
ISPVersion=
FLASHNAME=
FLASHDBINFO=
PRETEST=1
PRETEST_OPTION=0
DOWNLOADISP=1
ISP_TYPE=0
DownloadNoRaidISP=0
DOWNLOADSPI=0
CHECKRDT=0
COPYCOMPARE=0
COPYCOMPARETYPE=0
COPYCOMPAREPERCENTAGE=0
COPYCOMPAREPERCENTAGEMB=0
COPYCOMPAREFAILCOUNT=0
COPYCOMPARERANDOM=0
COPYCOMPARELBACOUNT=0
COPYCOMPAREPATTERNORDER=0
QC=0
MODELSTRING=VX7093 SATA SSD 512GB
VENDORSPECIFIC=VX7093 SSD
FIRMWAREVERSION=V1.2.0A
DISKTYPE=0
CAPACITYTYPE=1
DISKSIZE=9
MANUALCAP=1000215216
SNRULE=0
SNLEN=2
SERIALBEGIN=VX2612000001
SERIALEND=VX2612999999
SERIALMASK=VX##########
AUTODATEMASK=0
AUTODATEADJUST=0
STARTMASKCHAR=3
ENDMASKCHAR=12
HEXCHAR=
STRONGPAGEMODE=0
ADJUSTTRANNINGFAILBYPASS=0
AdjustChannelCE=0
FormFactor=1
ManualFlashDriving=0
ManualFlashDrivingValue=0
ExtendEraseInterval=0
Run2Plane=0
IgnoreEraseFailStatus=0
TranAdjMaxECC=0
SyncMode=0
AsyncMode=0
EnProgramMTP=0
DRAMSetting=1
DRAMVENDOR=2
DRAMCLOCK=1
DRAMSize=2
DRAMTESTLOOP=1
DUALDRAM=0
EnableDramECC=1
ForceDramECC=0
PhyLossLevel=9
PhyAdjustLevel=0
SataIPM=0)"},
    {"CID", R"(RestrictCH0CE=15
RestrictCH1CE=15
RestrictCH2CE=15
RestrictCH3CE=15
GUIDSTR=00000000000000000000000000000000
CAPHealthFAIL=0
SlaveAddress=63
ApplicationReg=34
STORAGE33=7F
STORAGE50=7F
RELEASE33=02
RELEASE50=17
ISOMOSReg=64
BSTMOSandISOMOSReg=16
RegulatorReg=0F
CapcitorDetect=18
DetectTime=45
LTTFlashPLL=0
HTTFlashPLL=0
TTDeltaT=0
TTDeltaT2=10
TTDeltaT3=10
IdleTBeforeStandbyFlow=0
CloseSLCBlockEarlyMoveTH=0
OpenSLCBlockForceEarlyMoveTH=0
TLCBlockEarlyMoveTH=0
RDTCompareFailCNTTH=0
RDTMT1IN=0
RDTMT1DELTA=5
RDTStartDelayTime=0
RDTTestDelayTime=0
RDTSLCByPassCnt=0
RDTTLCByPassCnt=0
RDTMT1FlashClock=0
RDTMT1SystemClock=20
RDTMT1LDPCClock=16
RDTCacheProgramSLC=0
RDTCacheProgramTLC=0
RDTScanSLCMode=0
RDTOnlyTLCRegion=0
RDTCacheReadSLC=0
RDTCacheReadTLC=0
RDTThermalThrottling=0
RDTForceScanAllBlocks=0
RDTIOBusTest=0
RDTMode1=1
RDTMode2=0
RDTMode3=0
RDTMode4=0
EnableRDTRetry=0
RDTExtraReadVerify=0
RDTSinglePCycleFor1PFail=0
ENNCQ=1
PROGRAMFAILHANDLE=1
ENEARLYMOVERETIRE=1
ENUNC=0
STANDBY=1
DIPM=1
HIPM=1
FwPartialToSlumber=0
OutputUART=0
MaxSATAspeed=2
EnShadowErase=0
EnATAWriteCache=1
ThermalThrottlingStage1=85
ThermalThrottlingStage2=100
DeviceCategory=0
NandPECycle=0
DynamicSLCSize=0
FLASHODT=0
EnableSMART=1
AES=0
TCG=0
IEEE1667=0
PSID=
MSID=
Pyrite=0
Opalite=0
EnLoadPSIDFile=0
EnDarararezATASecurity=0
HwWriteProtect=0
ThermalThrottlingStage3=120
OutputDriveStrength=1
EarlyMoveTH=1
EarlyRetireTH=1
ThermalThrottlingPolicy=0
SupportSCP=0
RDTHours=2
RDTTempFailTH=70
LTSSetupTime=0
LTSTestTime=0
RDTECCFailTH=60
RDTEraseFailTH=0
RDTProgramFailTH=0
RDTLoops=1
RDTErrCntTH=0
RDTSLCLoops=0
FixDeviceTemperature=0
RDTAccessMethod=0
DoRDT=0
DoLTS=0
SetPeakTemp=0
MaxTemp54=0
DisableSmartC7=0
SmartC7Be0=0
FlashDDRSpeed=2
RDTTotalFailTH=0
SCT=1
PHYEvent=0
WWN16=0
WWN=1
WWNStr=5000000000000001
SupportDEVSLP=1
DisableSmartTemp=0
ToggleDASP=0
DisableSSC=0
FlushDRAM=0
DevSlpNoSlb=0
ReadRetryIteration=1
SmartVendorID=0
SataTxPreEmphasisGen1=21
SataTxPreEmphasisGen2=21
SataTxPreEmphasisGen3=21
SataTxAmplitudeGen1=84
SataTxAmplitudeGen2=84
SataTxAmplitudeGen3=96
ThrmlClbrtA=5A
ThrmlClbrtB=8640
EarlyRetirePE=3000
SataRxEqualizer=0
TMP102=0
DisableL06BDirectWrite=1
EnableODTandDiffClock=1
RDTLedLowActive=0
ForceIMSetFeature=0
AdjustTemperatureValue=0
RDTSLCErrBitsTH=0
SSCRange=0
Smart5Be0=0
SmartC3Be0=0
SmartC4Be0=0
EnThermalThrottling=1
VaultingZoneThreshold=0
LBAReadTH=2
RemainingLifeTH=50
ThermalTH=25
POHTHA=720
POHTHW=168
RollbackEpoch=0000
IgnoreEraseFailStatus=0
ODS_VALUE=2
ExtendEraseInterval=0
WWN16StrBackup=
EnCISCOWWN=0
EnVARAVUWWN=0)"},
    {"RDT", R"(EnSampling=0
EnFullDieTest=0
TLCFullDieCycle=0001
TLCFullDieLogInterval=0001
TLCFullDieECCTH=49
TLCFullDieBadTH=29
TLCSamplingCycle=0001
TLCSamplingLogInterval=0001
TLCSamplingBlockQuantity=0100
TLCSamplingStartBlock=0000
TLCSamplingEndBlock=0000
TLCSamplingDWellTime=00000000
TLCSamplingECCTH=49
TLCSamplingTestMode=1
SLCFullDieCycle=0001
SLCFullDieLogInterval=0001
SLCFullDieECCTH=24
SLCFullDieBadTH=19
SLCSamplingCycle=0001
SLCSamplingLogInterval=0001
SLCSamplingBlockQuantity=0100
SLCSamplingStartBlock=0000
SLCSamplingEndBlock=0000
SLCSamplingDWellTime=00000000
SLCSamplingECCTH=24
SLCSamplingTestMode=1)"},
    {"Others", R"(PublicKey=0)"},
    {"FWAuth", R"(FWAuthenticationOffset1=01
FWAuthenticationOffset2=02
FWAuthenticationOffset3=03
FWAuthenticationOffset4=04
FWAuthenticationOffset5=05
FWAuthenticationOffset6=06
FWAuthenticationOffset7=07
FWAuthenticationOffset8=08
FWAuthenticationOffset9=09
FWAuthenticationOffset10=0A
FWAuthenticationOffset11=0B
FWAuthenticationOffset12=0C
FWAuthenticationOffset13=0D
FWAuthenticationOffset14=0E
FWAuthenticationOffset15=0F
FWAuthenticationOffset16=10
FWAuthenticationOffset17=11
FWAuthenticationOffset18=12
FWAuthenticationOffset19=13
FWAuthenticationOffset20=14
FWAuthenticationOffset21=15
FWAuthenticationOffset22=16
FWAuthenticationOffset23=17
FWAuthenticationOffset24=18
FWAuthenticationOffset25=19
FWAuthenticationOffset26=1A
FWAuthenticationOffset27=1B
FWAuthenticationOffset28=1C
FWAuthenticationOffset29=1D
FWAuthenticationOffset30=1E
FWAuthenticationOffset31=1F
FWAuthenticationOffset32=20
FWAuthenticationEachRandom=0)"},
    {"QC", R"(CheckIDTable=0
CheckIDTableFilePath=
CheckModelName=1
CheckVendorSpecific=0
CheckSN=1
CheckFWVer=1
CheckCID=0
CheckDramSetting=0
CheckDiskSize=1
CheckFormFactor=0)"},
    {"CopyCmpPattern", R"(0=0-255
1=AA
2=55
3=FF
4=00
Customize1=
Customize2=
Customize3=)"},
};

// The order counts: BuildFlashDatabase numbers the A and B lists by position here, so a new entry
// in the middle shifts all later numbers. Names must be unique, because FindFlash returns the
// first match and each name is also a key in the database section. For the same reason a name must
// not look like a list key such as "A5".
const std::vector<KitFlash> kFlashes = {
    {"B27A_TLC_256Gb_2CE",
     "2C,A4,64,32,AA,04,1,2,1424,576,16384,2208,18336,C3CE6F,57,60,48,26,30,62,E,49,DD,1,B322,E4,"
     "88,75,151,26,81,7,5,6,166,4,C3,6E,D8,185,7,135,71,E0,FD,77,3,5,3,76,70,EB,94,B,D5,66,66,66,"
     "66,66,66,66,66,D76B,3,5,9,1,0,5,22",
     false},
    {"B27B_TLC_512Gb_4CE",
     "2C,C4,E5,32,AA,04,1,4,1424,768,16384,1952,18336,B56EE1,5,10,17,31,6B,51,F,58,F9,E8,64F6,FD,"
     "62,CE,22,124,59,194,5,179,68,D0,F2,C2,3A,169,66,24,20,C5,C1,37,3,0,3,AD,78,2C,FE,6A,48,66,66,"
     "66,66,66,66,66,66,9C51,2,1,F,1,0,4,22",
     false},
    {"B27B_Industrial_512Gb_4CE",
     "2C,C4,E5,32,AA,01,1,2,2024,576,16384,1952,18336,EABB46,30,2,7,18,BC,30,3B,43,EE,B6,48D4,C8,"
     "86,B0,58,52,90,80,57,78,186,D7,76,E9,D6,125,20,118,B8,E0,A1,E6,3,5,3,21,FB,9,64,47,58,66,66,"
     "66,66,66,66,66,66,9E32,0,9,F,1,0,4,20",
     false},
    {"T4_TLC_256Gb_2CE",
     "98,3C,98,B3,76,72,1,2,1016,2304,16384,1952,18336,B4B340,15,44,10,29,89,6,A3,76,5B,DC,B647,18,"
     "A,87,79,107,48,46,28,149,135,1F,A7,AB,84,47,100,79,48,8F,8A,5E,3,5,3,19,AF,10,D6,80,91,66,66,"
     "66,66,66,66,66,66,856E,D,C,5,2,0,5,21",
     false},
    {"T4_TLC_256Gb_2CE_QuadPlane",
     "98,3C,98,B3,76,72,4,2,1424,1152,16384,1952,18336,83A5F8,44,50,53,2,10,13,E3,83,73,B2,16E4,FE,"
     "A8,D6,186,51,114,43,56,111,104,64,D8,98,8E,131,192,56,D2,F1,49,9D,3,5,3,F1,CB,32,BC,47,87,66,"
     "66,66,66,66,66,66,66,2766,A,2,C,1,0,5,22",
     false},
    // 8 KB pages on one plane: the ISP read-back's 63 pages hold only part
    // of an ISP there.
    {"T2_MLC_64Gb_2CE_8KPage",
     "98,DE,94,93,76,51,1,2,2092,256,8192,1280,18336,6F21A4,31,27,14,52,A2,41,C7,55,3E,91,5B2C,A4,"
     "2D,61,77,94,35,118,9,88,70,B6,4C,DA,93,58,31,102,C4,3A,7E,19,3,5,3,5E,C2,8B,71,A0,3D,66,66,"
     "66,66,66,66,66,66,4A17,6,3,9,1,0,5,21",
     false},
    {"S5_TLC_512Gb_4CE",
     "EC,3E,99,B3,7A,72,2,2,1016,1152,16384,1952,18336,11A65,22,31,34,55,BA,71,89,69,27,D0,D4CC,FA,"
     "C7,B0,193,101,62,100,42,31,131,FE,68,96,5E,125,180,151,A6,56,1,C5,2,5,3,46,6F,D5,BE,6A,FD,66,"
     "66,66,66,66,66,66,66,EFEF,8,1,7,2,0,5,21",
     false},
    {"H3_TLC_256Gb_2CE",
     "AD,DE,14,A7,42,4A,1,4,2024,768,16384,2208,18336,5FB045,12,58,63,2,DD,73,BE,79,DE,C9,2E1A,1D,"
     "36,3F,96,39,24,41,131,126,32,C6,8B,5D,C0,16,12,148,1F,5F,1F,54,3,5,3,8C,27,34,1F,30,EA,66,66,"
     "66,66,66,66,66,66,CA71,A,A,E,1,0,4,20",
     false},
    {"L06B_MLC_128Gb_1CE",
     "89,88,24,4B,A9,84,2,4,1424,768,16384,2208,18336,C553B9,42,10,40,28,2B,19,B1,12,B1,A3,39EE,60,"
     "23,A8,154,155,109,162,22,16,177,AB,DC,2,74,86,68,111,36,66,E2,8A,5,5,3,40,8A,6B,3E,D2,3C,66,"
     "66,66,66,66,66,66,66,DB6A,F,D,4,2,0,5,20",
     false},
    {"X9_QLC_1Tb_4CE_Beta",
     "45,4E,98,B3,76,E3,1,4,2024,576,16384,1952,18336,849DC5,41,61,37,55,C1,2,54,66,BE,C1,66EF,37,"
     "F8,82,165,157,35,144,36,35,97,4F,DA,5A,DC,93,147,132,70,79,8E,CA,1,0,3,D4,E4,6,EA,E4,A,66,66,"
     "66,66,66,66,66,66,F1F4,C,1,A,2,0,4,22",
     true},
};

// What each configuration changes of the base.
struct Override {
    // The section is needed beside the key because some keys stand in two sections:
    // IgnoreEraseFailStatus and ExtendEraseInterval are in both [TEST] and [CID].
    const char* section;
    const char* key;
    const char* value;
};

// A configuration's public part, which KitConfigs hands out, together with the changes that stay
// private to this file.
struct ConfigVariant {
    KitConfig config;
    std::vector<Override> overrides;
};

// Each flash name must match a kFlashes entry exactly, or WriteSettingsKit fails when it reaches
// that configuration. The two 256 GB entries change MODELSTRING, DISKSIZE and MANUALCAP together
// so that the three agree: 500118192 sectors of 512 bytes are 256,060,514,304 bytes. Keys not
// named in an entry keep the base value, so PretestOnly still has QC=0.
const std::vector<ConfigVariant> kConfigs = {
    // The whole line: each drive built is checked against its own
    // configuration at the end, its CID feature settings included.
    {{"FullProduction", "B27B_TLC_512Gb_4CE"},
     {{"TEST", "PRETEST", "1"},
      {"TEST", "DOWNLOADISP", "1"},
      {"TEST", "QC", "1"},
      {"QC", "CheckCID", "1"}}},
    {{"PretestOnly", "T4_TLC_256Gb_2CE"},
     {{"TEST", "PRETEST", "1"},
      {"TEST", "DOWNLOADISP", "0"},
      {"TEST", "MODELSTRING", "VX7093 SATA SSD 256GB"},
      {"TEST", "DISKSIZE", "6"},
      {"TEST", "MANUALCAP", "500118192"}}},
    // A 256 GB line of the part the production line uses (the demo rigs'
    // drives carry it), its user area written and read back at the end.
    {{"CopyCompare", "B27B_TLC_512Gb_4CE"},
     {{"TEST", "PRETEST", "1"},
      {"TEST", "DOWNLOADISP", "1"},
      {"TEST", "COPYCOMPARE", "1"},
      {"TEST", "COPYCOMPARETYPE", "0"},
      {"TEST", "COPYCOMPAREPERCENTAGE", "10"},
      {"TEST", "COPYCOMPAREPERCENTAGEMB", "100"},
      {"TEST", "COPYCOMPAREFAILCOUNT", "1"},
      {"TEST", "COPYCOMPARELBACOUNT", "128"},
      {"TEST", "COPYCOMPAREPATTERNORDER", "01234"},
      {"TEST", "MODELSTRING", "VX7093 SATA SSD 256GB"},
      {"TEST", "DISKSIZE", "6"},
      {"TEST", "MANUALCAP", "500118192"}}},
    {{"QCOnly", "B27B_TLC_512Gb_4CE"},
     {{"TEST", "PRETEST", "0"},
      {"TEST", "DOWNLOADISP", "0"},
      {"TEST", "QC", "1"},
      {"QC", "CheckCID", "1"},
      {"QC", "CheckVendorSpecific", "1"}}},
};

// LISTNO under [INITIAL] names the FullProduction configuration of kConfigs. Nothing checks the
// two against each other, so a rename has to be made in both places.
const SectionText kSettingSet[] = {
    {"CONTROLLER", "ICVersion=7093AA"},
    {"FUNCTION", R"(ENABLESORTUSB=0
ENABLELEDFIXTURE=0
ENPROGRAMEFUSE=0
ENDEBUGLOG=1
EnAutoRunTest=0
ENABLEBARCODEWWN=0
ENABLEBARCODE=0
ENABLENETCONNECT=0
AUTOCONNECTNET=0
ENABLENEWPSD=0
ENABLEAVANTWWN=0
ENABLECPGWWN=0
ENABLEVARAVUWWN=0
QCTestOnly=0
OnlyCheckIfMixedFlash=0
OnlyCheckIfB16MixedFlash=0
UseBetaDataBase=0
PHYMODIFY=0
BeQCTool=0)"},
    {"OPTION", R"(TITLEBARSTR=Line 3
Vavira=0
ENABLEMAXWINDOWS=0
ENABLECLEARSMARTTOOL=0
ENABLEAUTOTEST=0
SaveLogFile=1
ClearSmart=0
SkipWWN=0
SkipFillPSID=0
SETTINGBYPASSVOLUMES=0
ShowSetPeakTemp=1
ShowDisableSmartC7Option=0
ShowSmartC7Always0Option=0
IntelL06B=0
ENABLEPATAPASSTHROUGHUDMA=0
ENADATA=0
ENABLE_MP_LOG=1
ShowAdjFailBypass=0
ShowOutputDriveStrength=1
ShowSataSignalAdjustment=1
ShowRun2Plane=0
ShowMoreFlashClock=1
ShowThermalStage=1
EnableBasicThermalThrottle=0
ShowIgnoreEraseFailStatus=0
EnableLoadPSID=0
ShowTranAdjMaxECC=0
ShowNandPECycle=1
ShowTMP102=0
B16=0
B16MixedSkipValue=
ShowBarcodePSIDMSID=0
ShowSmartOption=0
ShowWholeDriveStrongPage=0
ShowThermalThrottlingPolicy=0
ShowEnableShallowErase=0
ShowReadCountSetting=0
ShowSupportSCP=0
ShowGUID=0
B27RDT=1
ShowVARIZIzozavuCustomization=0
ENGINEERMODE=0
ShowFLASHODT=0
EnableABS=0
ShowL06BDirectWrite=0
ShowDarararezATASecurity=0
RerevuvLog=0
OpenScan=0
OpenMP=0
FinishClose=0
AutoScan=0
ForceGenesys4Port=0)"},
    {"SECURITY", "PWDMODE=0\nVEZIZUVMODE=0"},
    {"INITIAL", R"(LISTNO=FullProduction
ISLOADCONFIGAS=0
LOADCONFIGASFILENAMEPATH=
LOADCONFIGASFILENAMETITLE=)"},
    {"FIXUSBPORT", "PortInfo_RootPath=C"},
    {"MES", "ENABLEMES=0"},
    {"SNINDICATOR", "ENSNINDICATOR=0\nENPSIDChange=0"},
};

// The port list's Status and Capacity widths hold, in its font (the
// program's default size), the texts a run writes there: the pass text, the
// longest failure texts with their detail and the ROM code's capacity.
const SectionText kDefaultIni[] = {
    {"TEST", R"(FONTSIZE=16
NUMOFBUTTON=16
ENPROG=0
PROGWIDTH=58
ENSTATUS=1
STATUSWIDTH=560
ENCAP=1
CAPWIDTH=130
ENSN=1
SNWIDTH=140
ENVIDPID=1
VIDPIDWIDTH=80
ENFLASH=1
FLASHIDWIDTH=110
ENBADBLK=1
BADBLOCKWIDTH=110
ENINQ=1
INQWIDTH=90
ENWP=1
WPWIDTH=140)"},
    {"EXTRA", "ENABLEPLCSHOW=0\nCOMPORTIDX=0\nENABLECOMPORT=0"},
    {"MAIN", "PROGRAMEFUSE=0"},
};

// Puts each "key=value" line of one section into file. The views point into the table's own text,
// so nothing is copied until Set is called.
void AddSection(IniFile& file, const SectionText& text) {
    std::string_view rest = text.lines;
    while (!rest.empty()) {
        // On the last line there is no '\n' and end is npos; substr then takes all that is left.
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The npos case needs its own branch: npos + 1 wraps to 0, which would remove nothing and
        // keep the loop on the last line for good.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // The first '=' splits the line, so a value may hold further ones. "0=0-255" gives key "0"
        // and value "0-255", and "PSID=" gives an empty value, which is still set.
        const size_t eq = line.find('=');
        // Without this a line with no '=' would be stored with its whole text as both key and
        // value, because substr(npos + 1) starts again at 0.
        if (eq == std::string_view::npos) continue;
        file.Set(text.section, line.substr(0, eq), line.substr(eq + 1));
    }
}

// N comes from the array's type, so a section added to a table is picked up with no count to
// maintain. It also means a table must be passed as an array; a plain pointer doesn't compile.
template <size_t N>
IniFile Build(const SectionText (&sections)[N]) {
    IniFile file = IniFile::FromText("");
    for (const SectionText& s : sections) AddSection(file, s);
    return file;
}

// Compares the characters, not the pointers, and case matters. The result points into kFlashes,
// which is constant, so it stays valid for the rest of the run.
const KitFlash* FindFlash(std::string_view name) {
    for (const KitFlash& f : kFlashes) {
        if (name == f.name) return &f;
    }
    // Null tells the caller that a configuration names a flash the list doesn't have; it must be
    // tested before use.
    return nullptr;
}

// The database: the A list of production flashes with a gap at A3 and
// entries behind [END] that must never be listed; the B list adds the beta
// flash.
// QC settings files for the QC pages, one per dialect and the QC Tool
// dialog's own "QCSetting.ini". The QC Test dialect checks 8 items (ITEM7
// NCQ, ITEM8 DRAM size; CAPACITY an IDEMA code); the QC Tool dialect 9
// (ITEM7 DRAM size, ITEM8 flash mode, ITEM9 NCQ; CAPACITY a size list index).
struct KitQcFile {
    const char* name;
    // Both elements have to be filled in for each file. A missing one would be left with null
    // pointers, and AddSection can't make a string_view from those.
    SectionText sections[2];
};
// The keys show the dialect: the first two files stop at ITEM8 and have no FLASHMODE, the last two
// have ITEM9 and FLASHMODE. CAPACITY changes its meaning with the dialect, so a value can't be
// copied from one pair to the other.
const KitQcFile kQcFiles[] = {
    // What the drives of the kit's production configuration leave it as.
    {"QCTest_512GB",
     {{"QCCHECK", "ITEM1=1\nITEM2=1\nITEM3=1\nITEM4=1\nITEM5=1\nITEM6=1\nITEM7=1\nITEM8=1"},
      {"QCCONFIG",
       "MODELNAME=VX7093 SATA SSD 512GB\nSN=VX26########\nFWVERSION=V1.2.0A\nBADBLOCK=20\n"
       "SATASPEED=2\nDISKSIZETYPE=0\nCAPACITY=3\nNCQ=1\nDRAMSIZE=2"}}},
    {"QCTest_Sectors",
     {{"QCCHECK", "ITEM1=0\nITEM2=0\nITEM3=0\nITEM4=0\nITEM5=0\nITEM6=1\nITEM7=0\nITEM8=0"},
      {"QCCONFIG",
       "MODELNAME=\nSN=\nFWVERSION=\nBADBLOCK=0\nSATASPEED=0\nDISKSIZETYPE=1\n"
       "CAPACITY=16777216\nNCQ=0\nDRAMSIZE=0"}}},
    {"QCTool_512GB",
     {{"QCCHECK",
       "ITEM1=1\nITEM2=1\nITEM3=0\nITEM4=1\nITEM5=1\nITEM6=1\nITEM7=0\nITEM8=0\nITEM9=1"},
      {"QCCONFIG",
       "MODELNAME=SIM SSD\nSN=####################\nFWVERSION=\nBADBLOCK=100\n"
       "SATASPEED=2\nDISKSIZETYPE=1\nCAPACITY=13\nDRAMSIZE=3\nFLASHMODE=1\nNCQ=1"}}},
    {"QCSetting",
     {{"QCCHECK",
       "ITEM1=0\nITEM2=0\nITEM3=0\nITEM4=0\nITEM5=0\nITEM6=0\nITEM7=0\nITEM8=0\nITEM9=0"},
      {"QCCONFIG",
       "MODELNAME=USB DISK\nSN=AA0123456789999\nFWVERSION=20080112\nBADBLOCK=0\n"
       "SATASPEED=0\nDISKSIZETYPE=0\nCAPACITY=0\nDRAMSIZE=0\nFLASHMODE=0\nNCQ=0"}}},
};

// With the ten flashes above, the production ones get A0 to A2 and A4 to A9, A3 is empty, A10 is
// [END] and A11 the retired name. The B list runs from B0 to B9, the beta flash last, with [END]
// at B10.
IniFile BuildFlashDatabase() {
    IniFile file = IniFile::FromText("; Supported NAND flash of the VX7093 line\r\n");
    const char* section = "VX7093-DataBase";
    // The lists need separate counters, since the gap uses up a number in A only and a beta flash
    // one in B only. T4_TLC_256Gb_2CE is therefore A4 but B3.
    int a = 0, b = 0;
    for (const KitFlash& f : kFlashes) {
        if (!f.beta) {
            // Writes the empty A3 and moves on, so the flash that reached this point becomes A4.
            // The gap appears only when a fourth production flash follows; with just three, [END]
            // would take A3.
            if (a == 3) file.Set(section, "A" + std::to_string(a++), "");
            file.Set(section, "A" + std::to_string(a++), f.name);
        }
        file.Set(section, "B" + std::to_string(b++), f.name);
    }
    // The increment here is what places the next entry behind the end mark, at A11 instead of over
    // [END] at A10.
    file.Set(section, "A" + std::to_string(a++), "[END]");
    file.Set(section, "A" + std::to_string(a), "Retired_Flash_Not_Listed");
    file.Set(section, "B" + std::to_string(b), "[END]");
    // The information lines go in the same section, keyed by flash name, for beta flashes too. The
    // retired name gets none.
    for (const KitFlash& f : kFlashes) file.Set(section, f.name, f.info);
    return file;
}

// Returns 1 or 0 like WriteSettingsKit. The text in failure is touched only when the write fails,
// so a caller must go by the result and not by whether the string is empty.
int Save(const IniFile& file, const std::string& path, std::string* failure) {
    if (file.SaveAs(path)) return 1;
    // The caller may pass null when it wants no message. The error code is read straight after the
    // failed SaveAs, before another call could replace it.
    if (failure) {
        *failure = "Can't write " + path + ", error " + std::to_string(platform::GetLastError());
    }
    return 0;
}

}  // namespace

// Hands out the table itself, beta flash included, not a copy. Its order is the one the B list is
// numbered by.
const std::vector<KitFlash>& KitFlashes() {
    return kFlashes;
}

// Copies only the public part of each variant, in the order of kConfigs, so the overrides stay
// hidden.
const std::vector<KitConfig>& KitConfigs() {
    // Built once, on the first call, and kept, so the returned reference stays valid. That first
    // call has to come after kConfigs is initialized, which holds for any call made from main
    // onwards.
    static const std::vector<KitConfig> configs = [] {
        std::vector<KitConfig> out;
        for (const ConfigVariant& variant : kConfigs) out.push_back(variant.config);
        return out;
    }();
    return configs;
}

// The names are joined by plain concatenation, so folder should come without a trailing slash. An
// empty one would give "/Config" at the file system's root, a case ProgramFolderRefusal turns down
// for the tools. Nothing is rolled back on failure: folders and files written before the failing
// step stay.
int WriteSettingsKit(const std::string& folder, std::string* failure) {
    // The folders come first because the files below are saved into them.
    for (const char* sub : {"/VUV_IR", "/Config", "/FlashDB/7093", "/QC"}) {
        if (!MakeKitFolder(folder + sub, failure)) return 0;
    }
    // The || chain stops at the first failed Save, so failure keeps the message of the file that
    // caused it.
    if (!Save(Build(kSettingSet), folder + "/VUV_IR/Setting.set", failure) ||
        !Save(Build(kDefaultIni), folder + "/default.ini", failure) ||
        !Save(BuildFlashDatabase(), folder + "/FlashDB/7093/Flash.SET", failure)) {
        return 0;
    }
    // Build takes N = 2 here from the sections array inside each entry.
    for (const KitQcFile& qc : kQcFiles) {
        if (!Save(Build(qc.sections), folder + "/QC/" + qc.name + ".ini", failure)) return 0;
    }
    for (const ConfigVariant& variant : kConfigs) {
        // Built anew for each variant; sharing one file would carry the overrides of one
        // configuration into the next.
        IniFile file = Build(kBaseConfig);
        // Has to follow the base, whose values these replace.
        for (const Override& o : variant.overrides) file.Set(o.section, o.key, o.value);
        // Looked up before the save, so a configuration with an unknown flash is never written.
        const KitFlash* flash = FindFlash(variant.config.flashName);
        if (flash == nullptr) {
            if (failure)
                *failure = std::string("No flash ") + variant.config.flashName + " in the kit";
            return 0;
        }
        // Name and information line come from the same entry and fill the two keys the base leaves
        // empty. As they are set last, an override of either key would have no effect. The
        // database gets the same info text, so the two files agree.
        file.Set("TEST", "FLASHNAME", flash->name);
        file.Set("TEST", "FLASHDBINFO", flash->info);
        if (!Save(file, folder + "/Config/" + variant.config.name + ".ini", failure)) return 0;
    }
    return 1;
}

}  // namespace simkit
