/*
 * Follows a folder map from word counts to real directories: the template tables turn keys and
 * counts into names, makePlan sets those names under a client and project root, and createFolders
 * makes them on disk beside a JSON marker. The first group of tests needs no plan and looks at the
 * tables, at a bank's folders and at their presence on a drive. The second group runs one shared
 * set of choices through planning, building and preview, and compares the returned words and
 * counts with the disk. Tests that touch the disk work in their own temporary directory, so they
 * can run in any order.
 */
#include "naming/FolderMapBuild.h"
#include "naming/FolderTemplates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tolvane;
namespace FT = tolvane::FolderTemplates;
namespace FM = tolvane::FolderMapBuild;

namespace {
// Literals go through fromUtf8 because many expected names hold a middle dot or an accented
// letter.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* i : items)
        out << QString::fromUtf8(i);
    return out;
}
// A file that can't be opened reads as empty, so a missing marker shows up as a failed comparison
// with the planned bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Table sizes are pinned in section order, so moving a key from one section to another changes two
// numbers here, and adding a key to a preset changes that preset's count.
TEST(FolderTemplatesTest, TablesHoldEveryKeyOnceAndThePresetsTheirCounts)
{
    std::vector<qsizetype> sizes;
    QSet<QString> seen;
    for (const FT::Section& s : FT::sections()) {
        sizes.push_back(s.keys.size());
        for (const QString& k : s.keys)
            EXPECT_FALSE(seen.contains(k)) << k.toStdString();
        // Joined only after the section's keys were looked up; done earlier, each key would find
        // itself in the set and fail.
        seen.unite(QSet<QString>(s.keys.begin(), s.keys.end()));
    }
    EXPECT_EQ(sizes, (std::vector<qsizetype>{7, 20, 15, 12, 16, 10}));
    const std::vector<std::pair<const char*, size_t>> presets = {{"Wedding", 35}, {"Music Video", 34}, {"Commercial", 38},
                                                                 {"Documentary", 35}, {"Corporate", 30}, {"Event", 25},
                                                                 {"Real Estate", 21}, {"Social", 18}, {"Training", 24},
                                                                 {"Product", 25}};
    // Must stop the test on a mismatch, since the loop below indexes the real presets by the
    // length of this list.
    ASSERT_EQ(FT::presets().size(), presets.size());
    for (size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(FT::presets()[i].name, QString::fromUtf8(presets[i].first));
        EXPECT_EQ(FT::presets()[i].keys.size(), presets[i].second) << presets[i].first;
        // Keys that begin with Camera_ need no section of their own, because countsForPreset folds
        // them into the single key Camera.
        for (const QString& k : FT::presets()[i].keys)
            EXPECT_TRUE(k.startsWith("Camera_") || FT::sectionOf(k)) << k.toStdString();
    }
    // Wedding lists 35 keys, three of them cameras: the three become one entry with count 3, which
    // leaves 35 - 3 + 1 = 33 entries. Music Video goes the same way, 34 - 4 + 1 = 31.
    const auto wedding = FT::countsForPreset(0);
    EXPECT_EQ(wedding.at("Camera"), 3);
    EXPECT_EQ(wedding.size(), 33u);
    const auto music = FT::countsForPreset(1);
    EXPECT_EQ(music.at("Camera"), 4);
    EXPECT_EQ(music.size(), 31u);
    // Preset 7 is Social, which plans no paperwork. A key without a section is given an empty
    // label, so the lookup result is never read when there is none.
    for (const auto& [key, count] : FT::countsForPreset(7))
        EXPECT_NE(FT::sectionOf(key) ? FT::sectionOf(key)->label : QString(), "Paperwork");
    // Real Estate, Social and Product, by their place in the list above, each plan a single
    // camera.
    for (int social : {6, 7, 9})
        EXPECT_EQ(FT::countsForPreset(social).at("Camera"), 1);
}

