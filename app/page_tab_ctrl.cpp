/*
 * Decides which tabs the window has, builds their pages and refreshes a page when its tab is
 * chosen. The constructor loads the settings and fills flags_, which is indexed by kind;
 * SetPageFlag may adjust it until CreatePages turns the enabled kinds into consecutive slots. From
 * then on pages_ and kinds_ run in parallel, indexed by slot, and a slot number is also the tab
 * index. A tab change arrives through currentChanged at OnTabSelected, which records the slot and
 * has RefreshPage act on its kind.
 */
#include "app/page_tab_ctrl.h"

#include <QWidget>
#include <new>

#include "app/shell_globals.h"
#include "app/test_page_factory.h"
#include "app/test_page_scan.h"
#include "app/update_cid_slot.h"
#include "devio/shared_helpers.h"
#include "pages/assembly_verify_page.h"
#include "pages/clear_smart_page.h"
#include "pages/eight_port_rdt_page.h"
#include "pages/flash_diagnosis_page.h"
#include "pages/id_table_page.h"
#include "pages/lts_info_page.h"
#include "pages/mark_bad_info_page.h"
#include "pages/pe_test_result_page.h"
#include "pages/phy_modify_page.h"
#include "pages/qc_setting_page.h"
#include "pages/qc_test_page.h"
#include "pages/qc_tool_page.h"
#include "pages/self_test_result_page.h"
#include "platform/fs.h"
#include "settings/parameter_page.h"
#include "settings/parameter_page_dlg.h"
#include "state/scan_state.h"
#include "ui/dialog.h"

// SelectPages reads these three, and the constructor calls it, so a mode must be set before the
// host is built to affect its pages.
int32_t g_AssemblyVerifyMode = 0;
int32_t g_QcToolMode = 0;
int32_t g_UpdateCidMode = 0;

namespace {

struct KindInfo {
    int kind;
    const char* tabText;
    const char* className;
};

// In creation order.
constexpr KindInfo kKinds[] = {
    {kPageTest, "Test", "CTestPageDlg"},
    {kPageParameter, "Parameter", "CParameterPage"},
    {kPageIdTable, "ID Table", "CIDTablePage"},
    {kPageFlashDiagnosis, "Flash Diagnosis", "CFlashDiagnosisPage"},
    {kPageMarkBadInfo, "Mark BAD Info", "CMarkBadInfoPage"},
    {kPageSelfTestResult, "Self Test Result", "CSelfTestResultPage"},
    {kPagePhyModify, "Phy Modify", "CPhyModifyPage"},
    {kPageLtsInfo, "LTS Info", "CLTSInfoPage"},
    {kPage8PortRdtResult, "8P RDT Result", "C8PortRDTResultPage"},
    {kPageAssemblyVerify, "Assembly Verification", "CAssemblyVerifyPage"},
    {kPageQcTool, "QC Tool", "CQCToolPage"},
    {kPageClearSmart, "Clear SMART Tool", "CClearSmartPage"},
    {kPageUpdateCid, "Only Update CID/Identify", "CUpdateCIDPage"},
    {kPagePeTestResult, "PE Test Result", "CPETestResultPage"},
    {kPageQcSetting, "QC Setting", "CQCSettingPage"},
    {kPageQcTest, "QC Test", "CQCTestPage"},
};

// Returns nullptr for a number without a page, such as 1 or 9. SetPageFlag relies on this to keep
// bad kinds from indexing flags_.
const KindInfo* FindKind(int kind) {
    for (const KindInfo& k : kKinds) {
        if (k.kind == kind) return &k;
    }
    return nullptr;
}

// The list owns its names as new[] arrays. Each pointer is nulled after its delete, so the
// constructor and the destructor can both call this, whatever the list holds.
void FreeConfigList() {
    for (char*& name : g_ConfigList) {
        delete[] name;
        name = nullptr;
    }
    g_ConfigCount = 0;
}

}  // namespace

