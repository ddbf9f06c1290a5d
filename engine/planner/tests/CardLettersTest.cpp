#include "PlannerSupport.h"

#include "foundation/FileClassifier.h"

namespace tolvane {
namespace {

using namespace OffloadPlanner;
using plannertest::plannedOf;
using plannertest::utc;
using plannertest::writeBytes;

class CardLettersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("CARD"));
    }
    SurveyEntry entry(const QString& rel, qint64 size = 3, std::optional<QDateTime> date = std::nullopt)
    {
        const QString url = root + u'/' + rel;
        if (!QFileInfo::exists(url))
            writeBytes(url, QByteArray(size, 'x'));
        return {url, rel, FileClassifier::classify(url), size, date};
    }
    // The file at `path` carries the modification time of the one at `like`.
    static bool stampedLike(const QString& path, const QString& like)
    {
        QFile f(path);
        return f.open(QIODevice::ReadWrite)
            && f.setFileTime(QFileInfo(like).lastModified(), QFileDevice::FileModificationTime);
    }
    CopyJob plan(const std::vector<SurveyEntry>& entries, const EngineDestination& drive)
    {
        return organize(entries, nullptr, false, {drive}, *model, OffloadMode::organize, ImageHandling::separate,
                        true, false, QStringLiteral("CARD"), QString(), {}, std::nullopt);
    }

    QTemporaryDir dir;
    QString root;
    plannertest::ModelHolder model;
};

// Two cards of one project under one letter would be delivered under the
// same names: a renamed card takes the first letter the project's folders on
// the drive do not hold, unless what lies under its own is its own. Before
// the card is seen, the same rule names the letter a card would take, with
// no copies of its own to come back to.
TEST_F(CardLettersTest, ACardTakesTheFirstLetterTheProjectDoesNotHold)
{
    struct Case {
        const char* name;
        QStringList others;   // another card's files already on the drive
        bool ownCopies;       // this card's own copies already lie under its letter
        bool othersLikeOwn;   // the other card's files have this card's sizes and dates
        const char* letter;   // the letter the card is delivered under
        const char* clip;     // where its clip lands
        const char* ahead;    // the letter said before the card is seen
    };
    const Case cases[] = {
        {"an empty drive", {}, false, false, "A", "ACME/A · Video/A001_ACME.MP4", "A"},
        {"another card's clip under the same name", {"ACME/A · Video/A001_ACME.MP4"}, false, false, "B",
         "ACME/B · Video/B001_ACME.MP4", "B"},
        {"another card's stills only: no name meets, the letter is still held", {"ACME/A · Stills/A001_ACME.JPG"},
         false, false, "B", "ACME/B · Video/B001_ACME.MP4", "B"},
        {"another card's sidecars in Camera Data", {"ACME/Camera Data/A · ACME/A001_ACMEM01.XML"}, false, false, "B",
         "ACME/B · Video/B001_ACME.MP4", "B"},
        {"two cards before, one in a numbered folder",
         {"ACME/A · Video/A001_ACME.MP4", "ACME/B · Video · 2/B001_ACME.MP4"}, false, false, "C",
         "ACME/C · Video/C001_ACME.MP4", "C"},
        {"this card's own copy from a stopped run", {}, true, false, "A", "ACME/A · Video/A001_ACME.MP4", "B"},
        {"another card under a letter after this one's", {"ACME/B · Video/B001_ACME.MP4"}, false, false, "A",
         "ACME/A · Video/A001_ACME.MP4", "A"},
        // Mend: a clip of the same name, size and date is not this card's
        // own when its footage is another's.
        {"another card's clip of this one's name, size and date", {"ACME/A · Video/A001_ACME.MP4"}, false, true, "B",
         "ACME/B · Video/B001_ACME.MP4", "B"},
    };
    int k = 0;
    for (const Case& c : cases) {
        const EngineDestination drive = plannertest::destination(dir.filePath(QStringLiteral("DRIVE%1").arg(++k)));
        QDir().mkpath(*drive.volumeURL);
        model->setAlpha(QStringLiteral("A"));
        const std::vector<SurveyEntry> entries{entry(QStringLiteral("CLIP/C0001.MP4"), 64)};
        for (const QString& other : c.others) {
            const QString at = *drive.volumeURL + u'/' + other;
            ASSERT_TRUE(writeBytes(at, QByteArray(c.othersLikeOwn ? 64 : 5, 'o')));
            if (c.othersLikeOwn)
                ASSERT_TRUE(stampedLike(at, entries.front().url));
        }
        if (c.ownCopies) {
            const CopyJob first = plan(entries, drive);
            ASSERT_TRUE(writeBytes(first.files.front().outputs.at(drive.id), QByteArray(64, 'x')));
        }
        CopyJob planned;
        const QString letter = freeCardLetter(*model, [&] { return plan(entries, drive); }, planned);
        EXPECT_EQ(letter, QString::fromUtf8(c.letter)) << c.name;
        EXPECT_EQ(model->alpha(), QString::fromUtf8(c.letter)) << c.name;
        EXPECT_EQ(plannedOf(planned, drive, QStringLiteral("CLIP/C0001.MP4")), QString::fromUtf8(c.clip)) << c.name;

        model->setAlpha(QStringLiteral("A"));
        EXPECT_EQ(freeLetterAhead(*model, [&](const std::vector<SurveyEntry>& files) { return plan(files, drive); }),
                  QString::fromUtf8(c.ahead))
            << c.name;
        EXPECT_EQ(model->alpha(), QString::fromUtf8(c.ahead)) << c.name;
    }
}

