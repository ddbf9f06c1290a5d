/*
 * Works out what a month view shows: a grid of optional dates, the weekday letters above it and a
 * title. One visible month and one first weekday feed both grid and letters, so the columns agree.
 */
#include "app/renamer/MonthCalendar.h"

namespace tolvane::app::renamer {

MonthCalendar::MonthCalendar(QDateTime date, Qt::DayOfWeek firstWeekday, QLocale locale)
    : firstWeekday_(firstWeekday)
    , locale_(std::move(locale))
{
    // The month is taken in local time: 31 January 23:30 UTC opens on February in a zone one hour
    // ahead.
    const QDate d = date.toLocalTime().date();
    visibleMonth_ = d.isValid() ? QDate(d.year(), d.month(), 1) : QDate::currentDate();
}

void MonthCalendar::stepMonth(int by)
{
    const QDate next = visibleMonth_.addMonths(by);
    // A step to an invalid date is dropped and the month stays.
    if (next.isValid())
        visibleMonth_ = next;
}

std::vector<std::optional<QDate>> MonthCalendar::daysOf(QDate month, Qt::DayOfWeek firstWeekday)
{
    std::vector<std::optional<QDate>> list;
    if (!month.isValid())
        return list;
    const QDate start(month.year(), month.month(), 1);
    // Both counted Monday 1 … Sunday 7, so the lead needs no conversion.
    const int lead = (start.dayOfWeek() - int(firstWeekday) + 7) % 7;
    list.resize(size_t(lead));
    for (int d = 0; d < start.daysInMonth(); ++d)
        list.emplace_back(start.addDays(d));
    // Pads the tail with empty cells. cells must be at least 37, a lead of 6 plus 31 days, or this
    // would cut days off.
    list.resize(cells);
    return list;
}

std::vector<std::optional<QDate>> MonthCalendar::days() const
{
    return daysOf(visibleMonth_, firstWeekday_);
}

QStringList MonthCalendar::rotatedLetters(const QStringList& sundayFirst, Qt::DayOfWeek firstWeekday)
{
    if (sundayFirst.size() != 7)
        return sundayFirst;
    // Sunday first in the list; Qt counts Sunday as 7.
    const int from = int(firstWeekday) % 7;
    return sundayFirst.mid(from) + sundayFirst.mid(0, from);
}

QStringList MonthCalendar::weekdayLetters() const
{
    QStringList sundayFirst;
    for (int day : {7, 1, 2, 3, 4, 5, 6})
        sundayFirst << locale_.standaloneDayName(day, QLocale::NarrowFormat);
    // One missing name replaces all seven, so letters of two languages are not mixed.
    if (std::any_of(sundayFirst.begin(), sundayFirst.end(), [](const QString& s) { return s.isEmpty(); }))
        sundayFirst = {QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("T"), QStringLiteral("W"),
                       QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("S")};
    return rotatedLetters(sundayFirst, firstWeekday_);
}

QString MonthCalendar::title() const
{
    return locale_.toString(visibleMonth_, QStringLiteral("MMMM yyyy"));
}

QDateTime MonthCalendar::pickDay(QDate day)
{
    // startOfDay gives the first moment that exists that day, even where a clock change skips
    // midnight.
    return day.startOfDay();
}

} // namespace tolvane::app::renamer