// The order of the tabs. Disabled kinds are skipped without leaving a gap, so moving an entry here
// moves its tab and the slot numbers after it.
const int CPageTabCtrl::kCreationOrder[16] = {
    kPageTest,           kPageParameter,      kPageIdTable,   kPageFlashDiagnosis,
    kPageMarkBadInfo,    kPageSelfTestResult, kPagePhyModify, kPageLtsInfo,
    kPage8PortRdtResult, kPageAssemblyVerify, kPageQcTool,    kPageClearSmart,
    kPageUpdateCid,      kPagePeTestResult,   kPageQcSetting, kPageQcTest,
};

CPageTabCtrl::CPageTabCtrl(QWidget* parent) : ui::PageHost(parent) {
    g_pTestPage = nullptr;
    g_pParameterPage = nullptr;
    g_pQCSettingPage = nullptr;
    FreeConfigList();
    g_ClearSmartMode = 0;
    // Zero is kPageTest, so a zeroed array would make each unused slot look like a Test page; 0xFF
    // is no kind's number.
    for (uint8_t& kind : kinds_) kind = kEmptySlot;
    settingFile_ = platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set";
    // The flags must be loaded before SelectPages, which reads them from SettingFlags.
    LoadPageFlags(settingFile_.c_str());
    SelectPages();
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { OnTabSelected(index); });
}

CPageTabCtrl::~CPageTabCtrl() {
    // Removing a page moves the selection: no page is refreshed while they go.
    blockSignals(true);
    refreshObserver_ = nullptr;
    // Pages go before the tab control's own children, newest first, so that
    // no page outlives what it was built on.
    for (int slot = kSlotCount - 1; slot >= 0; --slot) {
        // Unused slots and pages that could not be made hold nullptr, which delete accepts, so no
        // test is needed.
        delete pages_[slot];
        pages_[slot] = nullptr;
    }
    FreeConfigList();
}

// Starts from six standard pages, adds the optional ones, then lets one exclusive mode replace the
// result. With EnRirivMode and PHYMODIFY both set and no exclusive mode, pageCount_ ends at 6 + 1
// + 1 = 8.
void CPageTabCtrl::SelectPages() {
    const SettingFlagsRecord& f = SettingFlags;
    for (int& flag : flags_) flag = 0;
    for (int kind : {kPageTest, kPageParameter, kPageIdTable, kPageSelfTestResult, kPageLtsInfo,
                     kPage8PortRdtResult}) {
        flags_[kind] = 1;
    }
    // Must equal the number of kinds in the loop above; nothing recounts the flags later.
    pageCount_ = 6;
    if (f.EnRirivMode) {
        flags_[kPageQcTest] = 1;
        ++pageCount_;
    }
    if (f.PHYMODIFY) {
        flags_[kPagePhyModify] = 1;
        ++pageCount_;
    }
    // The exclusive modes replace the whole set; the first that holds wins.
    auto only = [this](std::initializer_list<int> kinds) {
        for (int& flag : flags_) flag = 0;
        for (int kind : kinds) flags_[kind] = 1;
        // The count is right only while a list names each kind once.
        pageCount_ = static_cast<int>(kinds.size());
    };
    // With BeQCTool and g_QcToolMode both set, this branch wins: the tabs are Test and QC Setting,
    // pageCount_ is 2, and a QC Test page added above is dropped again.
    if (f.BeQCTool) {
        only({kPageTest, kPageQcSetting});
    } else if (g_AssemblyVerifyMode) {
        only({kPageAssemblyVerify});
    } else if (g_QcToolMode) {
        only({kPageQcTool});
    } else if (f.ENABLECLEARSMARTTOOL) {
        only({kPageClearSmart});
    } else if (g_UpdateCidMode) {
        only({kPageUpdateCid});
    }
}

void CPageTabCtrl::SetPageFlag(int kind, bool on) {
    // FindKind is tested before flags_ is indexed, so an unknown kind never reaches the array. A
    // request that changes nothing also returns here, or setting the same flag twice would count
    // the page twice.
    if (created_ || FindKind(kind) == nullptr || (flags_[kind] != 0) == on) return;
    flags_[kind] = on ? 1 : 0;
    pageCount_ += on ? 1 : -1;
}

const char* CPageTabCtrl::TabText(int kind, bool qcMode) {
    if (kind == kPageTest && qcMode) return "QC";
    const KindInfo* info = FindKind(kind);
    return info ? info->tabText : "";
}