// A letter held in lower case or outside A to Z, as a naming record or a
// droplet written by hand may hold it, is held in any case: the project's
// folders compare it upper-cased, and the card moves on as the renamer
// steps a letter, to Z; at Z it keeps its own and a numbered folder.
TEST_F(CardLettersTest, ALetterHeldInLowerCaseStepsAsItCompares)
{
    struct Case {
        const char16_t* held;   // the letter another card of the project wears, and this card's
        const char16_t* letter; // the letter this card is delivered under
    };
    const Case cases[] = {{u"a", u"Z"}, {u"m", u"Z"}, {u"\u00C4", u"Z"}, {u"z", u"z"}};
    int k = 0;
    for (const Case& c : cases) {
        const QString held = QString::fromUtf16(c.held);
        const EngineDestination drive = plannertest::destination(dir.filePath(QStringLiteral("HELD%1").arg(++k)));
        QDir().mkpath(*drive.volumeURL);
        model->setAlpha(held);
        const std::vector<SurveyEntry> entries{entry(QStringLiteral("CLIP/C0001.MP4"), 64)};
        const CopyJob worn = plan(entries, drive);
        ASSERT_TRUE(writeBytes(worn.files.front().outputs.at(drive.id), QByteArray(5, 'o'))) << held.toStdString();
        CopyJob planned;
        EXPECT_EQ(freeCardLetter(*model, [&] { return plan(entries, drive); }, planned), QString::fromUtf16(c.letter))
            << held.toStdString();
    }
}

// An UNWRAP run stopped after a take's movie landed leaves that movie, not
// the take's parts, under the card's letter: with the card history's word
// on it (its name beside the part and its size) it is the card's own copy,
// and the card comes back to its letter. Unknown to the history, or of
// another size, it is another card's file.
TEST_F(CardLettersTest, ACardsOwnMovieFromAStoppedUnwrapRunKeepsItsLetter)
{
    const EngineDestination drive = plannertest::destination(dir.filePath(QStringLiteral("DRIVE")));
    QDir().mkpath(*drive.volumeURL);
    model->setAlpha(QStringLiteral("A"));
    const std::vector<SurveyEntry> entries{entry(QStringLiteral("CLIP/C0001.MP4"), 64)};
    const CopyJob first = plan(entries, drive);
    const QString movie = QFileInfo(first.files.front().outputs.at(drive.id)).path() + QStringLiteral("/A001_ACME.mov");
    ASSERT_TRUE(writeBytes(movie, QByteArray(80, 'm')));
    const auto besideOfSize = [](qint64 size) -> BesideFiles {
        return [size](const PlannedFile& file) -> std::vector<BesideFile> {
            if (file.role != FileRole::video)
                return {};
            return {{QStringLiteral("A001_ACME.mov"), size}};
        };
    };
    const struct {
        const char* what;
        BesideFiles beside;
        const char* letter;
    } cases[] = {
        {"the history's movie", besideOfSize(80), "A"},
        {"a movie of another size", besideOfSize(81), "B"},
        {"nothing the history knows", {}, "B"},
    };
    for (const auto& c : cases) {
        model->setAlpha(QStringLiteral("A"));
        CopyJob planned;
        EXPECT_EQ(freeCardLetter(*model, [&] { return plan(entries, drive); }, planned, c.beside),
                  QString::fromUtf8(c.letter))
            << c.what;
    }
}