// A count of one gives the bare name, and a higher count adds a letter for cameras or a two-digit
// number for other words. Zero and negative counts give no names at all.
TEST(FolderTemplatesTest, NamesForAKeyAndACount)
{
    struct Case {
        const char* key;
        qint64 count;
        QStringList names;
    };
    // Camera letters end at Z, so asking for 30 cameras yields 26 names and not a second round of
    // letters.
    QStringList thirty;
    for (char c = 'A'; c <= 'Z'; ++c)
        thirty << QStringLiteral("Camera ") + QChar(c);
    const std::vector<Case> cases = {
        {"Camera", 1, L({"Camera"})},
        {"Camera", 3, L({"Camera A", "Camera B", "Camera C"})},
        {"Camera", 30, thirty},
        {"Camera", 0, {}},
        {"Camera", -2, {}},
        {"Crane_or_Jib", 1, L({"Crane or Jib"})},
        {"Crane_or_Jib", 2, L({"Crane or Jib 01", "Crane or Jib 02"})},
        {"Drone", 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FT::names(c.key, c.count), c.names) << c.key << " " << c.count;
    // Two digits are a minimum width, not a limit: the hundredth name is written with three.
    EXPECT_EQ(FT::names("Drone", 100).last(), "Drone 100");
}

TEST(FolderTemplatesTest, ActiveSectionsAndBankFolders)
{
    EXPECT_TRUE(FT::activeSections({}).empty());
    // Drone counts zero, so its row goes, and with it the section that would have held nothing
    // else; only Audio is left.
    const auto one = FT::activeSections({{"Voice_Over", 2}, {"Drone", 0}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].section->label, "Audio");
    EXPECT_EQ(one[0].rows, (std::vector<FT::Row>{{"Voice_Over", 2}}));

    // Without nesting the names stand alone. Camera comes out ahead of Drone although the bank is
    // written the other way round.
    FT::BankWords bank{{{"Drone", 1}, {"Camera", 2}}, {}};
    EXPECT_EQ(FT::bankFolders(bank, false, std::nullopt),
              (std::vector<FT::BankEntry>{{"Camera", L({"Camera A", "Camera B"})}, {"Drone", L({"Drone"})}}));
    // Nesting puts the section's label in front as a parent folder. A tag of spaces counts as no
    // tag and adds no suffix.
    EXPECT_EQ(FT::bankFolders(bank, true, QStringLiteral("   ")),
              (std::vector<FT::BankEntry>{{"Camera", L({"Camera/Camera A", "Camera/Camera B"})},
                                          {"Drone", L({"Camera/Drone"})}}));
    // One case for each way a word can differ: Boom_Mic counts zero and keeps an entry with no
    // folders, Zebra belongs to no section and so gets no parent even when nested, and the custom
    // word made of a dot and a slash cleans to nothing and is dropped. The tag is trimmed and
    // added to the last folder only, so The Edit stays bare.
    FT::BankWords tagged{{{"Rough_Cuts", 1}, {"Zebra", 1}, {"Boom_Mic", 0}}, L({"Stills", " ./ ", "B-Roll"})};
    EXPECT_EQ(FT::bankFolders(tagged, true, QStringLiteral(" Gala ")),
              (std::vector<FT::BankEntry>{{"Boom_Mic", {}},
                                          {"Rough_Cuts", L({"The Edit/Rough Cuts · Gala"})},
                                          {"Zebra", L({"Zebra · Gala"})},
                                          {"custom:Stills", L({"Stills · Gala"})},
                                          {"custom:B-Roll", L({"B-Roll · Gala"})}}));
}

// A bank whose every word counts zero plans no folder: it must say so and not
// pass for a bank that plans some.
TEST(FolderTemplatesTest, ABankOfZeroCountsPlansNoFoldersAndSaysSo)
{
    const FT::BankWords zeros{{{"Drone", 0}, {"Camera", 0}}, {}};
    EXPECT_FALSE(FT::bankPlansFolders(zeros));
    // The note is dereferenced on the next line, so its absence has to end the test here.
    ASSERT_TRUE(FT::emptyBankNote(zeros));
    EXPECT_EQ(*FT::emptyBankNote(zeros), "· folder bank: every word counts zero — no folders planned");
    // Entries still come back for words that count zero, so a bank that plans nothing can't be
    // recognised by an empty result; the folder lists inside have to be looked at.
    for (const auto& e : FT::bankFolders(zeros, false, std::nullopt))
        EXPECT_TRUE(e.folders.isEmpty());
    EXPECT_TRUE(FT::bankPlansFolders({{{"Drone", 0}, {"Camera", 1}}, {}}));
    EXPECT_TRUE(FT::bankPlansFolders({{}, L({"Stills"})}));
    // A custom word made of dots cleans to nothing, so it doesn't count as a planned folder.
    EXPECT_FALSE(FT::bankPlansFolders({{}, L({" ... "})}));
    EXPECT_FALSE(FT::emptyBankNote({{{"Camera", 1}}, {}}));
}

TEST(FolderTemplatesTest, PresenceOfABanksFoldersOnADrive)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QDir(root).mkpath("Job/Camera A");
    QDir(root).mkpath("Job/Camera B");
    // A plain file under the name planned for Drone: presence asks for a directory, so Drone must
    // be reported missing.
    QFile file(root + "/Job/Drone");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const std::vector<FT::BankEntry> plan = {{"Camera", L({"Camera A", "Camera B"})}, {"Drone", L({"Drone"})}, {"Boom_Mic", {}},
                                             {"Voice_Over", L({"Voice Over"})}};
    const auto present = FT::keysPresent(root, "Job/", plan);
    // Camera is present because both of its folders exist. Boom_Mic plans no folder, so nothing of
    // it can be missing and it counts as present, while Voice_Over was never made.
    EXPECT_EQ(present, (std::map<QString, bool>{{"Camera", true}, {"Drone", false}, {"Boom_Mic", true}, {"Voice_Over", false}}));
}

