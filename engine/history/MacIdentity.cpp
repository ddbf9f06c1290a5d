/*
 * Builds the label that marks records as made on this machine, and decides whether a stored label
 * means this machine. The label joins the host name and a stored install ID, and the comparison
 * tries the whole label, then the ID, then the names. Because both go through installID, even
 * asking whether a label is ours can create and store an ID.
 */
#include "history/MacIdentity.h"

#include "foundation/HostName.h"
#include "foundation/UserDefaults.h"

#include <QTextBoundaryFinder>
#include <QUuid>

namespace tolvane::MacIdentity {

namespace {

const QString installKey = QStringLiteral("memora.installID");
const QString separator = QStringLiteral(" · ");

// Characters as a person counts them: "é" written as e + accent is one.
qsizetype perceivedLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString trimBlanksAndTabs(const QString& text)
{
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool same(const QString& a, const QString& b)
{
    // Both sides are brought to composed form, so "é" equals e plus accent; case still counts.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace

QString installID(UserDefaults& defaults)
{
    // A stored value of any other length is replaced by a new ID.
    if (const std::optional<QString> stored = defaults.string(installKey); stored && perceivedLength(*stored) == 8)
        return *stored;
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().remove(QChar(u'-')).left(8);
    defaults.set(installKey, fresh);
    return fresh;
}

QString installID()
{
    return installID(UserDefaults::standard());
}

QString hostName()
{
    const QString name = HostName::pretty();
    return name.isEmpty() ? QStringLiteral("a computer") : name;
}

QString machineLabel(UserDefaults& defaults, const QString& host)
{
    return host + separator + installID(defaults);
}

QString machineLabel()
{
    return machineLabel(UserDefaults::standard(), hostName());
}

QString machineName(const QString& label)
{
    // Cuts at the first separator: "Edit Bay 2 · 3F9A01C2" gives "Edit Bay 2", and a label without
    // a separator comes back whole.
    return trimBlanksAndTabs(label.section(separator, 0, 0));
}

bool isThisMac(const std::optional<QString>& label, const QString& other, UserDefaults& defaults, const QString& host)
{
    if (!label || label->isEmpty())
        return true;
    if (same(*label, machineLabel(defaults, host)))
        return true;
    // The separator is part of the tail, so the ID has to stand as the label's own last part.
    const QString tail = separator + installID(defaults);
    if (label->normalized(QString::NormalizationForm_C).endsWith(tail.normalized(QString::NormalizationForm_C)))
        return true;
    if (same(*label, other))
        return true;
    // The loosest test comes last: the same host name is enough, even when the label carries a
    // different install ID.
    return same(machineName(*label), host);
}

bool isThisMac(const std::optional<QString>& label, const QString& other)
{
    return isThisMac(label, other, UserDefaults::standard(), hostName());
}

} // namespace tolvane::MacIdentity
