// The renamer's calendar, the CLIENT and PROJECT recents with the wells'
// waiting rule, and the folder-word bank, on settings files of their own.
#include "Fakes.h"
#include "app/renamer/FolderBank.h"
#include "app/base/Recents.h"
#include "app/renamer/JobRecents.h"
#include "app/renamer/MonthCalendar.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tolvane;
namespace Recents = tolvane::app::Recents;
using namespace tolvane::app::renamer;

namespace {

// Lengths of the three runs a month grid is made of: blank cells, days, blank cells.
struct Shape {
    int leading = 0, days = 0, trailing = 0;
};

// Each loop eats one run and stops at the first cell of the other sort, so the index reaches the
// end only when the days lie in one block. Day, blank, day would give one day and one trailing
// blank, stop at index 2 of 3 and fail the expectation, while the shape is still returned.
Shape shapeOf(const std::vector<std::optional<QDate>>& list)
{
    Shape s;
    size_t i = 0;
    while (i < list.size() && !list[i])
        ++s.leading, ++i;
    while (i < list.size() && list[i])
        ++s.days, ++i;
    while (i < list.size() && !list[i])
        ++s.trailing, ++i;
    EXPECT_EQ(i, list.size()) << "days run without holes";
    return s;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test reaches a defaults
        // pointer that is still null.
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
    }
    // Declared before the store that writes into it: members are destroyed in reverse order, so
    // the store goes while its folder still exists.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
};

} // namespace

TEST(MonthCalendarTest, SixWeeksWithTheLocalesFirstWeekday)
{
    struct Row {
        int year, month;
        Qt::DayOfWeek first;
        Shape shape;
    };
    // 1 February 2026 is a Sunday, so a week starting on Sunday has no leading blank and one
    // starting on Monday has six. 1 August is a Saturday, which gives six and five. The trailing
    // run fills the grid up to six weeks, as in 6 + 31 + 5 = 42, even where February leaves two
    // whole weeks empty.
    const std::vector<Row> rows{
        {2026, 2, Qt::Sunday, {0, 28, 14}},
        {2026, 2, Qt::Monday, {6, 28, 8}},
        {2026, 8, Qt::Sunday, {6, 31, 5}},
        {2026, 8, Qt::Monday, {5, 31, 6}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QStringLiteral("%1-%2 first %3").arg(r.year).arg(r.month).arg(int(r.first)).toStdString());
        // Built from the 17th, so the grid has to find the 1st by itself.
        const MonthCalendar cal(QDate(r.year, r.month, 17).startOfDay(), r.first);
        const auto days = cal.days();
        ASSERT_EQ(days.size(), 42u);
        const Shape s = shapeOf(days);
        EXPECT_EQ(s.leading, r.shape.leading);
        EXPECT_EQ(s.days, r.shape.days);
        EXPECT_EQ(s.trailing, r.shape.trailing);
        // The run lengths alone would not notice days shifted by one, so the first filled cell
        // must hold the 1st.
        EXPECT_EQ(*days[size_t(s.leading)], QDate(r.year, r.month, 1));
    }
    // The first weekday comes from the locale.
    EXPECT_EQ(QLocale(QStringLiteral("en_US")).firstDayOfWeek(), Qt::Sunday);
    EXPECT_EQ(QLocale(QStringLiteral("de_DE")).firstDayOfWeek(), Qt::Monday);
}

TEST(MonthCalendarTest, WeekdayLettersTurnToTheFirstWeekday)
{
    const QStringList sunday{"S", "M", "T", "W", "T", "F", "S"};
    // The letters come in starting at Sunday and turn left by the weekday's distance from it:
    // Monday moves one letter to the end, Saturday six. S and T each stand for two days, so only
    // the order tells them apart.
    EXPECT_EQ(MonthCalendar::rotatedLetters(sunday, Qt::Sunday), sunday);
    EXPECT_EQ(MonthCalendar::rotatedLetters(sunday, Qt::Monday), (QStringList{"M", "T", "W", "T", "F", "S", "S"}));
    EXPECT_EQ(MonthCalendar::rotatedLetters(sunday, Qt::Saturday), (QStringList{"S", "S", "M", "T", "W", "T", "F"}));
    const QLocale english(QStringLiteral("en_US"));
    // The locale is handed in, so the letters and the title do not depend on the machine's own
    // settings.
    const MonthCalendar monday(QDate(2026, 8, 3).startOfDay(), Qt::Monday, english);
    EXPECT_EQ(monday.weekdayLetters(), (QStringList{"M", "T", "W", "T", "F", "S", "S"}));
    EXPECT_EQ(monday.title(), QStringLiteral("August 2026"));
}