namespace {
// The preset index only supplies the template name in the marker; the folders come from the counts
// set here, two cameras and one voice-over. The naming date differs from the press time below, so
// a test can tell which of the two ended up in a name.
FM::Choices gala(bool nested)
{
    FM::Choices c;
    c.client = "Acme";
    c.project = "Spring Gala";
    c.counts = {{"Camera", 2}, {"Voice_Over", 1}};
    c.nested = nested;
    c.presetIx = 0;
    c.namingDate = "2025-06-01";
    return c;
}
// Fixed in UTC, so the marker's creation time reads the same in whatever time zone the tests run.
const QDateTime pressed(QDate(2025, 3, 1), QTime(9, 30, 0), QTimeZone::utc());
} // namespace

// The number in front belongs to the section, not to the folder: both flat camera folders carry
// 01. In the nested plan a parent is listed before its children, and the section folders carry the
// project suffix too. A trailing slash on the location makes no difference to the root.
TEST(FolderMapTest, PlanNestedAndFlat)
{
    const FM::BuildPlan nested = FM::makePlan("/Volumes/Work/Jobs/", gala(true), pressed);
    EXPECT_EQ(nested.root, "/Volumes/Work/Jobs/Acme/Spring Gala · 2025-06-01");
    EXPECT_EQ(nested.folders, L({"01 · Camera · Spring Gala", "01 · Camera · Spring Gala/Camera A · Spring Gala",
                                 "01 · Camera · Spring Gala/Camera B · Spring Gala", "02 · Audio · Spring Gala",
                                 "02 · Audio · Spring Gala/Voice Over · Spring Gala"}));
    const FM::BuildPlan flat = FM::makePlan("/Volumes/Work/Jobs", gala(false), pressed);
    EXPECT_EQ(flat.folders, L({"01 · Camera A · Spring Gala", "01 · Camera B · Spring Gala", "02 · Voice Over · Spring Gala"}));
    // Without a project the folders lose their suffix, but the root still needs a name and falls
    // back to Untitled Project.
    FM::Choices bare = gala(false);
    bare.project.clear();
    EXPECT_EQ(FM::makePlan("/x", bare, pressed).folders, L({"01 · Camera A", "01 · Camera B", "02 · Voice Over"}));
    EXPECT_EQ(FM::makePlan("/x", bare, pressed).root, "/x/Acme/Untitled Project · 2025-06-01");
}

