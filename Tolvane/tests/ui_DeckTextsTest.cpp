// The verdict text on the application's own composition: TEXT › switched on
// in the deck's report panel, a run to its filed papers, and what reached
// KDE Connect's program (a stand-in first on PATH that records its
// arguments), while the deck went on without waiting for the phone.
#include "DeckAppFixture.h"
#include "KdeConnectStandIn.h"
#include "app/settings/ReportPanel.h"
#include "look/SpineButton.h"
#include "ui/MainDeck.h"
#include "ui/ReportPanelView.h"

#include <QLineEdit>
#include <QRegularExpression>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using tolvane::app::testtexts::KdeConnectStandIn;

namespace {

class DeckTextsTest : public DeckAppTest {
protected:
    QStringList texts() { return journalWith(QStringLiteral("TEXT NOTIFY")); }
    ui::ReportPanelView& panel() { return *app->panels().reportPanel(); }
};

TEST_F(DeckTextsTest, AFinishedRunTextsEachNumberInTurnThroughThePairedPhoneWhileTheDeckGoesOn)
{
    KdeConnectStandIn::Behaviour b;
    b.gated = true;
    KdeConnectStandIn phone(b);
    settings->set(QStringLiteral("textNotifyNumbers"), QStringLiteral("555 0100, 555 0199"));
    // The phone's calls wait for the test, never given up on meanwhile:
    // however long this machine takes to run the card, the test text is
    // still waiting when the run's papers are filed.
    build([](ui::DeckApplication::Options& o) {
        o.harnessRun = false;
        o.textTimeout = std::chrono::hours(1);
    });

    // Switching TEXT › on sends the test text to both numbers.
    panel().key(ReportPanel::Cell::text)->click();
    EXPECT_EQ(settings->boolValue(QStringLiteral("textNotifyOn")), true);
    const QString reachable = QStringLiteral("TEXT NOTIFY · paired phone through KDE Connect: Crew Phone (phone1) reachable");
    ASSERT_TRUE(pumpUntil([&] { return texts().contains(reachable); }));

    // The phone does not answer yet: the run goes on to its filed papers all the same.
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 100'000), makeDrive(QStringLiteral("SHUTTLE")), QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
    QStringList lines = texts();
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    const QRegularExpressionMatch sending =
        QRegularExpression(QStringLiteral("^TEXT NOTIFY · (\\S+) · sending$")).match(lines.last());
    ASSERT_TRUE(sending.hasMatch()) << lines.last().toStdString();
    EXPECT_EQ(phone.recorded().size(), 2) << "the test text waits for the phone, the run did not";

    phone.open();
    const QString sentFirst = QStringLiteral("TEXT NOTIFY sent → 555 0100");
    const QString sentSecond = QStringLiteral("TEXT NOTIFY sent → 555 0199");
    ASSERT_TRUE(pumpUntil([&] { return texts().count(sentSecond) == 2; }));
    EXPECT_EQ(texts(), (QStringList{"TEXT NOTIFY · test on switch-on", reachable, lines.last(), sentFirst, sentSecond,
                                    reachable, sentFirst, sentSecond}));

    const QList<QStringList> calls = phone.recorded();
    ASSERT_EQ(calls.size(), 6);
    EXPECT_EQ(calls[0], KdeConnectStandIn::listCall());
    EXPECT_EQ(calls[1], KdeConnectStandIn::textCall(ReportPanel::testText, QStringLiteral("555 0100")));
    EXPECT_EQ(calls[2], KdeConnectStandIn::textCall(ReportPanel::testText, QStringLiteral("555 0199")));
    EXPECT_EQ(calls[3], KdeConnectStandIn::listCall());
    // The run's verdict, once per number, in the field's order.
    const QString verdict = calls[4].value(3);
    EXPECT_EQ(calls[4], KdeConnectStandIn::textCall(verdict, QStringLiteral("555 0100")));
    EXPECT_EQ(calls[5], KdeConnectStandIn::textCall(verdict, QStringLiteral("555 0199")));
    const QStringList words = verdict.split(u'\n');
    ASSERT_GE(words.size(), 8) << verdict.toStdString();
    EXPECT_EQ(words.front(), QStringLiteral("TOLVANE · MEDIA VERIFICATION"));
    EXPECT_TRUE(words.contains(QStringLiteral("Files: 2 verified"))) << verdict.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("Drive: SHUTTLE"))) << verdict.toStdString();
    EXPECT_EQ(words.last(), QStringLiteral("Full report: Reports folder on every drive"));
}

TEST_F(DeckTextsTest, WithoutKdeConnectTheTextKeySaysSoWhereItIsSwitchedOn)
{
    build();
    look::SpineButton* key = panel().key(ReportPanel::Cell::text);
    {
        KdeConnectStandIn installed({});
        panel().refresh();
        EXPECT_FALSE(key->help().contains(QStringLiteral("not installed"))) << key->help().toStdString();
        EXPECT_EQ(panel().recipientsField()->placeholderText(), QStringLiteral("Enter phone # to message"));
    }
    {
        KdeConnectStandIn::Behaviour b;
        b.installed = false;
        KdeConnectStandIn nothing(b);
        panel().refresh();
        EXPECT_TRUE(key->help().contains(QStringLiteral("KDE Connect is not installed"))) << key->help().toStdString();
        EXPECT_EQ(panel().recipientsField()->placeholderText(), QStringLiteral("KDE Connect not installed — no texts"));
    }
}

} // namespace
