#pragma once
// One scan of a scan-to dialog, and the dialog's other handlers, without widgets: the name and
// folder checks, the folder question, naming, saving the settings, the acquisition through the
// imaging control, writing by the file-type table, the member's hand-over and the done flag.
// Members (File, Application, OCR, and the mail, fax and copy dialogs) extend it through the
// protected hooks rather than copying it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/app/CRegSection.h"
#include "panel/app/PanelState.h"
#include "panel/dialogs/COutputNamer.h"
#include "panel/dialogs/ScanFileSystem.h"
#include "panel/dialogs/ScanToConfig.h"
#include "panel/imaging/ImagingControl.h"
#include "platform/process/Process.h"
#include "platform/ui/MessageSink.h"

namespace k470::panel {

enum ScanToId : int {
    IDC_SCANTO_CLOSE = 1000,
    IDC_SCANTO_SCAN = 1008,
    IDC_SCANTO_SCANNER = 1011,
    IDC_SCANTO_MODE = 1018,
    IDC_SCANTO_RESOLUTION = 1019,
    IDC_SCANTO_PAPER = 1020,
    IDC_SCANTO_FILENAME = 1022,
    IDC_SCANTO_FILETYPE = 1023,
    IDC_SCANTO_FOLDER = 1024,
    IDC_SCANTO_BROWSE = 1025,
    IDC_SCANTO_DEFAULT = 1026,
    IDC_SCANTO_APPLY = 1027,
    IDC_SCANTO_LINKPATH = 1028,
    IDC_SCANTO_DELETELINK = 1029,
    IDC_SCANTO_LINK = 1030,
    IDC_SCANTO_USEDATE = 1031,
    IDCANCEL_SCANTO = 2,
};

inline constexpr int kUseDateOnBitmap = 195, kUseDateOffBitmap = 196, kUseDateRegion = 197;

struct ScanToSettings {
    uint32_t scanMode = 0;
    uint32_t imageQuality = 4;  // index in the resolution list
    uint32_t paperSize = 0;
    uint32_t twainUI = 1;
    std::string fileName;
    uint32_t fileType = 0;
    std::string filePath;
    uint32_t useDate = 0;
};

// What the handlers ask of the window.
class IScanToView {
public:
    virtual ~IScanToView() = default;
    virtual void SetDialogEnabled(bool on) = 0;
    virtual void EndDialog(int result) = 0;
    // The model changed (lists, selections, texts): show it.
    virtual void Refresh() = 0;
};

using ProgramStarter =
    std::function<platform::SpawnResult(const std::string& program, const std::vector<std::string>& args)>;

struct ScanFlowContext {
    imaging::ImagingControl& control;
    IScanFileSystem& fs;
    platform::IMessageSink& sink;
    PanelState& panel;
    std::function<DateStamp()> today = LocalToday;
    ProgramStarter start = [](const std::string& p, const std::vector<std::string>& a) {
        return platform::startProgram(p, a);
    };
};

// The folder a fresh section starts with: the user's documents folder.
std::string DefaultFolder();
// A name that would leave the chosen folder ("/", NUL, "." or "..").
bool EscapesFolder(const std::string& name);

class ScanFlow {
public:
    ScanFlow(const ScanToConfig& config, ScanFlowContext context, IScanToView& view);
    virtual ~ScanFlow();
    ScanFlow(const ScanFlow&) = delete;
    ScanFlow& operator=(const ScanFlow&) = delete;

    // Lists, the 1200 dpi rule, and the panel's auto-scan flag of this dialog: consumed, the scan run
    // at once, and the dialog ended (true) only after a completed scan.
    bool OnInitDialog();
    // The two halves of it: the window shows the lists first and runs the auto-scan once it is up.
    void InitLists();
    bool RunAutoScan();
    virtual void OnScan();
    virtual void OnDefault();
    virtual void OnApply();
    void OnClose();
    void OnUseDate();
    void OnSelchangeFileType(uint32_t index);
    void OnChangeFileName(const std::string& text);
    void OnChangeFilePath(const std::string& text);
    // The folder the user chose, or nothing when the chooser was cancelled.
    void OnBrowse(const std::optional<std::string>& chosen);

    const ScanToConfig& Config() const { return config_; }
    ScanToSettings& Settings() { return m_settings; }
    const ScanToSettings& Settings() const { return m_settings; }
    const std::vector<std::string>& ResolutionList() const { return m_resolutions; }
    // The selected resolution entry, -1 when the stored index has no entry.
    int ResolutionSelection() const;
    int UseDateBitmap() const { return m_settings.useDate ? kUseDateOnBitmap : kUseDateOffBitmap; }
    bool ScanDone() const { return m_bScanDone; }
    const std::filesystem::path& LastOutput() const { return m_lastOutput; }

    void LoadSettings();
    virtual void SaveSettings();
    // The acquisition of one page; true when a page is held.
    bool Acquire();

protected:
    virtual void LoadExtra(CRegSection&) {}
    virtual void SaveExtra(CRegSection&) {}
    virtual void DefaultExtra() {}
    // Runs after the name and folder checks, before the folder question; false ends the scan.
    virtual bool CheckBeforeFolder() { return true; }
    // The dated name, claimed (the empty file exists), or nothing after the member's message.
    virtual std::optional<std::filesystem::path> DatedName(const std::string& folder, const FileTypeSpec& type);
    // Writes the held page; false leaves the scan undone and the output removed.
    virtual bool WriteOutput(const std::filesystem::path& out, const FileTypeSpec& type);
    // Hands the written file on; false leaves the scan not done (the dialog is enabled again).
    virtual bool HandOver(const std::filesystem::path&) { return true; }
    // The acquisition's settings in the control, from the lists.
    virtual void SetTwainCaps();

    void Message(PanelString text);
    void Message(const std::string& text);
    platform::MsgAnswer Ask(const std::string& text, platform::MsgIcon icon);
    bool WriteByTable(const std::filesystem::path& out, const FileTypeSpec& type);

    const ScanToConfig& config_;
    ScanFlowContext ctx_;
    IScanToView& view_;
    CRegSection m_reg;
    ScanToSettings m_settings;
    std::vector<std::string> m_resolutions;
    bool m_bScanDone = false;
    std::filesystem::path m_lastOutput;

private:
    void Apply1200Rule();
    void CreateFolder(const std::string& folder);
    void WarnChars(const std::string& text, const char* forbidden, PanelString warning);
    std::optional<std::filesystem::path> UndatedName(const std::string& folder, const FileTypeSpec& type);
};

}  // namespace k470::panel
