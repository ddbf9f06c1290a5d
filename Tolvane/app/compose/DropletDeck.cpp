#include "app/compose/DropletDeck.h"

#include "app/compose/DeckRoot.h"
#include "app/deck/HeaderBar.h"
#include "app/droplet/DropletLocalMemory.h"
#include "app/droplet/DropletNameRules.h"
#include "app/intake/IntakeWiring.h"
#include "app/run/DeckPreviews.h"
#include "foundation/DriveIdentity.h"
#include "foundation/PathText.h"
#include "foundation/UserDefaults.h"
#include "foundation/VolumeFacts.h"
#include "history/MacIdentity.h"
#include "naming/RenamerModel.h"
#include "records/RunVerdicts.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

namespace tolvane::app::DropletDeck {

using NameField = DropletNaming::NameField;

namespace {

bool isOn(const RenamerModel& naming, TokenKind kind)
{
    if (!naming.renameOn())
        return false;
    for (const SchemeItem& item : naming.scheme())
        if (item.isOn && item.isToken(kind))
            return true;
    return false;
}

// What the droplet shows of the card before GO: the card's first clip under
// the name the deck's own plan of the card delivers it, the counter the run
// numbers it with included, and how many files the card holds. Pending while
// that plan is still being made; none when the deck makes no plan before GO.
struct SampleLook {
    bool pending = false;
    std::optional<DropletCardSample> sample;
};

SampleLook sampleOf(const Deck& a)
{
    const auto& card = a.root.deck.seats.card;
    if (!card || card->clips.empty())
        return {};
    const MediaClip& clip = card->clips.front();
    const qint64 files = qint64(card->walked.size());
    if (!a.naming.renameOn())
        return {false, DropletCardSample{card->name, clip.name, clip.name, files}};
    const DeckPreviews& previews = a.previews;
    if (!previews.plansNames())
        return {};
    const auto planned = previews.plannedClipNamesNow();
    if (!planned)
        return {true, std::nullopt};
    const auto name = planned->constFind(clip.id);
    const QString delivered = name == planned->constEnd() ? clip.name : name->section(u'/', -1);
    return {false, DropletCardSample{card->name, clip.name, delivered, files}};
}

QString settingText(UserDefaults& d, const char* key, const QString& fallback)
{
    return d.string(QString::fromLatin1(key)).value_or(fallback);
}

} // namespace

void fillBridge(DropletBridge& b, Deck from)
{
    const auto a = std::make_shared<const Deck>(std::move(from));
    b.loadCard = [a](const QString& volume) {
        // The deck's own card watch may have seated this card already.
        const auto& card = a->root.deck.seats.card;
        if (card && card->rootURL && QDir::cleanPath(*card->rootURL) == QDir::cleanPath(volume))
            return;
        a->loadSource({volume});
    };
    b.loadSources = [a](const QStringList& sources) { a->loadSource(sources); };
    b.missingNames = [a] {
        std::vector<NameField> out;
        const RenamerModel& naming = a->naming;
        if (isOn(naming, TokenKind::client) && naming.client().trimmed().isEmpty())
            out.push_back(NameField::client);
        if (isOn(naming, TokenKind::project) && naming.project().trimmed().isEmpty())
            out.push_back(NameField::project);
        return out;
    };
    b.answerName = [a](NameField field, const QString& text) {
        const QString clean = DropletNameRules::freeName(text);
        if (field == NameField::client)
            a->naming.setClient(clean);
        else
            a->naming.setProject(clean);
        return true;
    };
    b.seat = [a](const QString& folder, DestinationRole role) { a->seatDestination(role.number, folder); };
    b.seatedPaths = [a] {
        std::vector<std::optional<QString>> out;
        for (int i = 0; i < 2; ++i) {
            const auto& drive = a->root.deck.seats.copies[size_t(i)];
            out.push_back(drive ? std::optional(drive->path) : std::nullopt);
        }
        return out;
    };
    b.pressGo = [a] { a->perform(AppCommand::go); };
    b.goState = [a] { return a->root.deck.go.state(); };
    b.runsLaunched = [a] { return a->root.deck.run.generation(); };
    b.cardReady = [a] {
        const auto& deck = a->root.deck;
        if (!deck.seats.card || a->intake.card().scanning)
            return false;
        // GO is pressed only once every seated drive has been measured.
        for (const auto& drive : deck.seats.copies)
            if (drive && (!drive->verdict || drive->speedTesting))
                return false;
        // The sample shown is the name the run gives: its plan is back.
        return deck.go.state() == GoState::armed && !sampleOf(*a).pending;
    };
    b.cardSample = [a] { return sampleOf(*a).sample; };
    // The droplet's saved UNWRAP, for its card and any that follows: a
    // droplet saved with it off never rewraps.
    b.setUnwrap = [a](bool on) { a->root.deck.seats.unwrap.set(on); };
    b.applyRenamer = [a](const QByteArray& bytes) {
        const auto snapshot = RenamerModel::Snapshot::decode(bytes);
        if (!snapshot)
            return false;
        const RenamerModel::Snapshot s = DropletNameRules::cleaned(*snapshot);
        RenamerModel& n = a->naming;
        n.setScheme(s.scheme);
        n.setRenameOn(s.renameOn);
        n.setStartNumber(s.startNumber);
        n.setPad(s.pad);
        if (!s.alpha.isEmpty())
            n.setAlpha(s.alpha);
        n.setClient(s.client);
        n.setProject(s.project);
        n.setDateFormatIndex(s.dateFormatIndex);
        return true;
    };
    b.verdictLine = [a]() -> std::optional<QString> {
        const auto verdict = a->root.deck.run.verdict.get();
        if (!verdict)
            return std::nullopt;
        return app::deck::verdictHeadline(verdict);
    };
    b.verdictSafe = [a]() -> std::optional<bool> {
        const auto verdict = a->root.deck.run.verdict.get();
        if (!verdict)
            return std::nullopt;
        return RunVerdicts::isSafeToFormat(*verdict);
    };
    b.freeze = [a]() { return freeze(a->root, a->naming, a->settings); };
    // The last line the glass showed, kept after it has faded.
    auto lastNote = std::make_shared<std::optional<QString>>();
    a->root.notices.notice.observe([a, lastNote] {
        if (const auto& line = a->root.notices.notice.get())
            *lastNote = *line;
    });
    b.lastGlassNote = [lastNote] { return *lastNote; };
    b.chooseFolder = [a](const QString& prompt) { return a->chooseFolder(prompt); };
    b.reel = [a] { return DropletReel{a->naming.alpha(), a->naming.startNumber()}; };
    b.setReel = [a](const QString& alpha, qint64 start) {
        a->naming.setAlpha(alpha);
        a->naming.setStartNumber(start);
    };
    b.advanceReel = [a] { a->naming.advanceCard(); };
    b.reelWorn = [a] { return a->naming.reelUsed(); };
    b.reelAhead = [a](std::function<void(const QString&)> answer) {
        RootView& deck = a->root.deck;
        const auto& card = deck.seats.card;
        const auto& walked = a->previews.previewEntries.get();
        if (card && card->rootURL && walked && walked->cardID == card->id)
            deck.letterAhead(walked->entries, PathText::lastComponent(*card->rootURL), std::move(answer));
        else
            deck.letterAhead(std::nullopt, QString(), std::move(answer));
    };
}

std::variant<DropletFile, DropletRefusal> freeze(const DeckRoot& root, const RenamerModel& n, UserDefaults& settings)
{
    const RootView& road = root.deck;
    if (road.go.state() == GoState::running)
        return DropletRefusal{QStringLiteral("A run is going — save the droplet when it has finished")};
    DropletFile d;
    for (int i = 0; i < 2; ++i) {
        const auto& drive = road.seats.copies[size_t(i)];
        if (!drive)
            continue;
        // A droplet finds its drives only on drives: a folder of the system's
        // own disk would be asked for at every opening.
        if (DriveIdentity::onSystemRoot(drive->path))
            return DropletRefusal{
                QStringLiteral("COPY %1 is a folder on this computer's own disk · a droplet copies only to drives").arg(i + 1)};
        // The folder is kept below its drive's root as well, so the droplet
        // finds it wherever the drive is mounted when it opens.
        // The mount table tells where the drive's root is; its device is
        // not asked (the seat's look read the rest).
        std::optional<QString> relative;
        if (const auto mount = VolumeFactsReader::system().mountFor(drive->path))
            relative = DropletLocate::relativeOnDrive(
                drive->path, {DropletVolume{drive->name, DropletLocate::standardized(mount->mountPoint), {}}});
        d.destinations.push_back({drive->name, drive->path, drive->volumeUUID.value_or(QString()), relative});
    }
    if (d.destinations.empty())
        return DropletRefusal{QStringLiteral("Seat a drive first — a droplet copies to one or two drives")};
    RenamerModel::Snapshot s;
    s.scheme = n.scheme();
    s.renameOn = n.renameOn();
    s.startNumber = n.startNumber();
    s.pad = n.pad();
    s.alpha = n.alpha();
    s.client = n.client();
    s.project = n.project();
    s.dateFormatIndex = n.dateFormatIndex();
    d.renamer = s.encode();
    // What the UNWRAP key shows: this card's switch, or on an empty deck the
    // one set for the cards to come.
    d.unwrap = road.seats.unwrap.lit(road.seats.card.has_value());
    d.report.mode = settingText(settings, "reportMode", QStringLiteral("pdf"));
    d.report.picons = settings.boolValue(QStringLiteral("reportPicons")).value_or(true)
                          ? settingText(settings, "reportPiconMode", QStringLiteral("small"))
                          : QStringLiteral("off");
    d.report.ascMHL = settings.boolValue(QStringLiteral("ascManifest")).value_or(false);
    d.report.mhl = settings.boolValue(QStringLiteral("pref.mhlManifest")).value_or(false);
    d.createdBy = QStringLiteral("Tolvane ") + QCoreApplication::applicationVersion() + QStringLiteral(" on ") +
                  MacIdentity::hostName();
    d.createdAt = QDateTime::currentDateTimeUtc();
    d.madeOn = MacIdentity::installID(settings);
    return d;
}

} // namespace tolvane::app::DropletDeck