// The marker is compared byte by byte: sorted keys, two-space indents, a space before each colon,
// escaped slashes, accents as plain UTF-8 and no final newline. Paths are relative to the project
// folder, and bins lists the camera folders but not the section folder that holds them. The slash
// in the client's name becomes a dash.
TEST(FolderMapTest, MarkerIsByteExact)
{
    FM::Choices c = gala(true);
    c.counts = {{"Camera", 2}};
    c.client = "Acme/West";
    c.project = "Gala Été";
    const FM::BuildPlan plan = FM::makePlan("/tmp/x", c, pressed);
    ASSERT_TRUE(plan.card);
    const QByteArray expected = QStringLiteral(
        "{\n"
        "  \"bins\" : [\n"
        "    {\n"
        "      \"path\" : \"01 · Camera · Gala Été\\/Camera A · Gala Été\",\n"
        "      \"role\" : \"Camera A\",\n"
        "      \"section\" : \"Camera\"\n"
        "    },\n"
        "    {\n"
        "      \"path\" : \"01 · Camera · Gala Été\\/Camera B · Gala Été\",\n"
        "      \"role\" : \"Camera B\",\n"
        "      \"section\" : \"Camera\"\n"
        "    }\n"
        "  ],\n"
        "  \"client\" : \"Acme-West\",\n"
        "  \"created\" : \"2025-03-01T09:30:00Z\",\n"
        "  \"nested\" : true,\n"
        "  \"project\" : \"Gala Été\",\n"
        "  \"template\" : \"Wedding\",\n"
        "  \"tolvaneFolderMap\" : 1\n"
        "}").toUtf8();
    EXPECT_EQ(*plan.card, expected);
}

TEST(FolderMapTest, MakeMapBuildsThenFindsEverythingThere)
{
    QTemporaryDir tmp;
    const FM::BuildPlan plan = FM::makePlan(tmp.path(), gala(true), pressed);
    const FM::Result first = FM::createFolders(plan);
    // Five planned folders plus the project folder make six; the client's folder above it is made
    // as well but not counted.
    EXPECT_EQ(first.words, "✓ 6 folders created");
    EXPECT_EQ(first.created, 6);
    for (const QString& f : plan.folders)
        EXPECT_TRUE(QFileInfo(plan.root + "/" + f).isDir()) << f.toStdString();
    EXPECT_EQ(readAll(plan.root + "/.tolvanemap.json"), *plan.card);
    // Planned a day later, so this plan's own marker has another creation time. Had the second
    // build rewritten the file, the comparison with the first plan's bytes below would fail.
    const FM::Result again = FM::createFolders(FM::makePlan(tmp.path(), gala(true), pressed.addDays(1)));
    EXPECT_EQ(again.words, "· every folder was already there");
    EXPECT_EQ(again.created, 0);
    // The first marker stands unchanged.
    EXPECT_EQ(readAll(plan.root + "/.tolvanemap.json"), *plan.card);
    // Every preview line is now marked built.
    const auto lines = FM::previewLines(gala(true), FM::walkBuilt(tmp.path(), "Acme", plan.root.section('/', -1)));
    // Client, project and the five planned folders give seven lines. The first member of a line is
    // its depth, 0 for the client down to 3 for a camera inside its section.
    ASSERT_EQ(lines.size(), 7u);
    for (const auto& l : lines)
        EXPECT_TRUE(l.built) << l.name.toStdString();
    EXPECT_EQ(lines[0], (FM::PreviewLine{0, "Acme", true}));
    EXPECT_EQ(lines[2], (FM::PreviewLine{2, "01 · Camera · Spring Gala", true}));
    EXPECT_EQ(lines[3], (FM::PreviewLine{3, "Camera A · Spring Gala", true}));
}

