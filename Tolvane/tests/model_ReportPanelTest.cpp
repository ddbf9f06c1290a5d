/*
 * Presses the report panel's keys against a settings file in a temporary folder and reads back
 * what each press stored, with a journal and a text sender that only record. The panel and the
 * tests share one store: a test may write a setting straight into it, and the panel's faces show
 * it at the next reading without being told. Stored keys stay absent until something writes them,
 * so many checks tell an absent key from one holding its default. The recipient splitter, the
 * settings' fallbacks and the consent stamps are tested without the panel.
 */
#include "Fakes.h"
#include "app/base/Recents.h"
#include "app/settings/ReportPanel.h"
#include "app/settings/SettingsModel.h"
#include "app/run/RunAnnouncements.h"
#include "app/base/RunPorts.h"
#include "foundation/HashKind.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// Keeps one entry for each send call, with its whole recipient list, so the size counts sends and
// not recipients.
class RecordingSender final : public TextSender {
public:
    void send(const QStringList& recipients, const QString& body) override { sent.push_back({recipients, body}); }
    std::vector<std::pair<QStringList, QString>> sent;
};

class ReportPanelTest : public ::testing::Test {
protected:
    // The order of these members matters: the store needs the folder's path, and the panel is
    // built last because it is given everything above it. It is also the first to be destroyed.
    QTemporaryDir tmp;
    UserDefaults d{tmp.filePath("defaults.json")};
    fakes::RecordingJournal journal;
    RecordingSender sender;
    int haptics = 0;
    ReportPanel panel{d, journal, sender, [this] { ++haptics; }};

    // One character for each key in face order, 1 when lit: PDF, HTML, PICONS, SHEET, SIGN-OFF,
    // TEXT. The spacer is left out, so index 2 is PICONS.
    QString lit() const
    {
        QString out;
        for (const auto& f : panel.faces())
            if (f.cell != ReportPanel::Cell::spacer)
                out += f.lit ? u'1' : u'0';
        return out;
    }
    QString title(ReportPanel::Cell cell) const
    {
        for (const auto& f : panel.faces())
            if (f.cell == cell)
                return f.title;
        return {};
    }
    // Reads the raw store without the fallbacks, so a key nobody has written comes back as a null
    // QVariant.
    QVariant v(const char* key) const { return d.value(QString::fromLatin1(key)); }
};

} // namespace

TEST_F(ReportPanelTest, FreshInstallFaces)
{
    // PDF lit, HTML dark, PICONS · S lit, SHEET dark, SIGN-OFF lit, TEXT dark.
    EXPECT_EQ(lit(), "101010");
    EXPECT_EQ(title(ReportPanel::Cell::picons), "PICONS · S");
    EXPECT_EQ(title(ReportPanel::Cell::sheet), "SHEET");
    // Six keys and one spacer.
    EXPECT_EQ(panel.faces().size(), 7u);
    EXPECT_TRUE(panel.recents().isEmpty());
}

TEST_F(ReportPanelTest, PaperPressSequence)
{
    // With nothing stored the mode counts as pdf, so HTML joins it and gives both; pressing PDF
    // then leaves html.
    panel.pressPaper("html");
    EXPECT_EQ(v("reportMode"), "both");
    EXPECT_EQ(lit().left(2), "11");
    panel.pressPaper("pdf");
    EXPECT_EQ(v("reportMode"), "html");
    // Pressing the only lit paper turns reporting off and leaves its mode stored.
    panel.pressPaper("html");
    EXPECT_EQ(v("reportingOn"), false);
    EXPECT_EQ(v("reportMode"), "html");
    EXPECT_EQ(lit().left(2), "00");
    EXPECT_EQ(haptics, 1);
    // With reporting off, a paper key starts afresh with that paper alone: the stored html does
    // not turn this into both. The four presses give two haptics, which fits the two that switch
    // reporting off and on.
    panel.pressPaper("pdf");
    EXPECT_EQ(v("reportMode"), "pdf");
    EXPECT_EQ(v("reportingOn"), true);
    EXPECT_EQ(haptics, 2);
}

