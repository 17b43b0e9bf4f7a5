// "View CID" (`CViewCidDlg`): the engineers' debug dialog on one port of the
// Test page, opened by its Debug button once the password has been given.
// The frame: the port opened for each tool and closed after it, the fields
// kept in "\VUV_IR\Arg.set", command files (*.CMD), the hex view of what a
// tool read, the buffer-size choice, the extended window and the docked
// "Duplicate Data" view. The tools: flash pages, blocks, memory, registers
// and typed command blocks (view_cid_flash.cpp); the firmware buttons are
// slots their handlers fill.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devio/port_claim.h"
#include "devio/vendor.h"
#include "tools/flash_access.h"
#include "tools/flash_compare.h"
#include "tools/fw_mode_switch.h"
#include "tools/lba_test.h"
#include "ui/dialog.h"

namespace controls {
class CHexEdit;
}
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

// The modeless view beside the debug dialog that keeps a copy of the hex
// view's bytes to compare against.
class CDuplicateDataDlg : public ui::Dialog {
  public:
    enum : int { IDC_HEX = 1000 };
    explicit CDuplicateDataDlg(QWidget* parent = nullptr);
    ~CDuplicateDataDlg() override;
    // A copy of length bytes, the caret at row x 16.
    void ShowData(const uint8_t* buffer, int length, int row);
    void CancelDialog();
    controls::CHexEdit* HexView() const { return hex_; }

  private:
    controls::CHexEdit* hex_ = nullptr;
};

class CViewCidDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_PORT_EDIT = 1001,
        IDC_HEX_VIEW = 1002,
        IDC_EXTEND = 1003,       // ">>" / "<<"
        IDC_BUFFER_SIZE = 1004,  // "1K".."32K"
        IDC_OFFSET = 1005,       // the caret row after a read (decimal)
        IDC_OFFSET2 = 1006,      // hidden: the duplicate view's row (hex)
        IDC_DUPLICATE = 1007,    // "<<": the "Duplicate Data" view
        IDC_PROGRESS = 1008,
        IDC_TREE = 1009,
        IDC_SAVE_CMD = 1010,
        IDC_LOAD_CMD = 1011,
        IDC_SOFT_MODE = 1012,
        IDC_STEP_SZ = 1013,
        IDC_RESULT_TEXT = 1014,  // "Write : %d" / "Read : %d"
        IDC_BUFFER_1K = 1020,    // hidden buttons "1K".."16K": 1020..1024
        // The flash-address edits [ARGFlashRW] ARG0..ARG9.
        IDC_FLASH_ARG0 = 1100,
        IDC_BLOCK = 1100,
        IDC_PAGE = 1101,
        IDC_CHUNK = 1102,
        IDC_RETRY = 1103,
        IDC_INTLV = 1104,
        IDC_GP = 1105,
        IDC_BLOCK_HIGH = 1106,  // hidden: the bulk page write's high block byte
        IDC_OPTION = 1109,
        // The command-byte edits [ARG] ARG0..ARG15.
        IDC_CMD_ARG0 = 1200,
        // Other edits.
        IDC_FILL = 1300,
        IDC_LBA = 1301,
        IDC_COUNT = 1302,
        IDC_START_PAGE = 1303,
        IDC_END_PAGE = 1304,
        IDC_CALC_ADDR = 1305,    // hidden
        IDC_CALC_RESULT = 1306,  // hidden
        IDC_DRAM_ADDR = 1307,
        IDC_START_BLOCK = 1310,  // copy-and-compare settings
        IDC_END_BLOCK = 1311,
        IDC_CC_START_PAGE = 1312,
        IDC_CC_END_PAGE = 1313,
        IDC_TEST_LOOP = 1314,
        // Check boxes.
        IDC_DIE_BASE = 1400,
        IDC_TLC = 1401,
        IDC_CHECK2 = 1402,  // hidden
        IDC_CMP_TLC = 1403,
        // The flash, memory and command-block tools.
        IDC_READ_FLASH = 1500,
        IDC_ERASE_FLASH = 1501,
        IDC_WRITE_FLASH = 1502,
        IDC_WRITE_MEM = 1503,
        IDC_READ_SFR = 1504,
        IDC_WRITE_WPRO = 1505,
        IDC_PAGE_TRANS = 1506,
        IDC_TRANS_LBA = 1507,
        IDC_SCSI_READ = 1508,
        IDC_SCSI_WRITE = 1509,
        IDC_L_WRITE = 1510,
        IDC_L_READ = 1511,
        IDC_READ_PAR = 1512,
        IDC_ERASE_INFO = 1513,
        IDC_ERASE_ALL = 1514,
        IDC_SET = 1515,
        IDC_FILL_DATA = 1516,
        IDC_OPEN_FILE = 1517,
        IDC_SAVE_FILE = 1518,
        IDC_CHECKSUM = 1519,
        IDC_CALCULATE = 1520,  // hidden
        IDC_WRITE_BLOCK = 1521,
        IDC_FORMAT_NTFS = 1522,  // hidden
        IDC_PRETEST = 1523,
        IDC_BLOCK_DOWN = 1530,  // "<" / ">" pairs: Block, Page, Chunk, Retry, G.P
        IDC_BLOCK_UP = 1531,
        IDC_PAGE_DOWN = 1532,
        IDC_PAGE_UP = 1533,
        IDC_CHUNK_DOWN = 1534,
        IDC_CHUNK_UP = 1535,
        IDC_RETRY_DOWN = 1536,
        IDC_RETRY_UP = 1537,
        IDC_GP_DOWN = 1538,
        IDC_GP_UP = 1539,
        IDC_CHUNK_ECC = 1540,
        IDC_CHANGE_SMART = 1541,
        // The firmware buttons.
        IDC_JUMP_ROMCODE = 1600,
        IDC_RESET_CPU = 1601,
        IDC_DL_SHIM = 1602,
        IDC_DL_MPISP = 1603,
        IDC_DL_AE_MPISP = 1604,
        IDC_DOWNLOAD_ISP = 1605,
        IDC_DL_DRAMSET = 1606,
        IDC_DL_PRETEST = 1607,
        IDC_DUMP_ISP = 1608,
    };

    // The window's two sizes.
    static constexpr int kNormalWidth = 900, kExtendedWidth = 1420, kHeight = 700;
    // The buffer sectors of the buffer-size choices 1K..32K.
    static constexpr int kBufferSectors[6] = {2, 4, 8, 16, 32, 64};
    // The flash-access arguments and the command-block bytes Arg.set keeps.
    static constexpr int kFlashArgs = 10, kCmdArgs = 16;

    explicit CViewCidDlg(QWidget* parent = nullptr);
    ~CViewCidDlg() override;

    int DoModal();
    bool OnInitDialog();
    // The first paint's work: the stored fields, the window size, the buffer
    // choice. Runs once; tests call it to have it without a paint.
    void FirstPaint();
    // "Read Flash ID": the dialog stays open.
    bool OnOK() override;

    // Opens the chosen port's drive (or the first one that answers when
    // none is chosen); 1, or 0 after its message.
    int OpenPortDevice();
    int ClosePortDevice();

    // The flash-address edits as hex, their texts kept in Arg.set; nullopt
    // after a message naming the field that is empty, not hex or too large.
    std::optional<flashaccess::FlashFields> GetFlashRWArgs();
    // The sixteen command-byte edits as a block; nullopt after a message.
    std::optional<VendorCmdBlock> GetCommandBlockArgs();

    // ">>": toggles the extended window.
    void OnButtonExtend();
    bool Extended() const { return extended_; }
    void OnSelchangeBufferSize();
    void OnBufferButton(int index);
    int BufferSectors() const { return bufferSectors_; }
    void OnButtonSaveCmd();
    void OnButtonLoadCmd();
    void OnButtonDuplicateData();
    CDuplicateDataDlg* DuplicateView() const { return duplicate_; }

    // The tools (view_cid_flash.cpp).
    void OnButtonReadFlash();
    void OnButtonEraseFlash();
    void OnButtonWriteFlash();
    void OnButtonWriteMem();
    void OnButtonReadSFR();
    void OnButtonWriteWPRO();
    void OnButtonPageTrans();
    void OnButtonTransLBA();
    void OnButtonSCSIRead();
    void OnButtonSCSIWrite();
    void OnButtonLWrite();
    void OnButtonLRead();
    void ReadInfoBlock();
    void EraseInfoBlock();
    void EraseAllBlocks();
    void WriteBlockFromFile();
    void OnButtonSet();
    void OnButtonFillData();
    void OnButtonOpenFile();
    void OnButtonSaveFile();
    void OnButtonCheckSum();
    void OnButtonCalculateAddr();
    void OnButtonFormatNTFS();
    void OnStepBlock(int direction);
    void OnStepPage(int direction);
    void OnStepChunk(int direction);
    void OnStepRetry(int direction);
    void OnStepGlobalPage(int direction);
    // Fills every page 0..N of the blocks from "Block" (its high byte from
    // the hidden field) on for the decimal "Offset" blocks with 0xFF; no
    // control calls it.
    void WriteBulkPages();

    // The firmware buttons (view_cid_firmware.cpp): each opens the port
    // through OpenPortDevice, runs its operation of fw_mode_switch.h or
    // signed_download.h and closes the port again.
    void OnButtonJumpRomcode();
    void OnButtonResetCPU();
    void OnButtonDLShim();
    void OnButtonDLMPISP();
    void OnButtonDLAEMPISP();
    void OnButtonDownloadISP();
    void OnButtonDLDramSet();
    void OnButtonDLPretest();
    void OnButtonDumpISP();
    // The configuration the firmware buttons build "\CSS\" and the pretest's
    // key record from (the Test page's chosen one). Empty: the set already in
    // "\CSS\" is used as it is and the key record stays zeroed.
    std::string configName;
    // The last firmware button's outcome, as its last box said it.
    const fwtools::FwToolResult& LastFirmwareResult() const { return lastFirmware_; }

    int PortIndex() const { return portIndex_; }
    DriveHandle Handle() const { return handle_; }
    TransportMode Transport() const { return transportMode_; }
    const uint8_t* FlashIdBuffer() const { return flashId_; }
    controls::CHexEdit* HexView() const { return hex_; }
    // Shows length bytes in the hex view with the caret at row x 16.
    void ShowInHexView(const uint8_t* bytes, int length, int row = 0);
    // The hex view's bytes.
    std::vector<uint8_t> HexViewData() const;
    const std::string& ArgFile() const { return argFile_; }

    // ---- Tests and compares (view_cid_tests.cpp) ----
    enum : int {
        IDC_LOAD_STEPS = 1700,  // "Load File"
        IDC_NEXT_STEP = 1701,
        IDC_PATTERN = 1702,
        IDC_COPY_CMP = 1703,
        IDC_SAVE_INFO = 1704,
        IDC_CMP_2BAD = 1705,
        IDC_DMUS_CMP = 1706,
        IDC_SHA_TEST = 1707,
        IDC_CANCEL_WORK = 1708,  // stops the long work running
        IDC_LBA_GROUP = 1709,    // the LBA test's group box
        IDC_TEST_STATUS = 1710,  // where the copy-and-compare stands
    };
    void OnButtonLoadFile();
    void OnButtonNextStep();
    void OnButtonPattern();
    void OnButtonCopyCompare();
    void OnButtonSaveInfoFile();
    void OnButtonCmp2BadFiles();
    void OnButtonDmusCmp();
    void OnButtonCmpTlc();
    // "TLC" checked: "Write Block" takes the TLC block write.
    void WriteTlcBlock();
    void OnButtonShaTest();
    void OnButtonCancelWork();
    const std::vector<lbatest::LbaStep>& Steps() const { return steps_; }
    uint32_t CurrentStep() const { return currentStep_; }
    bool Busy() const { return busy_; }
    const flashcmp::CopyCompareResult& LastCopyCompare() const { return lastCopyCompare_; }
    // The pause before each copy-and-compare pass (1 s at the bench).
    uint32_t copyComparePauseMs = 1000;
    // Called on this thread at each progress step of long work.
    std::function<void(int percent)> onWorkProgress;

    // ---- Dumps, the SMART change and the chunk ECC dump (view_cid_dumps.cpp) ----
    enum : int {
        IDC_DPS = 1750,
        IDC_DBS = 1751,
        IDC_DDS = 1752,
        IDC_DUMP_FULL_DISK = 1753,
        IDC_D_FAIL_ECC = 1754,
        IDC_ERASE_CNT = 1755,
        IDC_SAVE_EC = 1756,
        IDC_SV_PG_TO_F = 1757,
        IDC_DUMP_DRAM = 1758,
        IDC_WRITE_RAM = 1759,
        IDC_DUMP_CANCEL = 1760,  // stops a long dump between two reads
        IDC_DUMP_RESULT = 1761,  // what the last dump found
    };
    void OnButtonChunkECC();
    void OnButtonChangeSmartData();
    void OnButtonDPS();
    void OnButtonDBS();
    void OnButtonDDS();
    void OnButtonDumpFullDisk();
    void OnButtonDFailECC();
    void OnButtonEraseCnt();
    void OnButtonSaveEC();
    void OnButtonSvPgToF();
    void OnButtonDumpDRAM();
    void OnButtonWriteRAM();
    void OnButtonDumpCancel();
    // The spare records of the dump kind (0 DPS, 1 DBS, 2 DDS) into the hex view.
    void DumpDPS();
    void DumpDBS();
    void DumpDDS();
    void DumpFailECCPages();
    bool DumpRunning() const { return busy_; }
    // Test hook: called on the worker before each read of a long dump.
    std::function<void(uint32_t step)> onDumpStep;
    // Refuses to close while a dump uses the port.
    bool OnCancel() override;

  protected:
    void moveEvent(QMoveEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    void BuildLayout();
    QLineEdit* AddEdit(int id, int maxLength = 0);
    QPushButton* AddButton(int id, const char* caption, void (CViewCidDlg::*handler)());
    // A port the last scan found a drive on (answering it or not); one whose
    // drive answered the scan; one whose drive answers the inquiry now.
    static bool PortFound(int port);
    static bool PortHasDrive(int port);
    // Asked through the dialog's drive, which takes the port's drive for the
    // tool first (false while other work holds it).
    bool DriveAnswersNow(int port);
    void WriteArg(const char* section, const char* key, const QString& text) const;
    QString ReadArg(const char* section, const char* key, const char* fallback) const;
    std::string EditText(int id) const;
    void SetEditText(int id, const QString& text);
    // The "Offset" row.
    int OffsetRow() const;
    // Reads the flash ID into flashId_ on the open port.
    bool ReadFlashIdOpen();
    // Sends block with its data phase on the open port.
    bool Send(const VendorCmdBlock& block, void* bytes, uint32_t length, uint32_t timeout,
              int direction);
    void ReadFlashPage(const flashaccess::FlashFields& fields);
    void WriteSectorCountArgs(uint32_t sectors);
    std::optional<uint32_t> DecimalField(int id, const char* name);
    void TransferSectors(bool write);
    void DockDuplicateView();
    // What the firmware operations get from this dialog.
    fwtools::FwToolContext FirmwareContext();
    void RunFirmware(fwtools::FwToolResult (*operation)(const fwtools::FwToolContext&));

    // Tests and compares.
    void BuildTestsPanel(class QVBoxLayout* column);
    // Runs work off the window's thread with every button but cancelId
    // disabled and the progress bar reset; Cancel sets cancelWork_.
    void RunLongWork(int cancelId, const std::function<void()>& work);
    void WorkProgress(int percent, const QString& text = {});
    // "Cmp TLC" (write false) and the TLC "Write Block" (view_cid_tlc.cpp).
    void RunTlcBlock(bool write);
    void ShowStepState();
    std::vector<lbatest::LbaStep> steps_;
    uint32_t currentStep_ = 1;
    bool stepsLoaded_ = false;
    bool busy_ = false;
    std::atomic<bool> cancelWork_{false};
    flashcmp::CopyCompareResult lastCopyCompare_;

    std::string argFile_;
    fwtools::FwToolResult lastFirmware_;
    int portIndex_ = 0;
    int openedPort_ = 0;  // the port handle_ belongs to
    // The tool's drive, held from OpenPortDevice to ClosePortDevice; handle_
    // is its handle while it is open.
    PortDrive drive_{"the debug dialog"};
    DriveHandle handle_ = INVALID_HANDLE_VALUE;
    TransportMode transportMode_ = kTransportScsi;
    int lastOpen_ = 0;
    uint8_t flashId_[1024] = {};
    int bufferSectors_ = 2;
    bool extended_ = false;
    bool painted_ = false;
    int check2_ = 16;
    controls::CHexEdit* hex_ = nullptr;
    QLineEdit* portEdit_ = nullptr;
    QComboBox* bufferSize_ = nullptr;
    QPushButton* extend_ = nullptr;
    QWidget* extendedPanel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    CDuplicateDataDlg* duplicate_ = nullptr;

    // Dumps (view_cid_dumps.cpp).
    void AddDumpControls(QBoxLayout* column);
    void RunDump(int kind);
    void SetDumpProgress(int percent);
    int dumpKind_ = 0;
    // The DRAM reference: what the last dump read, the address it read it
    // from, and the port and drive it came from.
    std::vector<uint8_t> dramReference_;
    uint32_t dramAddress_ = 0;
    int dramPort_ = 0;
    uint8_t dramDrive_ = 0;
    bool dramDumped_ = false;
};
