#pragma once

#include "copy/CopyJob.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// A card that comes back to a drive it was delivered to before: finds that
// earlier delivery from the papers it left and aims the new copies into its
// folders instead of beside them. Reads papers only; changes nothing on disk.
namespace tolvane::DeliveryReturn {

struct CardFile {
    QString rel; // the path on the card
    qint64 size = 0;

    bool operator==(const CardFile&) const = default;
};

struct Match {
    QStringList folders; // below the delivery root, ascending, no duplicates
    int matched = 0;
    int considered = 0;

    bool operator==(const Match&) const = default;
};

struct Located {
    QString root;   // the folder holding the reel folder (or its "Camera Data")
    QString folder; // "A001 · 0612" or "Camera Data/A001 · 0612"

    bool operator==(const Located&) const = default;
};

struct Retargeted {
    CopyJob job;
    std::map<QString, QString> joins; // planned reel folder -> earlier folder it joins
};

// One receipt row as the weighing sees it.
struct ReceiptRow {
    QString cardName;
    QString delivered;
    qint64 size = 0;
};

// The job to launch for a returning card; journals the one refusal (an
// earlier delivery under another reel).
Retargeted findEarlierDelivery(const CopyJob& job, const QString& label);

std::optional<Located> locateReelFolder(const QString& path, const QString& label);

// The earlier delivery that every weighed paper line of this root agrees on,
// or none when nothing speaks for the card or the papers disagree.
std::optional<Match> findMatch(const QString& root, const std::vector<CardFile>& cardFiles);

void matchReceiptRows(const std::vector<ReceiptRow>& rows, const std::map<QString, qint64>& cardSizes,
                      std::vector<Match>& candidates);

Retargeted retargetJob(const CopyJob& job, const QString& label, const QStringList& folders);
PlannedFile retargetFile(const PlannedFile& file, const QString& label, const std::map<QString, QString>& keyMap,
                         std::map<QString, QString>& joins);

// "top:0612" for "A001 · 0612", "room:0612" for "Camera Data/A001 · 0612", "top:" for "A001".
QString folderKey(const QString& folder);
std::optional<QString> topFolder(const QString& path);

} // namespace tolvane::DeliveryReturn
