#pragma once

#include "history/FootageRecallKnown.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Tells, for every file of a newly seated card, whether this very footage was
// copied before, from which card, in which run and to which drives, without
// reading the card whole: quick prints first (within a budget), then a sample
// of the matches confirmed by whole-file reads (within a second budget).
// Pure computation on the values given, plus reads through the functions given.
namespace tolvane::FootageRecall {

struct CardFile {
    QString rel;
    QString url;
    qint64 bytes = 0;
    std::optional<QDateTime> date;
    bool operator==(const CardFile&) const = default;
};

struct Verdict {
    // newFile: no earlier copy ("new" is a word of the language).
    enum class Kind { identified, proven, contradicted, recorded, newFile };
    Kind kind = Kind::newFile;
    std::optional<Known> known; // every kind but newFile
    bool operator==(const Verdict&) const = default;
};

struct Result {
    std::map<QString, Verdict> files;
    qint64 total = 0;
    bool finished = false;
    bool cancelled = false;
    bool timedOut = false;
    qint64 confirmReads = 0;

    qint64 printed() const;
    qint64 confirmed() const;
    qint64 recorded() const;
    std::vector<std::pair<QString, Known>> contradictions() const;
    std::vector<Known> knowns() const;
    std::optional<Known> latest() const;
    qint64 runs() const;
    bool complete() const { return qint64(files.size()) == total; }

    bool operator==(const Result&) const = default;
};

struct Speech {
    QString key;
    QString line;
    bool alarm = false;
    bool operator==(const Speech&) const = default;
};

using PrintFunction = std::function<std::optional<QString>(const QString& url)>;
using WholeHashFunction = std::function<std::optional<QString>(const QString& url, const std::function<bool()>& keepGoing)>;

struct Inputs {
    std::vector<CardFile> files;
    std::map<qint64, std::vector<Known>> candidates;
    bool skipSidecars = false;
    qint64 confirmLimit = 13;
    PrintFunction printQP2;
    PrintFunction printQP1;
    double confirmBudget = 10;
    double printBudget = 20;
    WholeHashFunction wholeHash;
    std::function<bool()> keepGoing;
    std::function<void(const Result&)> progress;
    std::function<double()> now; // seconds on a steady clock; the machine's when empty
};

Result recall(const Inputs& inputs);

// "JUN 3" from an instant, the way the deck writes a day.
QString dayText(const QDateTime& date);
std::optional<Speech> speech(const Result& result, const std::optional<QString>& currentCard,
                             const std::function<QString(const QDateTime&)>& dateText = dayText);
QString journalLine(const Result& result, const std::optional<Speech>& speech);

} // namespace tolvane::FootageRecall