TEST_F(ReportPanelTest, StepsAndEnsuresTable)
{
    struct Step {
        const char* what;
        std::function<void(ReportPanel&)> press;
        std::vector<std::pair<const char*, QVariant>> before;
        // Only the keys listed are checked; a null QVariant means the key must still be absent.
        std::vector<std::pair<const char*, QVariant>> after;
    };
    const auto sheet = [](ReportPanel& p) { p.pressSheet(); };
    const auto picons = [](ReportPanel& p) { p.pressPicons(); };
    const auto signOff = [](ReportPanel& p) { p.pressSignOff(); };
    // With reporting off, a press switches it on and makes its own item visible, but keeps a size
    // already chosen: large stays large and does not move on to off. An unknown mode becomes pdf.
    // Sign-off on html adds the PDF and lights the line. With reporting on and an unknown mode,
    // PICONS only repairs the mode and leaves its size unset.
    const std::vector<Step> steps = {
        {"sheet with reporting off on html", sheet, {{"reportingOn", false}, {"reportMode", "html"}},
         {{"reportingOn", true}, {"reportMode", "html"}, {"tearSheetMode", "small"}}},
        {"sheet with reporting off on junk", sheet, {{"reportingOn", false}, {"reportMode", "txt"}, {"tearSheetMode", "large"}},
         {{"reportingOn", true}, {"reportMode", "pdf"}, {"tearSheetMode", "large"}}},
        {"picons with reporting off, off", picons, {{"reportingOn", false}, {"reportPiconMode", "off"}},
         {{"reportingOn", true}, {"reportMode", "pdf"}, {"reportPiconMode", "small"}, {"reportPicons", true}}},
        {"picons with reporting off, large", picons, {{"reportingOn", false}, {"reportPiconMode", "large"}},
         {{"reportingOn", true}, {"reportMode", "pdf"}, {"reportPiconMode", "large"}}},
        {"sign-off on html", signOff, {{"reportMode", "html"}, {"signOffLine", false}},
         {{"reportMode", "both"}, {"signOffLine", true}}},
        {"sign-off on pdf flips", signOff, {{"signOffLine", true}}, {{"signOffLine", false}}},
        {"picons on junk mode", picons, {{"reportMode", "txt"}}, {{"reportMode", "pdf"}, {"reportPiconMode", QVariant()}}},
        {"sheet junk goes off", sheet, {{"tearSheetMode", "medium"}}, {{"tearSheetMode", "off"}}},
        {"picons junk goes small", picons, {{"reportPiconMode", "medium"}}, {{"reportPiconMode", "small"}, {"reportPicons", true}}},
    };
    for (const Step& s : steps) {
        // One panel and one store serve all the steps, so each starts by dropping the six keys;
        // otherwise a value left by the step before would decide the result.
        for (const char* k : {"reportingOn", "reportMode", "reportPicons", "reportPiconMode", "tearSheetMode", "signOffLine"})
            d.remove(QString::fromLatin1(k));
        for (const auto& [k, val] : s.before)
            d.set(QString::fromLatin1(k), val);
        s.press(panel);
        for (const auto& [k, val] : s.after)
            EXPECT_EQ(v(k), val) << s.what << ": " << k;
    }
}

TEST_F(ReportPanelTest, ThreePressesCycle)
{
    QStringList picons, sheets;
    QList<bool> flags;
    // Picons start at small, so the first press gives large, then off, then small. The sheet
    // starts at off and goes small, large, off. The reportPicons flag is written along with the
    // size and is false only at off.
    for (int i = 0; i < 3; ++i) {
        panel.pressPicons();
        picons << v("reportPiconMode").toString();
        flags << v("reportPicons").toBool();
        panel.pressSheet();
        sheets << v("tearSheetMode").toString();
    }
    EXPECT_EQ(picons, QStringList({"large", "off", "small"}));
    EXPECT_EQ(flags, QList<bool>({true, false, true}));
    EXPECT_EQ(sheets, QStringList({"small", "large", "off"}));
    // An empty size word hands the choice to the reportPicons flag: false reads as off and the
    // title loses its size, true reads as small.
    d.set("reportPiconMode", "");
    d.set("reportPicons", false);
    EXPECT_EQ(title(ReportPanel::Cell::picons), "PICONS");
    EXPECT_EQ(lit()[2], u'0');
    d.set("reportPicons", true);
    EXPECT_EQ(title(ReportPanel::Cell::picons), "PICONS · S");
    EXPECT_EQ(lit()[2], u'1');
}

