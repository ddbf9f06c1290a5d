#pragma once
#include "app/droplet/DropletFile.h"
#include "app/run/GoKnob.h"
#include "foundation/DestinationRole.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace tolvane::app {

namespace DropletNaming {
// The naming fields a droplet run may ask the deck for, in asking order.
enum class NameField { client, project };
inline QString rawText(NameField f) { return f == NameField::client ? QStringLiteral("client") : QStringLiteral("project"); }
inline const std::vector<NameField>& allCases()
{
    static const std::vector<NameField> all{NameField::client, NameField::project};
    return all;
}
} // namespace DropletNaming

// A sample of the deck's source for the droplet window.
struct DropletCardSample {
    QString card;
    QString original;
    QString delivered;
    qint64 files = 0;
    bool operator==(const DropletCardSample&) const = default;
};

struct DropletReel {
    QString alpha;
    qint64 start = 1;
    bool operator==(const DropletReel&) const = default;
};

// The table through which a droplet run operates the hidden deck of its own
// process. The deck fills the slots when it stands; the droplet session
// only reads and calls them, and copes with every slot being empty. Only
// answerName and applyRenamer may fail (their text is never shown).
struct DropletBridge {
    std::function<void(const QString& volume)> loadCard;
    std::function<void(const QStringList& sources)> loadSources;
    std::function<std::vector<DropletNaming::NameField>()> missingNames;
    std::function<bool(DropletNaming::NameField, const QString&)> answerName; // false: refused
    std::function<void(const QString& folder, DestinationRole role)> seat;
    std::function<std::vector<std::optional<QString>>()> seatedPaths;
    std::function<void()> pressGo;
    std::function<GoState()> goState;
    // How many runs the deck has launched: a run that launched is no GO the
    // deck refused, however soon it ended (a drive pulled at once).
    std::function<qint64()> runsLaunched;
    std::function<bool()> cardReady;
    std::function<std::optional<DropletCardSample>()> cardSample;
    std::function<void(bool)> setUnwrap;
    std::function<bool(const QByteArray& naming)> applyRenamer; // false: refused
    std::function<std::optional<QString>()> verdictLine;
    std::function<std::optional<bool>()> verdictSafe;
    std::function<std::variant<DropletFile, DropletRefusal>()> freeze;
    std::function<std::optional<QString>()> lastGlassNote;
    std::function<std::optional<QString>(const QString& prompt)> chooseFolder;
    std::function<DropletReel()> reel;
    std::function<void(const QString& alpha, qint64 start)> setReel;
    std::function<void()> advanceReel;
    // The letter the deck's last finished run delivered under, until the
    // deck moves on to the next card; none before.
    std::function<std::optional<QString>()> reelWorn;
    // The letter the deck's run would deliver the card under, worked out by
    // the deck's own plan on the seated drives, away from its thread: for
    // the card on the deck once the deck has walked it, else for a card not
    // seated yet. The answer comes later, on the deck's thread.
    std::function<void(std::function<void(const QString& alpha)> answer)> reelAhead;

    // The one table of the process.
    static DropletBridge& shared()
    {
        static DropletBridge bridge;
        return bridge;
    }
};

} // namespace tolvane::app