// Makes the page of one kind with this host as parent, or returns nullptr when the allocation
// fails or the kind has no page. Links that a page needs are set between its construction and
// OnInitDialog, because the initialisation may already call them; a new page with links must keep
// that order.
ui::Dialog* CPageTabCtrl::MakePage(int kind) {
    if (kind == kPageTest) return CreateTestPage(this);
    if (kind == kPageParameter) {
        auto* page = new (std::nothrow) CParameterPageDlg(this);
        if (page == nullptr) return nullptr;
        // Set before its initialisation, which selects the configuration:
        // the Test page shows and runs what the Parameter page chose.
        ParameterPageLinks& links = page->Page().Links();
        links.refreshTestPageConfig = [] { RefreshTestPageConfigList(); };
        links.showTestPageSummary = [](const std::string& name) {
            ShowTestPageConfigSummary(name);
        };
        page->OnInitDialog();
        return page;
    }
    if (kind == kPageSelfTestResult) {
        auto* page = new (std::nothrow) CSelfTestResultPage(this);
        if (page == nullptr) return nullptr;
        // The Test page's scan keeps each port's serial; the page names its files by it.
        page->serialOfPort = [](int port) {
            // Ports count from 1 and the table from 0, so port 1 reads entry 0; a port outside 1
            // to kMaxPorts gives an empty string.
            return port >= 1 && port <= kMaxPorts ? std::string(PortDriveSerialTable[port - 1], 20)
                                                  : std::string();
        };
        page->OnInitDialog();
        return page;
    }
    if (kind == kPage8PortRdtResult) {
        auto* page = new (std::nothrow) C8PortRDTResultPage(this);
        if (page != nullptr) page->OnInitDialog();
        return page;
    }
    if (kind == kPageIdTable) {
        auto* page = new (std::nothrow) CIDTablePage(this);
        if (page != nullptr) page->OnInitDialog();
        return page;
    }
    if (kind == kPageLtsInfo) {
        auto* page = new (std::nothrow) CLTSInfoPage(this);
        if (page != nullptr) page->OnInitDialog();
        return page;
    }
    if (kind == kPagePhyModify) {
        auto* page = new (std::nothrow) CPhyModifyPage(this);
        if (page != nullptr) page->OnInitDialog();
        return page;
    }
    if (kind == kPageQcSetting) {
        auto* page = new (std::nothrow) CQCSettingPage(this);
        if (page == nullptr) return nullptr;
        // Set before its initialisation, which selects the configuration.
        page->Links().refreshTestPageConfig = [] { RefreshTestPageConfigList(); };
        page->OnInitDialog();
        return page;
    }
    if (kind == kPageQcTest) {
        auto* page = new (std::nothrow) CQCTestPage(this);
        if (page == nullptr) return nullptr;
        // The window's one scan flag: the page's scan and its checks keep the
        // Test page's scan and Start away from the drives, and the reverse.
        page->Links().beginScan = [] { return BeginPageScan(); };
        page->Links().endScan = [] { EndPageScan(); };
        page->OnInitDialog();
        return page;
    }
    if (kind == kPageQcTool) {
        auto* page = new (std::nothrow) CQCToolPage(this);
        if (page != nullptr) page->OnInitDialog();
        return page;
    }
    if (kind == kPageClearSmart) {
        auto* page = new (std::nothrow) CClearSmartPage(this);
        if (page != nullptr) page->OnInitDialog();
        return page;
    }
    if (kind == kPageAssemblyVerify) {
        auto* page = new (std::nothrow) CAssemblyVerifyPage(this);
        if (page != nullptr) page->OnInitDialog();
        return page;
    }
    if (kind == kPageFlashDiagnosis) {
        auto* page = new (std::nothrow) CFlashDiagnosisPage(this);
        if (page != nullptr) page->OnInitDialog();
        return page;
    }
    if (kind == kPageMarkBadInfo) {
        auto* page = new (std::nothrow) CMarkBadInfoPage(this);
        if (page != nullptr) page->OnInitDialog();
        return page;
    }
    if (kind == kPagePeTestResult) {
        auto* page = new (std::nothrow) CPETestResultPage(this);
        if (page != nullptr) page->OnInitDialog();
        return page;
    }
    if (kind == kPageUpdateCid) return CreateUpdateCidPage(this);
    return nullptr;
}

