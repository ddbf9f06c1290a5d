#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

class Journal;
class TextSender;

// The deck's report panel apart from its drawing: which papers a run files
// and whether the verdict is texted. It keeps nothing of its own but a
// redraw counter; every choice is a setting read afresh and written at once,
// so the run's start and the papers read exactly what the keys show.
class ReportPanel {
public:
    enum class Cell { pdf, html, picons, sheet, signOff, spacer, text };
    struct Face {
        Cell cell;
        QString title;
        bool lit = false;
        bool blinking = false;
    };

    // haptic may be empty (no haptics on this platform).
    ReportPanel(UserDefaults& defaults, Journal& journal, TextSender& sender, std::function<void()> haptic = {});

    // While the knob runs the seven cells take no press; the recipients
    // field and its recents stay usable.
    void setLocked(bool locked) { locked_ = locked; }
    bool locked() const { return locked_; }
    void setFiling(bool filing) { filing_ = filing; }
    bool filing() const { return filing_; }

    // ---- derived, read at each drawing --------------------------------------
    QString paperMode() const;       // "pdf", "html" or "both"
    bool paperLit(const QString& paper) const;
    bool pdfLit() const;             // from the stored mode unchanged
    QString piconMode() const;       // "small", "large", "off" or another stored word
    std::vector<Face> faces() const; // the seven cells in their order
    // Why TEXT › cannot text from this computer, for the place where it is
    // switched on; none when it can.
    std::optional<QString> textUnavailable() const;

    // ---- presses (ignored while locked) -------------------------------------
    void press(Cell cell);
    void pressPaper(const QString& paper);
    void pressPicons();
    void pressSheet();
    void pressSignOff();
    void pressTextNotify();
    // Return in the recipients field: the test text, only while TEXT is on.
    void returnPressed();

    // ---- recipients and their recents ---------------------------------------
    QString recipientsText() const;
    void setRecipientsText(const QString& text);
    QStringList recents() const;
    void chooseRecent(const QString& entry);
    void forgetRecent(const QString& entry);
    void clearRecents();
    quint8 recentsBump() const { return bump_; }

    static const QString testText;

private:
    bool ensurePdfLit();
    bool ensureReportingOn();
    void recipientTest();
    bool on(const char* key) const;
    QString word(const char* key) const;
    void set(const char* key, const QVariant& value);
    void haptic();

    UserDefaults& d_;
    Journal& journal_;
    TextSender& sender_;
    std::function<void()> haptic_;
    bool locked_ = false;
    bool filing_ = false;
    quint8 bump_ = 0;
};

} // namespace tolvane::app
