#pragma once

#include <QString>
#include <QStringList>

#include <utility>

// How the files of one class are named, without keeping their names.
namespace tolvane::FilePattern {

// Each user-perceived character: a letter becomes "A", a numeral "#", any
// other character stays ("IMG_0421" → "AAA_####").
QString shape(const QString& stem);
// The most frequent shape (ties: the first in code-point order) and whether
// every stem has it. An empty list gives ("", true).
std::pair<QString, bool> dominant(const QStringList& stems);
// The numbers ending the stems form one gapless run without repeats.
bool isSequential(const QStringList& stems);
// Number of user-perceived characters.
qint64 characterCount(const QString& text);

} // namespace tolvane::FilePattern