void CPageTabCtrl::CreatePages() {
    if (created_) return;
    // Set before any page is made, so a page whose initialisation calls back into CreatePages or
    // SetPageFlag changes nothing.
    created_ = true;
    for (uint8_t& kind : kinds_) kind = kEmptySlot;
    const bool qcMode = SettingFlags.BeQCTool != 0;
    int slot = 0;
    for (int kind : kCreationOrder) {
        // A disabled kind uses up no slot, which keeps slot and tab index equal. With the six
        // standard pages, Test, Parameter and ID Table take slots 0 to 2, and Self Test Result
        // takes 3 although two kinds stand between it and ID Table.
        if (!flags_[kind] || slot >= kSlotCount) continue;
        ui::Dialog* page = MakePage(kind);
        // Stored only after MakePage returns: while a page initialises, PageOfKind finds the pages
        // made earlier but not the page itself.
        pages_[slot] = page;
        kinds_[slot] = static_cast<uint8_t>(kind);
        // The tab stays when its page could not be made; an empty widget holds its place.
        blockSignals(true);
        if (page != nullptr) {
            addPage(page, TabText(kind, qcMode));
        } else {
            addTab(new QWidget(this), TabText(kind, qcMode));
        }
        blockSignals(false);
        ++slot;
    }
    // Slot 0 is recorded and shown with signals blocked, so the first page gets no refresh and the
    // observer is not called for it.
    currentSlot_ = 0;
    blockSignals(true);
    setCurrentIndex(0);
    blockSignals(false);
}

uint8_t CPageTabCtrl::KindOfSlot(int slot) const {
    return slot >= 0 && slot < kSlotCount ? kinds_[slot] : kEmptySlot;
}

ui::Dialog* CPageTabCtrl::PageOfSlot(int slot) const {
    return slot >= 0 && slot < kSlotCount ? pages_[slot] : nullptr;
}

// Gives nullptr both for a kind without a tab and for one whose page could not be made; only
// KindOfSlot tells the two apart.
ui::Dialog* CPageTabCtrl::PageOfKind(int kind) const {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (kinds_[slot] == kind) return pages_[slot];
    }
    return nullptr;
}

void CPageTabCtrl::OnTabSelected(int index) {
    // Qt reports -1 when no tab is current, and that must not become a slot.
    if (index < 0 || index == currentSlot_) return;
    // Recorded before setCurrentIndex, whose currentChanged signal calls this method again. The
    // inner call then finds index equal to currentSlot_ and returns, so a switch made from code
    // refreshes the page once, just as a click does.
    currentSlot_ = index;
    if (currentIndex() != index) setCurrentIndex(index);
    RefreshPage(index);
}

void CPageTabCtrl::RefreshPage(int slot) {
    const int kind = KindOfSlot(slot);
    ui::Dialog* page = PageOfSlot(slot);
    // A placeholder tab has no page, so it is neither refreshed nor reported to the observer.
    if (page == nullptr) return;
    switch (kind) {
        case kPageTest:
            RefreshTestPage(page);
            break;
        case kPageParameter:
            // pages_ holds plain ui::Dialog pointers; the cast reaches the page's own methods and
            // skips the refresh if the type does not match the kind.
            if (auto* parameter = dynamic_cast<CParameterPageDlg*>(page)) {
                parameter->Page().ReloadSelectedConfig();
            }
            break;
        case kPageIdTable:
            if (auto* idTable = dynamic_cast<CIDTablePage*>(page)) idTable->FillDiskCombo();
            break;
        case kPageSelfTestResult:
            if (auto* selfTest = dynamic_cast<CSelfTestResultPage*>(page)) {
                // The port list is refilled first, so that the selection handler works from the
                // new list.
                selfTest->FillPortCombo();
                selfTest->OnSelchangePort();
            }
            break;
        case kPageAssemblyVerify:
            if (auto* assembly = dynamic_cast<CAssemblyVerifyPage*>(page)) {
                assembly->ListVerificationFiles();
            }
            break;
        default:
            // Other kinds have nothing to refresh.
            break;
    }
    // Runs after the refresh, and also for kinds that had nothing to refresh.
    if (refreshObserver_) refreshObserver_(kind);
}
