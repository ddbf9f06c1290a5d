#pragma once

#include "app/settings/ReportPanel.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QTimer;
class QToolButton;

namespace tolvane::look {
class SpineButton;
}

namespace tolvane::app {
class Scheduler;
}

namespace tolvane::ui {

// The report panel's keys and the TEXT NOTIFY field, drawn from the settings
// each time they change. The deck and the Settings window each hold one; both
// read and write the same keys, so either shows what the other set.
class ReportPanelView : public QWidget {
    Q_OBJECT
public:
    // The deck lays the seven cells and the field in one row; Settings, a
    // narrower window, puts the five paper keys above TEXT and its field.
    enum class Placement { deck, settings };
    ReportPanelView(UserDefaults& defaults, app::Journal& journal, app::TextSender& sender,
                    Placement placement = Placement::deck, QWidget* parent = nullptr);
    ~ReportPanelView() override;

    // While the knob runs the seven keys take no pointer input at all; the
    // field and its recents stay usable.
    void setLocked(bool locked);
    bool locked() const { return model_.locked(); }
    // While the papers are filed the lit paper keys blink, half a second
    // lit and half a second dark, on the deck's timers (Qt's own without).
    void setFiling(bool filing);
    void setScheduler(app::Scheduler* scheduler) { scheduler_ = scheduler; }
    // The blink is in its dark half.
    bool blinkDark() const { return blinkDark_; }
    app::ReportPanel& model() { return model_; }
    // Draws the keys afresh from the settings.
    void refresh();
    QLineEdit* recipientsField() const { return field_; }
    QToolButton* recentsButton() const { return recents_; }
    look::SpineButton* key(app::ReportPanel::Cell cell) const;

private:
    void fillRecents();
    void followBlink(bool blinking);
    void blinkStep();

    app::ReportPanel model_;
    UserDefaults& defaults_;
    std::vector<std::pair<app::ReportPanel::Cell, QWidget*>> cells_;
    QLineEdit* field_ = nullptr;
    QToolButton* recents_ = nullptr;
    std::shared_ptr<void> watch_;
    bool refreshPosted_ = false;
    app::Scheduler* scheduler_ = nullptr;
    std::shared_ptr<void> blinkTick_;
    QTimer* blinkTimer_ = nullptr;
    bool blinkDark_ = false;
    // The words last shown for a computer that cannot text.
    std::optional<QString> textNote_;
};

} // namespace tolvane::ui
