#include "planner/OffloadPlanner.h"

#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "planner/SourceWalk.h"
#include "scan/SourceScan.h"

#include <algorithm>

namespace tolvane::OffloadPlanner {

namespace {

QString groupKeyOf(const QString& rel)
{
    return lowerBase(rel);
}

} // namespace

std::optional<QString> exclusionReason(const QString& rel, QStringView fileName, bool mirrorMode)
{
    // OS clutter and engine temporaries are never media; other hidden files
    // left out of an organized run are named where someone will read them.
    if (isSystemFile(rel, true) || TempLaw::isTemp(fileName))
        return SourceCensus::systemFileReason();
    if (isSystemFile(rel, mirrorMode))
        return hiddenFileReason();
    return std::nullopt;
}

const QStringList& osClutterNames()
{
    return SourceScan::osClutterNames();
}

bool isOSClutter(const QString& name)
{
    return SourceScan::isClutterComponent(name);
}

bool isSystemFile(const QString& rel, bool mirrorMode)
{
    // Component by component in place: the survey asks twice for every file
    // of the card, and a list of parts each time was an allocation per part.
    for (const QStringView part : QStringTokenizer(rel, u'/', Qt::SkipEmptyParts)) {
        if (mirrorMode ? SourceScan::isClutterComponent(part) : part.startsWith(u'.'))
            return true;
    }
    return false;
}

bool byDateThenName(const SurveyEntry& a, const SurveyEntry& b)
{
    const auto seconds = [](const SurveyEntry& e) -> std::optional<qint64> {
        if (!e.date)
            return std::nullopt;
        return SourceWalk::wholeSeconds(*e.date);
    };
    const auto sa = seconds(a);
    const auto sb = seconds(b);
    if (sa != sb) {
        if (!sa)
            return false;
        if (!sb)
            return true;
        return *sa < *sb;
    }
    return TextRules::finderLess(a.rel, b.rel);
}

Survey survey(const QString& root, bool includeImages, bool mirrorMode)
{
    Survey result;
    SourceCensus& census = result.census;
    const SourceWalk::RelativeNamer relOf(root);

    SourceWalk::Visitor visitor;
    visitor.unreadableFolder = [&](const QString& path, int code) {
        const QString name = PathText::lastComponent(path);
        const QString cause = SourceWalk::errorText(code);
        if (isOSClutter(name)) {
            TPLog::journal(QStringLiteral("SURVEY · unreadable OS clutter — excluded by law, verdict untouched · ")
                           + name + QStringLiteral(" · ") + cause);
            return;
        }
        TPLog::journal(QStringLiteral("SURVEY · unreadable — its files are NOT in the plan · ") + name
                       + QStringLiteral(" · ") + cause);
        census.unreadable.push_back(relOf.resolvedRel(path));
    };
    visitor.unreadableItem = [&](const QString& path, int) {
        const QString rel = relOf.rel(path);
        TPLog::journal(QStringLiteral("SURVEY · unreadable file — its metadata could not be read; NOT in the plan · ")
                       + rel);
        census.unreadable.push_back(rel);
    };
    visitor.file = [&](const SourceWalk::Item& item) {
        const QString rel = relOf.rel(item.path);
        const qint64 size = std::max<qint64>(item.size, 0);
        census.filesSeen += 1;
        census.bytesSeen += size;
        // The walk's path ends in the file's name: it is read there in place.
        const QStringView fileName = QStringView(item.path).mid(item.path.lastIndexOf(u'/') + 1);
        if (const auto reason = exclusionReason(rel, fileName, mirrorMode)) {
            census.excluded.push_back({rel, *reason, size, groupKeyOf(rel)});
            return;
        }
        result.entries.push_back(
            {item.path, rel, FileClassifier::classify(item.path), size, item.date});
    };
    SourceWalk::walk(root, visitor);

    // In the Finder order of the paths, each path collated once: collating
    // two paths afresh at every comparison was most of a big card's walk.
    // The walk lists each folder in code-point order, which for the names
    // cameras write is the Finder order already: then no key is made.
    const auto relAt = [&](size_t i) -> const QString& { return result.entries[i].rel; };
    if (!TextRules::inFinderOrder(result.entries.size(), relAt)) {
        std::vector<std::pair<TextRules::FinderKey, size_t>> order;
        order.reserve(result.entries.size());
        for (size_t i = 0; i < result.entries.size(); ++i)
            order.emplace_back(TextRules::FinderKey(result.entries[i].rel), i);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<SurveyEntry> sorted;
        sorted.reserve(result.entries.size());
        for (const auto& [key, i] : order)
            sorted.push_back(std::move(result.entries[i]));
        result.entries = std::move(sorted);
    }

    if (!includeImages) {
        std::vector<SurveyEntry> kept;
        kept.reserve(result.entries.size());
        for (SurveyEntry& entry : result.entries) {
            if (entry.role == FileRole::image)
                census.excluded.push_back({entry.rel, imagesOffReason(), entry.size, groupKeyOf(entry.rel)});
            else
                kept.push_back(std::move(entry));
        }
        result.entries = std::move(kept);
    }
    return result;
}

std::vector<SurveyEntry> surveyFiles(const QString& root, bool includeImages, bool mirrorMode)
{
    return survey(root, includeImages, mirrorMode).entries;
}

} // namespace tolvane::OffloadPlanner