TEST(FolderMapTest, EmptyCountsMakeTheProjectFolderAndMarkerOnly)
{
    QTemporaryDir tmp;
    FM::Choices c = gala(true);
    // A count of zero is enough to plan nothing, so the one folder reported below is the project
    // folder itself.
    c.counts = {{"Drone", 0}};
    const FM::BuildPlan plan = FM::makePlan(tmp.path(), c, pressed);
    EXPECT_TRUE(plan.folders.isEmpty());
    EXPECT_EQ(FM::createFolders(plan).words, "✓ 1 folders created");
    EXPECT_TRUE(QFileInfo::exists(plan.root + "/.tolvanemap.json"));
    EXPECT_EQ(FM::createFolders(plan).words, "· every folder was already there");
}

TEST(FolderMapTest, AStopLeavesTheMarkerAndSaysStopped)
{
    QTemporaryDir tmp;
    const FM::BuildPlan plan = FM::makePlan(tmp.path(), gala(true), pressed);
    // The callback is asked before each folder and a true answer ends the build. It says no for
    // the project folder and the first planned one, then yes at the third question, so two folders
    // are made.
    int asked = 0;
    // The run starts after the project folder and one more are made.
    const FM::Result r = FM::createFolders(plan, [&] { return ++asked > 2; });
    EXPECT_EQ(r.created, 2);
    EXPECT_TRUE(QFileInfo::exists(plan.root + "/.tolvanemap.json"));
    EXPECT_FALSE(QFileInfo::exists(plan.root + "/" + plan.folders.last()));
    // Once the build was stopped, the stop message replaces the result's own words; otherwise they
    // pass through unchanged.
    EXPECT_EQ(FM::finishWords(true, r.words), "✕ stopped — run started or window closed");
    EXPECT_EQ(FM::finishWords(false, r.words), r.words);
}

// The location swapped for a link while the map is built: nothing is built
// where the link leads, what was built stands whole in the folder first
// opened, and the words say the build failed rather than "✓ 6 folders
// created".
TEST(FolderMapTest, ALocationSwappedForALinkMidBuildEndsTheBuildAndSaysSo)
{
    struct Case {
        int swapBefore; // the folder, counted from 1, before which the swap happens
        int created;
        const char* words;
    };
    // With nothing made yet, the words say the location could not be written; after two folders
    // they give that count before the reason.
    for (const Case& c : {Case{1, 0, "✕ could not write here — Jobs — moved or replaced while the map was being built"},
                          Case{3, 2, "⚠ 2 created, then failed: Jobs — moved or replaced while the map was being built"}}) {
        SCOPED_TRACE(c.swapBefore);
        QTemporaryDir tmp;
        const QString jobs = tmp.filePath("Jobs"), moved = tmp.filePath("Jobs moved"), elsewhere = tmp.filePath("Elsewhere");
        ASSERT_TRUE(QDir().mkpath(jobs));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        const FM::BuildPlan plan = FM::makePlan(jobs, gala(true), pressed);
        int asked = 0;
        // Used here as a hook that runs just before each folder. It always answers false, so the
        // build can't end because of a requested stop and createFolders has to notice the swap
        // itself.
        const FM::Result r = FM::createFolders(plan, [&] {
            if (++asked == c.swapBefore) {
                EXPECT_TRUE(QDir().rename(jobs, moved));
                EXPECT_TRUE(QFile::link(elsewhere, jobs));
            }
            return false;
        });
        EXPECT_EQ(r.words, QString::fromUtf8(c.words));
        EXPECT_EQ(r.created, c.created);
        // Hidden entries are included because the marker's name starts with a dot and would
        // otherwise go unseen.
        EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
        // The folders made before the swap are in the folder first opened,
        // under the client's folder, parents first.
        const QString builtRoot = moved + plan.root.mid(jobs.size());
        EXPECT_EQ(QFileInfo(builtRoot).isDir(), c.created > 0);
        // The created count includes the project folder, hence the offset of one: with two
        // created, only the planned folder at index 0 exists.
        for (int i = 0; i < plan.folders.size(); ++i)
            EXPECT_EQ(QFileInfo(builtRoot + "/" + plan.folders[i]).isDir(), i + 1 < c.created) << plan.folders[i].toStdString();
    }
}