TEST_F(ReportPanelTest, LockedKeysChangeNothingButTheFieldStillWorks)
{
    panel.setLocked(true);
    for (auto cell : {ReportPanel::Cell::pdf, ReportPanel::Cell::html, ReportPanel::Cell::picons, ReportPanel::Cell::sheet,
                      ReportPanel::Cell::signOff, ReportPanel::Cell::text})
        panel.press(cell);
    // Null, not merely the default: a locked press must not write a key at all.
    EXPECT_TRUE(d.value("reportMode").isNull());
    EXPECT_TRUE(d.value("textNotifyOn").isNull());
    EXPECT_TRUE(d.value("tearSheetMode").isNull());
    // The lock covers the keys only. Typing recipients and choosing a recent still write, and the
    // chosen entry replaces the field instead of being added to it.
    panel.setRecipientsText("555 0100");
    EXPECT_EQ(v("textNotifyNumbers"), "555 0100");
    Recents::remember(d, "PHONE", "555 0199");
    panel.chooseRecent("555 0199");
    EXPECT_EQ(v("textNotifyNumbers"), "555 0199");
}

TEST_F(ReportPanelTest, TextNotifyTestGoesToEachRecipientAsItsOwnArgument)
{
    // Switching on sends a test text at once if there is anyone to send it to; with an empty field
    // it leaves only a line in the journal.
    panel.pressTextNotify();
    EXPECT_EQ(v("textNotifyOn"), true);
    EXPECT_EQ(journal.lines, QStringList({"TEXT NOTIFY · test skipped — no recipients yet"}));
    EXPECT_TRUE(sender.sent.empty());

    // Semicolons, commas and line ends separate recipients, the pieces are trimmed and blank ones
    // dropped. Three remain, and each stays one list item exactly as typed, inner spaces and
    // quotes included.
    panel.setRecipientsText(" +1 555 0100 ;   \t , 'x'; rm -rf ~ \n");
    panel.returnPressed();
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].first, QStringList({"+1 555 0100", "'x'", "rm -rf ~"}));
    EXPECT_EQ(sender.sent[0].second, ReportPanel::testText);
    EXPECT_EQ(journal.lines.last(), "TEXT NOTIFY · test on switch-on");

    panel.pressTextNotify(); // off: nothing sent
    panel.returnPressed();   // Return while off: nothing at all
    EXPECT_EQ(sender.sent.size(), 1u);
    // The skipped test and the one sent; switching off writes no line.
    EXPECT_EQ(journal.lines.size(), 2);
}

TEST(RecipientsTest, SplitTable)
{
    struct Case {
        const char* field;
        QStringList out;
    };
    // Spaces inside a piece do not split it, so "555 0100" stays one recipient. Fields made of
    // separators alone give an empty list, not a list of empty texts.
    for (const Case& c : std::vector<Case>{{"", {}},
                                           {" 555 0100 ; \t , 555 0101 ", {"555 0100", "555 0101"}},
                                           {"a@b.c\nd@e.f\r\n", {"a@b.c", "d@e.f"}},
                                           {";;,,", {}},
                                           {"  x  ", {"x"}}})
        EXPECT_EQ(RunAnnouncements::recipients(QString::fromUtf8(c.field)), c.out) << c.field;
}

TEST_F(ReportPanelTest, RecentsRememberForgetClear)
{
    // Of n0 to n11 the newest ten stay, n11 down to n2. "N3" then takes the place of n3 at the
    // front, so the size remains ten.
    for (int i = 0; i < 12; ++i)
        Recents::remember(d, "PHONE", QStringLiteral("n%1").arg(i));
    Recents::remember(d, "PHONE", "  N3 ");
    QStringList r = panel.recents();
    EXPECT_EQ(r.size(), 10);
    EXPECT_EQ(r.first(), "N3");
    EXPECT_FALSE(r.contains("n3"));
    Recents::remember(d, "PHONE", "n4");
    Recents::remember(d, "PHONE", "   ");
    panel.forgetRecent("N4");
    EXPECT_FALSE(panel.recents().contains("n4", Qt::CaseInsensitive));
    // Counts the panel's own forget and clear calls; entries remembered through Recents do not
    // move it.
    EXPECT_EQ(panel.recentsBump(), 1);
    panel.clearRecents();
    EXPECT_FALSE(d.contains("recent.PHONE"));
    EXPECT_TRUE(panel.recents().isEmpty());
    // One forget, one clear and these 254 make 256, and the count wraps to 0. It moves even when
    // the list is already empty, and a reader can compare it for change but not for order.
    for (int i = 0; i < 254; ++i)
        panel.clearRecents();
    EXPECT_EQ(panel.recentsBump(), 0);
}

