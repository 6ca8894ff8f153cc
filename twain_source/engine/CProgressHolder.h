#pragma once
// The owner of the scan progress dialog and the interface the engine uses to show, update and hide
// it. The dialog's window is an IScanProgressView: the Qt dialog in windowed hosts, a recording view
// in headless hosts and tests. The decisions (forms, labels, cancel) are made here, not in the view.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace k470::ds {

struct EngineState;
class IScanHost;
class CProgressHolder;

inline constexpr int IDC_PROGRESS_BAR = 10001;
inline constexpr int IDC_PROGRESS_CANCEL = 10003;
inline constexpr int IDC_WARMUP_TEXT = 1042;
inline constexpr int IDC_TASK_TEXT = 1043;
inline constexpr int IDC_DEST_TEXT = 1044;
inline constexpr int IDC_HOST_TEXT = 1045;

// The texts of a newly created dialog window.
struct ProgressLabels {
    std::string task;         // "Scan Job: 1/1" or "Scan Job:" with counter/tasks
    std::string destination;  // "Scan to:  "
    std::string host;         // the host application's product name
    std::string warmUp;       // "Warm up. Please wait......"
    std::string cancel;       // "Cancel"
};

class IScanProgressView {
public:
    virtual ~IScanProgressView() = default;
    virtual bool exists() const = 0;
    // Creates the window (hidden labels, bar and warm-up text), centred 400 x 160 on the screen.
    virtual void create(const ProgressLabels& labels, CProgressHolder* owner) = 0;
    virtual void destroy() = 0;
    virtual void showWindow() = 0;
    virtual void setVisible(int controlId, bool visible) = 0;
    virtual void setEnabled(int controlId, bool enabled) = 0;
    virtual void setBarPosition(int percent) = 0;  // range 0 to 100
    virtual void pumpMessages() = 0;
};

class CProgressHolder {
public:
    CProgressHolder(EngineState& engine, IScanHost& host, std::unique_ptr<IScanProgressView> view);
    virtual ~CProgressHolder();
    CProgressHolder(const CProgressHolder&) = delete;
    CProgressHolder& operator=(const CProgressHolder&) = delete;

    // Shows the warming-up form (flag set) or the progress form.
    void Show(int warmingUp);
    void Hide();
    void SetPercent(uint8_t percent) { percent_ = percent > 100 ? 100 : percent; }
    uint8_t GetPercent() const { return percent_; }
    void Redraw();

    // The start's steps on the dialog: Cancel hidden and disabled while the driver starts, then the
    // progress form with the job texts (hidden for a preview) and Cancel usable.
    void HideCancel();
    void ShowProgressForm(bool preview);
    bool IsShown() const { return view_ && view_->exists(); }
    bool IsWarmingUp() const { return warmingUp_; }

    // The Cancel button: takes effect only while lines are read or the lamp warms up.
    // True when the press counts (lines are being read, or the lamp warms up).
    bool OnCancel();

    IScanProgressView* View() { return view_.get(); }

private:
    ProgressLabels labels() const;

    EngineState& engine_;
    IScanHost& host_;
    std::unique_ptr<IScanProgressView> view_;
    uint8_t percent_ = 0;
    bool warmingUp_ = false;
};

// A view without a window: records what the dialog was asked to do. onPump runs at every message
// pump, so a test or a headless host can press Cancel at a chosen moment.
class RecordingProgressView final : public IScanProgressView {
public:
    struct State {
        bool exists = false;
        bool shown = false;
        bool warmUpVisible = false;
        bool barVisible = false;
        bool labelsVisible = false;
        bool cancelVisible = false;
        bool cancelEnabled = false;
        int barPosition = 0;
    };
    bool exists() const override { return state_.exists; }
    void create(const ProgressLabels& labels, CProgressHolder* owner) override;
    void destroy() override;
    void showWindow() override;
    void setVisible(int controlId, bool visible) override;
    void setEnabled(int controlId, bool enabled) override;
    void setBarPosition(int percent) override;
    void pumpMessages() override;

    // Presses Cancel as the real button would.
    void pressCancel();

    const State& state() const { return state_; }
    const ProgressLabels& labels() const { return labels_; }
    // Every call in order, e.g. "create", "show", "bar 50", "visible 1042 1", "destroy".
    std::vector<std::string> events;
    std::function<void(RecordingProgressView&)> onPump;
    int creates = 0;
    int warmUpShows = 0;  // times the warm-up text was made visible

private:
    State state_;
    ProgressLabels labels_;
    CProgressHolder* owner_ = nullptr;
};

}  // namespace k470::ds
