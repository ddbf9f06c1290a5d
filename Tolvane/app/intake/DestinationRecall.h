#pragma once

#include "app/intake/ScanFlag.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tolvane {

// What the papers on one destination drive say about the card on the deck:
// found from the newest paper named for the card, checked for presence by
// size on the drive, paired with the card's files by size and, when the card
// is at least 90 % there, confirmed by a few xxHash64 samples.
struct DestinationRecall {
    // One line of the newest paper placed on the drive. Only lines whose path
    // joins safely under the delivery folder get an entry.
    struct DriveEntry {
        QString path;
        qint64 size = 0;
        QString hash;
        // The delivery folder the paper speaks for and the line's path inside
        // it, as the paper gave it: a later read of the entry goes through the
        // safe join again instead of trusting the joined path.
        QString folder;
        QString rel;
        bool operator==(const DriveEntry&) const = default;
    };

    struct Verdict {
        enum class Kind { none, partial, whole };
        Kind kind = Kind::none;
        int newFiles = 0; // partial only
        bool operator==(const Verdict&) const = default;
    };

    // A file on the card: its path below the card root and its size.
    struct CardFile {
        QString rel;
        qint64 size = 0;
    };

    struct Inputs {
        QString drive;                        // the drive or folder to search
        QString cardToken;                    // the card's name as the papers end it
        QString cardRoot;                     // where the card files lie
        std::vector<CardFile> cardFiles;
        std::map<QString, QString> knownHashes; // card file path (root + rel) -> hash text
        std::function<void(int)> progress;    // new hashChecked, on the calling thread
        ScanFlagPtr flag;
        double hashSeconds = 10.0;            // time allowed for hashing samples
    };

    QString cardToken;
    QString dateToken;
    int total = 0;
    int missing = 0;
    int contentMatched = 0;
    int cardCount = 0;
    int hashChecked = 0;
    bool hashMismatch = false;
    QSet<QString> paperHashes;
    QSet<QString> sampled;
    std::vector<DriveEntry> entries;
    bool allDrives = true;
    bool driveRead = false;
    QString paperPath; // the paper read
    QString deliveryFolder;
    QStringList refusedLines; // lines of the paper that were never opened, with the reason

    // Blocks: walks the drive (depth 5 at most, 40 papers at most, never
    // through a link), reads the newest paper of the card and samples files.
    static std::optional<DestinationRecall> read(const Inputs& in);

    Verdict verdict() const;
    static bool allProven(const std::vector<DestinationRecall>& recalls, int driveCount);
    static int sizeMatchCount(const std::vector<qint64>& cardSizes, const std::vector<qint64>& paperSizes);

    // The papers of the card below drive, in walk order; exposed for tests.
    static QStringList cardPapers(const QString& drive, const QString& cardToken);
};

} // namespace tolvane