TEST(SettingsKeysTest, FreshInstallReadsEveryDefaultAndWrongTypesReadTheDefault)
{
    QTemporaryDir tmp;
    UserDefaults d(tmp.filePath("d.json"));
    // What each key reads as before anything is stored. The empty reportPiconMode is a real
    // default: together with reportPicons true it means small.
    const std::vector<std::pair<const char*, QVariant>> fresh = {
        {"soundOn", true},           {"notifyOnFinish", false},     {"deckKeepOnTop", false},   {"autoLoadCards", false},
        {"shareAnonymousData", false}, {"shareCrashReports", false}, {"beta.usage.consent", false},
        {"imageHandling", "TOGETHER"}, {"doubleCheckSource", false}, {"qcDecode", false},        {"pref.xmlBesideClips", false},
        {"verify.algorithm", "xxh64"}, {"ascManifest", false},       {"pref.mhlManifest", false}, {"memoraSyncEnabled", false},
        {"reportingOn", true},       {"reportMode", "pdf"},         {"reportPicons", true},     {"reportPiconMode", ""},
        {"tearSheetMode", "off"},    {"signOffLine", true},         {"textNotifyOn", false},    {"textNotifyNumbers", ""},
        {"folderNested", false},     {"folderTagged", false}};
    for (const auto& [key, value] : fresh) {
        const QString k = QString::fromLatin1(key);
        EXPECT_EQ(SettingsKeys::fallback(k), value) << key;
        // The type of the expected value picks the reader: flag for switches, word for texts.
        if (value.typeId() == QMetaType::Bool)
            EXPECT_EQ(SettingsKeys::flag(d, k), value.toBool()) << key;
        else
            EXPECT_EQ(SettingsKeys::word(d, k), value.toString()) << key;
    }
    // A text is not taken for a switch, even when it spells one. Each of these two texts says the
    // opposite of its key's default, so a conversion would show.
    d.set("pref.xmlBesideClips", "true");
    EXPECT_FALSE(SettingsKeys::flag(d, "pref.xmlBesideClips"));
    d.set("soundOn", "false");
    EXPECT_TRUE(SettingsKeys::flag(d, "soundOn"));
    // A word that is not taken as an algorithm gives the default one.
    d.set("verify.algorithm", "SHA256");
    EXPECT_EQ(HashKinds::chosen(d), HashKind::xxh64);
}

// Sharing can be turned off again; the moment is recorded, and agreeing
// later clears it.
TEST(ConsentTest, AgreeWithdrawAgain)
{
    QTemporaryDir tmp;
    UserDefaults d(tmp.filePath("d.json"));
    const QDateTime t1(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());
    // An earlier withdrawal is put in place first, so that agreeing has something to remove.
    d.set("consent.withdrawnAt", t1.addDays(-9));
    Consent::agree(d, t1);
    EXPECT_TRUE(Consent::sharing(d));
    EXPECT_EQ(d.integer("consent.policyVersion"), 2);
    EXPECT_EQ(d.date("consent.agreedAt"), t1);
    EXPECT_FALSE(d.contains("consent.withdrawnAt"));
    const QDateTime t2 = t1.addDays(3);
    // Withdrawing stamps its own moment and keeps the time of the agreement.
    Consent::withdraw(d, t2);
    EXPECT_FALSE(Consent::sharing(d));
    EXPECT_EQ(d.date("consent.withdrawnAt"), t2);
    EXPECT_EQ(d.date("consent.agreedAt"), t1);
}