// Every letter to Z held: the card keeps its letter and the numbered folder
// keeps it apart, as before.
TEST_F(CardLettersTest, WithEveryLetterHeldTheCardKeepsItsOwn)
{
    const EngineDestination drive = plannertest::destination(dir.filePath(QStringLiteral("DRIVE")));
    for (char c = 'A'; c <= 'Z'; ++c)
        QDir().mkpath(*drive.volumeURL + QStringLiteral("/ACME/%1 · Video").arg(QChar(c)));
    ASSERT_TRUE(writeBytes(*drive.volumeURL + QStringLiteral("/ACME/W · Video/W001_ACME.MP4"), QByteArray(5, 'o')));
    model->setAlpha(QStringLiteral("W"));
    const std::vector<SurveyEntry> entries{entry(QStringLiteral("CLIP/C0001.MP4"), 64)};
    CopyJob planned;
    EXPECT_EQ(freeCardLetter(*model, [&] { return plan(entries, drive); }, planned), QStringLiteral("W"));
    EXPECT_EQ(model->alpha(), QStringLiteral("W"));
    EXPECT_EQ(plannedOf(planned, drive, QStringLiteral("CLIP/C0001.MP4")), QStringLiteral("ACME/W · Video/W001_ACME.MP4"));
}

// A take a camera split into chapters keeps adjacent numbers, in playback
// order, whether another take sorts between its chapters by name (the clock
// ties) or by the clock.
TEST_F(CardLettersTest, ATakesChaptersKeepAdjacentNumbers)
{
    const EngineDestination drive = plannertest::destination(dir.filePath(QStringLiteral("DRIVE")));
    const QDateTime at = utc(2026, 3, 14, 9, 0, 0);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> files; // name, seconds after `at`
    };
    const Case cases[] = {
        {"one second for all", {{"GX010042.MP4", 0}, {"GX010043.MP4", 0}, {"GX020042.MP4", 0}, {"GX030042.MP4", 0}}},
        {"the other take dated between the chapters",
         {{"GX010042.MP4", 0}, {"GX010043.MP4", 30}, {"GX020042.MP4", 20}, {"GX030042.MP4", 40}}},
    };
    for (const Case& c : cases) {
        QDir(root).removeRecursively();
        std::vector<SurveyEntry> entries;
        for (const auto& [name, seconds] : c.files)
            entries.push_back(entry(QStringLiteral("DCIM/100GOPRO/") + QString::fromUtf8(name), 3, at.addSecs(seconds)));
        const CopyJob job = plan(entries, drive);
        const auto named = [&](const char* name) {
            return plannedOf(job, drive, QStringLiteral("DCIM/100GOPRO/") + QString::fromUtf8(name));
        };
        EXPECT_EQ(named("GX010042.MP4"), QStringLiteral("ACME/A · Video/A001_ACME.MP4")) << c.name;
        EXPECT_EQ(named("GX020042.MP4"), QStringLiteral("ACME/A · Video/A002_ACME.MP4")) << c.name;
        EXPECT_EQ(named("GX030042.MP4"), QStringLiteral("ACME/A · Video/A003_ACME.MP4")) << c.name;
        EXPECT_EQ(named("GX010043.MP4"), QStringLiteral("ACME/A · Video/A004_ACME.MP4")) << c.name;
    }
}

} // namespace
} // namespace tolvane
