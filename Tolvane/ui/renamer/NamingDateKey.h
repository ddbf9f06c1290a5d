#pragma once
#include "app/renamer/MonthCalendar.h"
#include "ui/DeckPopover.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tolvane {
class RenamerModel;
}
namespace tolvane::look {
class SpineButton;
}


namespace tolvane::ui::renamer {

// The month the naming date is picked from: arrows, the month's title, the
// weekday letters, six weeks of days and TODAY. A pick writes the date, then
// tells the host (which closes the popover).
class GlassCalendar : public QWidget {
    Q_OBJECT
public:
    GlassCalendar(std::function<QDateTime()> date, std::function<void(QDateTime)> setDate,
                  std::function<QDateTime()> now, QLocale locale = QLocale(), QWidget* parent = nullptr);
    const app::renamer::MonthCalendar& calendar() const { return cal_; }
    QSize sizeHint() const override { return {320, 400}; }
    // Where a day's cell, an arrow or TODAY stands (for tests and clicks).
    QRectF dayRect(int cell) const;
    QRectF arrowRect(int direction) const;
    QRectF todayRect() const;

signals:
    void picked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::function<QDateTime()> date_;
    std::function<void(QDateTime)> setDate_;
    std::function<QDateTime()> now_;
    app::renamer::MonthCalendar cal_;
};

// The naming date on a deck key (MM-dd-yyyy); a press opens the calendar
// under it, a second press or a pick closes it.
class NamingDateKey : public QWidget {
    Q_OBJECT
public:
    NamingDateKey(RenamerModel& model, std::function<QDateTime()> now, QWidget* parent = nullptr);
    look::SpineButton* key() const { return key_; }
    bool showDate() const { return popover_ != nullptr; }
    GlassCalendar* calendar() const { return calendar_; }
    void refresh();
    void toggle();

private:
    RenamerModel& model_;
    std::function<QDateTime()> now_;
    look::SpineButton* key_;
    QPointer<DeckPopover> popover_;
    QPointer<GlassCalendar> calendar_;
};

} // namespace tolvane::ui::renamer
