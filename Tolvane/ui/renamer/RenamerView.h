#pragma once
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QHBoxLayout;

namespace tolvane {
class RenamerModel;
class UserDefaults;
}
namespace tolvane::app {
class Scheduler;
}
namespace tolvane::app::renamer {
class RenamerEditor;
}
namespace tolvane::look {
class SpineButton;
}

namespace tolvane::ui::renamer {

class CustomWordField;
class JobWells;
class MatrixStepper;
class NamingDateKey;
class PillStrip;
class TrayChip;

// The renamer on the deck: the RENAME key, the CLIENT and PROJECT wells, the
// naming date, the tray of separators and custom words, the three steppers
// and the sentence of pills. While renaming is off the tray, the steppers and
// the strip wash out to grey and ignore the pointer; the key, the wells and
// the date stay live.
class RenamerView : public QWidget {
    Q_OBJECT
public:
    struct Hands {
        RenamerModel& model;
        UserDefaults& defaults;
        app::Scheduler& scheduler;
        std::function<QDateTime()> now;
    };
    // rowOnly: the strip alone.
    RenamerView(Hands hands, bool rowOnly = false, QWidget* parent = nullptr);
    ~RenamerView() override;

    // The loaded source is camera media (no source: true); gates REEL.
    void setSourceIsCard(bool card);
    // The letter the card on the deck will be delivered under, when the deck
    // knows one (empty: the naming's own).
    void setLetterRuns(const QString& letter);
    // No pointer while the knob runs.
    void setRunning(bool running);
    // Redraw from the model.
    void refresh();

    app::renamer::RenamerEditor& editor() const { return *editor_; }
    PillStrip* strip() const { return strip_; }
    look::SpineButton* renameKey() const { return rename_; }
    JobWells* wells() const { return wells_; }
    NamingDateKey* dateKey() const { return dateKey_; }
    MatrixStepper* stepper(int i) const { return steppers_[size_t(i)]; }
    CustomWordField* customField() const { return field_; }
    std::vector<TrayChip*> trayChips() const;
    double saturation() const { return saturation_; }

private:
    void rebuildPending();
    void applySaturation(double s);

    Hands hands_;
    std::unique_ptr<app::renamer::RenamerEditor> editor_;
    PillStrip* strip_ = nullptr;
    look::SpineButton* rename_ = nullptr;
    JobWells* wells_ = nullptr;
    NamingDateKey* dateKey_ = nullptr;
    QWidget* tray_ = nullptr;
    QWidget* stepperGroup_ = nullptr;
    QHBoxLayout* trayLayout_ = nullptr;
    std::vector<TrayChip*> separators_;
    std::vector<TrayChip*> pending_;
    CustomWordField* field_ = nullptr;
    std::vector<MatrixStepper*> steppers_;
    bool sourceIsCard_ = true;
    QString letterRuns_;
    bool shownOn_ = true;
    double saturation_ = 1;
    QVariantAnimation grey_;
    std::shared_ptr<void> modelWatch_;
    QStringList shownPending_;
};

} // namespace tolvane::ui::renamer