TEST(MonthCalendarTest, ArrowsMoveTheMonthAndPicksWriteTheDay)
{
    // February has no 31st, yet one step from this date must land in February. The visible month
    // is given as its first day, so the chosen day plays no part in the stepping.
    const QDateTime date = QDateTime(QDate(2026, 1, 31), QTime(15, 20));
    MonthCalendar cal(date, Qt::Sunday, QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(cal.visibleMonth(), QDate(2026, 1, 1));
    cal.stepMonth(+1);
    EXPECT_EQ(cal.visibleMonth(), QDate(2026, 2, 1));
    cal.stepMonth(-2);
    EXPECT_EQ(cal.visibleMonth(), QDate(2025, 12, 1));
    // December has a 31st too, so this catches a comparison by day number alone. Blank cells are
    // empty optionals and are passed over.
    for (const auto& d : cal.days())
        if (d)
            EXPECT_FALSE(cal.isSelected(*d, date)) << "no day of December is the chosen one";
    // The calendar still shows December here: selection compares whole dates and does not ask
    // which month is visible.
    EXPECT_TRUE(cal.isSelected(QDate(2026, 1, 31), date));
    // Only the day goes in, so a pick starts at midnight and the 15:20 of the earlier date is not
    // carried over.
    const QDateTime picked = MonthCalendar::pickDay(QDate(2026, 2, 14));
    EXPECT_EQ(picked.date(), QDate(2026, 2, 14));
    EXPECT_EQ(picked.time(), QTime(0, 0));
}

TEST_F(StoreTest, RecentsRoundTrip)
{
    const QString client = QStringLiteral("CLIENT");
    Recents::remember(*defaults, client, QStringLiteral("  "));
    Recents::remember(*defaults, client, QStringLiteral("\n\t"));
    EXPECT_FALSE(defaults->contains(QStringLiteral("recent.CLIENT"))) << "nothing to remember creates no key";

    // Texts are trimmed and matched without regard to case, and the newest spelling replaces the
    // old one at the front: "Acme Films", then "Northwind" before it, then "ACME FILMS" before
    // "Northwind", two entries in all.
    Recents::remember(*defaults, client, QStringLiteral("  Acme Films "));
    Recents::remember(*defaults, client, QStringLiteral("Northwind"));
    Recents::remember(*defaults, client, QStringLiteral("ACME FILMS"));
    EXPECT_EQ(Recents::list(*defaults, client), (QStringList{"ACME FILMS", "Northwind"}));

    // A second store on the same file reads the same list, once the first's
    // writes have landed.
    defaults->flush();
    UserDefaults again(defaults->filePath());
    EXPECT_EQ(Recents::list(again, client), (QStringList{"ACME FILMS", "Northwind"}));

    // Ten more on top of the two above make twelve, and the list holds ten, newest first, so "ACME
    // FILMS" and "Northwind" fall off the end.
    for (int i = 1; i <= 10; ++i)
        Recents::remember(*defaults, client, QStringLiteral("c%1").arg(i));
    const QStringList ten = Recents::list(*defaults, client);
    EXPECT_EQ(ten.size(), 10);
    EXPECT_EQ(ten.first(), QStringLiteral("c10"));
    EXPECT_EQ(ten.last(), QStringLiteral("c1")) << "the oldest two went";

    // Forgetting matches without regard to case as well, so "C5" takes out "c5".
    Recents::forget(*defaults, client, QStringLiteral("C5"));
    EXPECT_FALSE(Recents::list(*defaults, client).contains(QStringLiteral("c5")));
    EXPECT_EQ(Recents::list(*defaults, client).size(), 9);

    const QString project = QStringLiteral("PROJECT");
    // Forgetting the last entry leaves an empty list under the key, while clear further down
    // removes the key itself. Both read back as empty.
    Recents::remember(*defaults, project, QStringLiteral("Tide"));
    Recents::forget(*defaults, project, QStringLiteral("tide"));
    EXPECT_TRUE(defaults->contains(QStringLiteral("recent.PROJECT"))) << "an empty list stays stored";
    EXPECT_TRUE(Recents::list(*defaults, project).isEmpty());

    Recents::clear(*defaults, client);
    EXPECT_FALSE(defaults->contains(QStringLiteral("recent.CLIENT")));

    // Anything but a list of texts reads as empty.
    defaults->set(QStringLiteral("recent.CLIENT"), QStringLiteral("Acme"));
    EXPECT_TRUE(Recents::list(*defaults, client).isEmpty());
    // One item that is not a text spoils the whole list; "Acme" is not picked out of it.
    defaults->set(QStringLiteral("recent.CLIENT"), QVariantList{QStringLiteral("Acme"), 3});
    EXPECT_TRUE(Recents::list(*defaults, client).isEmpty());
}

TEST_F(StoreTest, ARunLaunchRemembersClientProjectAndRecipients)
{
    RenamerEnvironment env;
    // The environment holds a plain pointer; the fixture keeps the store alive past the model.
    env.defaults = defaults.get();
    RenamerModel naming(env);
    naming.setClient(QStringLiteral("Acme"));
    naming.setProject(QStringLiteral(" Tide "));
    defaults->set(QStringLiteral("textNotifyNumbers"), QStringLiteral("+44 7700 900123, +44 7700 900456"));
    JobRecents::rememberLaunch(*defaults, naming);
    EXPECT_EQ(Recents::list(*defaults, QStringLiteral("CLIENT")), QStringList{"Acme"});
    EXPECT_EQ(Recents::list(*defaults, QStringLiteral("PROJECT")), QStringList{"Tide"});
    EXPECT_FALSE(defaults->contains(QStringLiteral("recent.PHONE"))) << "text notices are off";
    // Recipients are remembered only while text notices are on, so the same launch now adds them.
    // The whole field becomes one entry, comma included, and is not split into numbers.
    defaults->set(QStringLiteral("textNotifyOn"), true);
    JobRecents::rememberLaunch(*defaults, naming);
    EXPECT_EQ(Recents::list(*defaults, QStringLiteral("PHONE")),
              QStringList{"+44 7700 900123, +44 7700 900456"});
}

TEST_F(StoreTest, AWellWaitsForItsPill)
{
    RenamerEnvironment env;
    env.defaults = defaults.get();
    RenamerModel naming(env);
    // The client pill is on and the project pill is in the name but off. The scheme stays as set
    // here; the rows below vary only the rename switch, the kind and the text.
    naming.setScheme({SchemeItem::makeToken(TokenKind::client, true), SchemeItem::makeSeparator(QStringLiteral("client")),
                      SchemeItem::makeToken(TokenKind::project, false)});
    struct Row {
        bool renameOn;
        TokenKind kind;
        QString text;
        bool waiting;
    };
    // A well waits only if renaming is on, its pill is on and its text is blank. Blank means
    // spaces and tabs here: a lone line feed counts as text, although the recents drop it as
    // nothing to remember.
    const std::vector<Row> rows{
        {true, TokenKind::client, "", true},       {true, TokenKind::client, " \t ", true},
        {true, TokenKind::client, "Acme", false},  {false, TokenKind::client, "", false},
        {true, TokenKind::project, "", false},     {true, TokenKind::client, "\n", false},
    };
    for (const Row& r : rows) {
        naming.setRenameOn(r.renameOn);
        EXPECT_EQ(JobRecents::waiting(naming, r.kind, r.text), r.waiting) << r.text.toStdString();
    }
    EXPECT_EQ(JobRecents::wellHelp(QStringLiteral("CLIENT"), true),
              QStringLiteral("A Client pill is in the name, but there is no client yet — type one, or turn the pill off."));
    EXPECT_EQ(JobRecents::wellHelp(QStringLiteral("PROJECT"), false),
              QStringLiteral("The project — it names the delivery folder and every pill that uses it."));
}

TEST_F(StoreTest, FolderBankLoadsAndSaves)
{
    // Bytes as stored under the bank's key, and what a bank built on them must hold.
    struct Row {
        const char* stored;
        QMap<QString, qint64> counts;
        QStringList custom;
    };
    // Without counts each armed word gets 1, however often it is listed. With counts the armed
    // list gives way: Audio is armed but stays at 0. A missing armed or custom list, text that is
    // not JSON or a count of 1.5 makes the bank refuse the whole value, good parts included.
    const std::vector<Row> rows{
        {R"({"armed":["Audio","Camera","Audio"],"custom":[]})", {{"Audio", 1}, {"Camera", 1}}, {}},
        {R"({"armed":["Audio"],"custom":["Dailies"],"counts":{"Stills":2,"Audio":0}})", {{"Stills", 2}, {"Audio", 0}},
         {"Dailies"}},
        {R"({"armed":["Audio"]})", {}, {}},
        {R"({"custom":["x"]})", {}, {}},
        {R"(nonsense)", {}, {}},
        {R"({"armed":["Audio"],"custom":[],"counts":{"Audio":1.5}})", {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        defaults->set(FolderBank::key, QByteArray(r.stored));
        int writes = 0;
        // Watching starts after the row's own write, so only a write made by the bank's
        // constructor could raise the count.
        const auto watch = defaults->observe(FolderBank::key, [&](const QString&) { ++writes; });
        FolderBank bank(*defaults);
        EXPECT_EQ(writes, 0) << "loading writes nothing";
        EXPECT_FALSE(bank.loading());
        EXPECT_EQ(bank.counts(), r.counts);
        EXPECT_EQ(bank.custom(), r.custom);
    }

    // The last row's bytes are still stored and are refused, so this bank starts empty. The single
    // change counted below and the unchanged custom list both rest on that.
    FolderBank bank(*defaults);
    struct {
        int n = 0;
        int count() const { return n; }
    } changed;
    QObject::connect(&bank, &FolderBank::changed, [&] { ++changed.n; });
    bank.setCounts({{"Camera", 2}, {"Audio", 0}, {"Stills", 1}});
    const auto saved = nlohmann::json::parse(defaults->data(FolderBank::key).value().toStdString());
    auto armed = saved["armed"].get<std::vector<std::string>>();
    // Sorted first, so the check does not depend on the order in which the words were saved.
    std::sort(armed.begin(), armed.end());
    // Armed holds just the words counted above 0, while the counts keep Audio with its 0.
    EXPECT_EQ(armed, (std::vector<std::string>{"Camera", "Stills"}));
    EXPECT_EQ(saved["counts"]["Audio"], 0);
    EXPECT_EQ(saved["counts"]["Camera"], 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(bank.holdsWords());

    // Someone else's bytes under the key are replaced even by an assignment
    // that changes nothing.
    defaults->set(FolderBank::key, QByteArray("stale"));
    bank.setCustom({});
    EXPECT_TRUE(FolderBank::decode(defaults->data(FolderBank::key).value_or(QByteArray())).has_value())
        << "the same value is saved again";
    EXPECT_EQ(changed.count(), 1) << "but tells nobody";

    // A second bank on the same key shows that the last save carried the counts too, not only the
    // custom list that was assigned.
    FolderBank reread(*defaults);
    EXPECT_EQ(reread.counts(), bank.counts());
    reread.setCounts({{"Audio", 0}});
    EXPECT_FALSE(reread.holdsWords()) << "a word counted 0 is not armed";
}

TEST(FolderModelTest, DefaultFolderSchemeIsFreshEachTime)
{
    const auto a = RenamerModel::defaultFolderScheme();
    const auto b = RenamerModel::defaultFolderScheme();
    ASSERT_EQ(a.size(), 7u);
    for (size_t i = 0; i < a.size(); ++i) {
        // Each call makes new ids, so two schemes built from the default never share an item's
        // identity, while kinds and switches match place by place.
        EXPECT_NE(a[i].id(), b[i].id());
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_EQ(a[i].isOn, b[i].isOn);
    }
    EXPECT_EQ(RenamerModel::folderAllowedKinds().size(), 7u);
}
