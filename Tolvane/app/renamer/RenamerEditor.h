#pragma once
#include "app/base/Ports.h"
#include "app/renamer/PillDrag.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace tolvane {
class RenamerModel;
}

namespace tolvane::app::renamer {

// The renamer's interaction state and its operations, without a widget: the
// drag in the strip, the gap a drop would land in, the words typed into the
// tray, the steppers' steps. Every change of the naming itself is one call on
// the naming model, which saves it; what is held here is lost with the view.
// Main thread only.
class RenamerEditor : public QObject {
    Q_OBJECT
public:
    enum class Haptic { alignment, levelChange };
    RenamerEditor(RenamerModel& model, Scheduler& scheduler, std::function<void(Haptic)> haptic = {},
                  QObject* parent = nullptr);
    ~RenamerEditor() override;

    RenamerModel& model() const { return model_; }

    // ---- the strip's state --------------------------------------------------
    const PillFrames& pillFrames() const { return pillFrames_; }
    // Replaced whole each time the strip lays its pills out.
    void setPillFrames(PillFrames frames);
    std::optional<int> dropGap() const { return dropGap_; }
    std::optional<QUuid> draggingID() const { return draggingID_; }
    QPointF dragTranslation() const { return dragTranslation_; }
    bool dragWillRemove() const { return dragWillRemove_; }
    double stripWidth() const { return stripWidth_; }
    void setStripWidth(double width);
    // More pills than fit: the strip fades the clipped edge.
    bool clippedLeading() const;
    bool clippedTrailing() const;

    // The gap rule over the current sentence and frames.
    int gapFor(double x) const;
    std::optional<double> markerX() const { return gapMarkerX(dropGap_, scheme(), pillFrames_); }

    // ---- a drag from the tray (or from elsewhere) over the strip ------------
    void dragEntered(double x);
    void dragMoved(double x);
    void dragLeft();
    // The drop at x: the gap is worked out afresh and cleared; the text is
    // applied on the next turn of the main queue, against the sentence then.
    void dropped(const QString& text, double x);
    // The drop action: "SEP:…" inserts a separator, "CUSTOM:…" a custom word
    // (and takes it out of the tray), a pill's id moves that pill; before the
    // pill at gap, or at the end.
    void perform(const QString& text, int gap);

    // ---- a pill dragged inside the strip --------------------------------------
    void pillDragChanged(const QUuid& id, QPointF translation, QPointF location);
    enum class DragEnd { removed, settled };
    // The pill is removed when it went far enough up or down or was thrown
    // upwards; otherwise it settles into the gap it was over.
    DragEnd pillDragEnded(const QUuid& id, QPointF translation, QPointF location, QPointF predictedEnd);
    // The velocity the last settle spring started with.
    double lastReleaseVelocity() const { return lastVelocity_; }

    // ---- clicks ---------------------------------------------------------------
    // A token pill steps or switches; a custom word does nothing; a separator
    // in the strip is removed.
    void clickPill(const QUuid& id);
    void clickTraySeparator(const QString& text);
    void toggleRename();

    // ---- the tray's custom words ------------------------------------------------
    QString customDraft() const { return customDraft_; }
    void setCustomDraft(const QString& text);
    // The plus glyph is lit while the draft holds a visible character.
    bool draftCommittable() const;
    // The trimmed draft joins the tray; false (and nothing changes) when empty.
    bool commitCustomDraft();
    const QStringList& pendingCustoms() const { return pendingCustoms_; }
    void discardPending(int index);

    // ---- steppers -------------------------------------------------------------------
    void stepStart(int by);
    void stepPad(int by);
    void stepLetter(int by);
    QString startText() const;
    QString padText() const;
    // "REEL A"; with `runs` another letter (the one GO will move the card on
    // to, since the project on the drives already wears this one), "A → C":
    // the stepper keeps showing what it sets, and says what the card becomes,
    // within the stepper's width.
    QString letterText(const QString& runs = QString()) const;

    // The naming date as its key shows it: MM-dd-yyyy in the local zone,
    // whatever format the names use.
    static QString dateKeyText(const QDateTime& date);

    // The new letter for a step of k from letter: A…Z, stopping at both ends.
    static QString steppedLetter(const QString& letter, int k);
    static QString startNumberText(qint64 start, qint64 pad);

signals:
    // Anything the strip or the tray draws changed.
    void changed();

private:
    const std::vector<SchemeItem>& scheme() const;
    void setGap(std::optional<int> gap);
    void later(int ms, std::function<void()> work);
    void haptic(Haptic h);

    RenamerModel& model_;
    Scheduler& scheduler_;
    std::function<void(Haptic)> haptic_;
    PillFrames pillFrames_;
    std::optional<int> dropGap_;
    std::optional<QUuid> draggingID_;
    QPointF dragTranslation_;
    bool dragWillRemove_ = false;
    double stripWidth_ = 0;
    QString customDraft_;
    QStringList pendingCustoms_;
    double lastVelocity_ = 0;
    struct Pending {
        std::shared_ptr<bool> done;
        Scheduler::Token token;
    };
    std::vector<Pending> pending_;
};

} // namespace tolvane::app::renamer
