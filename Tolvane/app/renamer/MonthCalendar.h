#pragma once
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <optional>
#include <vector>

// The month calendar the naming date is picked from, without its drawing:
// the month on show, its six weeks of day cells, the weekday letters turned
// so the locale's first weekday comes first, and the picks. The date itself
// lives with the naming model; the calendar writes it through its pick.
namespace tolvane::app::renamer {

class MonthCalendar {
public:
    static constexpr int cells = 42;
    // firstWeekday as the locale counts it (Qt: Monday 1 … Sunday 7).
    MonthCalendar(QDateTime date, Qt::DayOfWeek firstWeekday, QLocale locale = QLocale());

    // The first day of the month on show; it does not follow later changes
    // of the date, only the arrows move it.
    QDate visibleMonth() const { return visibleMonth_; }
    void stepMonth(int by);

    // 42 entries: empty cells before the first day so that the week starts
    // on the first weekday, the month's days, then empty cells.
    std::vector<std::optional<QDate>> days() const;
    static std::vector<std::optional<QDate>> daysOf(QDate month, Qt::DayOfWeek firstWeekday);
    // The locale's narrow standalone weekday letters, first weekday first.
    QStringList weekdayLetters() const;
    static QStringList rotatedLetters(const QStringList& sundayFirst, Qt::DayOfWeek firstWeekday);
    // "May 2026" in the locale's words.
    QString title() const;

    // A day pick writes the first instant of that day; TODAY writes the
    // present instant itself and leaves the month on show where it is.
    static QDateTime pickDay(QDate day);

    bool isSelected(QDate day, const QDateTime& date) const { return date.toLocalTime().date() == day; }

private:
    QDate visibleMonth_;
    Qt::DayOfWeek firstWeekday_;
    QLocale locale_;
};

} // namespace tolvane::app::renamer