// Three flat folders are planned and a file already holds the first name, so two are created and
// the file is left to stand. This differs from keysPresent, which reports a file as missing.
TEST(FolderMapTest, AFileWhereAFolderIsPlannedCountsAsThere)
{
    QTemporaryDir tmp;
    FM::Choices c = gala(false);
    c.client.clear();
    const FM::BuildPlan plan = FM::makePlan(tmp.path(), c, pressed);
    QDir().mkpath(plan.root);
    QFile f(plan.root + "/" + plan.folders[0]);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(FM::createFolders(plan).words, "✓ 2 folders created");
}

// The card is refused only where the location lies on it: a prefix that
// stops in the middle of a name ("CARD" of "CARD2") is another volume.
TEST(FolderMapTest, CardRefusalTable)
{
    const QString card = QStringLiteral("✕ THAT'S THE CARD — TOLVANE NEVER WRITES TO A CARD");
    struct Case {
        const char* card;
        const char* location;
        bool refused;
    };
    // Paths are resolved before they are compared, so a detour through DCIM/.. stays on the card
    // and X/../CARD leads onto it. A trailing slash on the card is ignored, and upper and lower
    // case are different names.
    for (const Case& c : std::vector<Case>{{"/media/u/CARD", "/media/u/CARD", true},
                                           {"/media/u/CARD", "/media/u/CARD/DCIM/../Jobs", true},
                                           {"/media/u/CARD/", "/media/u/CARD/Jobs", true},
                                           {"/media/u/CARD", "/media/u/CARD2", false},
                                           {"/media/u/CARD", "/media/u/CARD2/Jobs", false},
                                           {"/media/u/CARD", "/media/u/CARD 1/Jobs", false},
                                           {"/media/u/CARD", "/media/u/card/Jobs", false},
                                           {"/media/u/CARD", "/media/u/X/../CARD/Jobs", true}}) {
        const auto r = FM::refusal(false, QString::fromUtf8(c.card), QString::fromUtf8(c.location));
        EXPECT_EQ(r.has_value(), c.refused) << c.card << " " << c.location;
        if (r)
            EXPECT_EQ(*r, card);
    }
    // The location's volume says it lies on the card, whatever its path reads.
    EXPECT_EQ(FM::refusal(false, QStringLiteral("/media/u/CARD"), QStringLiteral("/mnt/bind/Jobs"),
                          [](const QString&) { return std::optional<QString>(QStringLiteral("/media/u/CARD")); }),
              card);
    // A running offload refuses by itself, with neither card nor location given.
    EXPECT_EQ(FM::refusal(true, std::nullopt, std::nullopt), "✕ OFFLOAD RUNNING — FOLDER MAP WAITS");
    // Without a card there is nothing to protect, so even a path that looks like one is accepted.
    EXPECT_FALSE(FM::refusal(false, std::nullopt, QStringLiteral("/media/u/CARD")));
}

TEST(FolderMapTest, PreviewBeforeAnyBuild)
{
    FM::Choices c;
    c.client = "Acme";
    c.namingDate = "2025-06-01";
    EXPECT_EQ(FM::previewLines(c, {}), (std::vector<FM::PreviewLine>{{0, "Acme", false}, {1, "Untitled Project · 2025-06-01", false}}));
    // With no client the project moves up to depth 0 and its folders to depth 1, so no blank line
    // is left at the top.
    c.client.clear();
    c.project = "Spring Gala";
    c.counts = {{"Camera", 2}, {"Voice_Over", 1}};
    c.nested = false;
    EXPECT_EQ(FM::previewLines(c, {}),
              (std::vector<FM::PreviewLine>{{0, "Spring Gala · 2025-06-01", false},
                                            {1, "01 · Camera A · Spring Gala", false},
                                            {1, "01 · Camera B · Spring Gala", false},
                                            {1, "02 · Voice Over · Spring Gala", false}}));
}
