// The card's words on the running application: what the card is and what GO
// will do with it, the CARD TYPE and ROLE keys, UNWRAP taken by a card, the
// Choose Source panel, what the drives' papers say about a card seated again
// after its offload, the learn walk of a seated drive, copies nested in one
// another, and a mounted card with AUTO off and on.
#include "DeckAppFixture.h"
#include "app/deck/DeckWords.h"
#include "app/intake/MemoraLearner.h"
#include "look/SpineButton.h"
#include "scan/SourceScan.h"
#include "naming/RenamerModel.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"
#include "ui/intake/CardPickers.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;
using namespace tolvane::app::testapp;

namespace {

class DeckCardWordsTest : public DeckAppTest {
protected:
    // A Sony XDCAM-like card: MXF clips under PRIVATE/XDROOT/Clip with their
    // camera sidecars, and stills under DCIM.
    QString makeXdcamCard(const QString& name, int clips, int stills)
    {
        const QString card = root + QStringLiteral("/cards/") + name;
        QDir().mkpath(card + QStringLiteral("/PRIVATE/XDROOT/Clip"));
        QDir().mkpath(card + QStringLiteral("/DCIM/100MSDCF"));
        std::mt19937_64 random(clips * 31 + stills);
        auto write = [&](const QString& path, qint64 bytes) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            QByteArray block(bytes, Qt::Uninitialized);
            for (qsizetype k = 0; k + 8 <= block.size(); k += 8) {
                const quint64 x = random();
                memcpy(block.data() + k, &x, 8);
            }
            f.write(block);
        };
        for (int i = 1; i <= clips; ++i) {
            const QString clip = card + QStringLiteral("/PRIVATE/XDROOT/Clip/C%1").arg(i, 4, 10, QChar(u'0'));
            write(clip + QStringLiteral(".MXF"), 48 * 1024);
            QFile xml(clip + QStringLiteral("M01.XML"));
            EXPECT_TRUE(xml.open(QIODevice::WriteOnly));
            xml.write("<?xml version=\"1.0\"?><NonRealTimeMeta><Device manufacturer=\"Sony\" modelName=\"ILME-FX6\" "
                      "serialNo=\"0012345\"/></NonRealTimeMeta>");
        }
        for (int i = 1; i <= stills; ++i)
            write(card + QStringLiteral("/DCIM/100MSDCF/DSC%1.JPG").arg(i, 5, 10, QChar(u'0')), 4096);
        return card;
    }
    // A sound recorder's card: WAV files only.
    QString makeSoundCard(const QString& name, int files)
    {
        const QString card = root + QStringLiteral("/cards/") + name;
        QDir().mkpath(card);
        for (int i = 1; i <= files; ++i) {
            QFile f(card + QStringLiteral("/ZOOM%1.WAV").arg(i, 4, 10, QChar(u'0')));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192 + i, 'w'));
        }
        return card;
    }

    // Every folder under cards/ stands for a removable card of its own: the
    // scan sees a camera card's volume.
    ui::MainDeck& deck() { return app->panels(); }
    QString strip()
    {
        deck().refresh();
        return deck().headerPane()->bar().stripText;
    }
    QString recall()
    {
        deck().refresh();
        return deck().headerPane()->bar().stripRecall;
    }
    QString keyText(const QString& name) { return deck().key(name)->text(); }
    // The open popover of that name, none when it is not up.
    static QWidget* shown(const QString& name)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                return w;
        return nullptr;
    }
    // A press on one of the spine's keys, as the pointer gives it.
    void press(const QString& key)
    {
        deck().key(key)->click();
        QApplication::processEvents();
    }
    static qint64 uses(const UserDefaults& settings, const QString& kind, const QString& word)
    {
        const auto data = settings.data(QStringLiteral("card.words.v1"));
        if (!data)
            return 0;
        return QJsonDocument::fromJson(*data).object().value(kind).toObject().value(word).toInteger();
    }
};

TEST_F(DeckCardWordsTest, ACameraCardIsNamedOnTheDeckWithWhatGoWillDo)
{
    build();
    // UNWRAP asked for the next card: GO will unwrap its spanned clips.
    press(QStringLiteral("UNWRAP"));
    const QString card = makeXdcamCard(QStringLiteral("XDCAM_A"), 3, 12);
    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    const DeckSnapshot s = snapshot();
    EXPECT_EQ(s.cardTypeLabel, QStringLiteral("SONY XDCAM"));
    EXPECT_EQ(s.cardEmblem, QStringLiteral("cinema"));
    EXPECT_EQ(s.cardKind, CardKind::camera);
    // Without a drive the deck first asks for one; with one seated, the
    // header's strip says what the card is and what GO will do with it.
    EXPECT_EQ(strip(), QStringLiteral("DROP A DRIVE"));
    app->seatDestination(1, makeDrive(QStringLiteral("SHUTTLE")));
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed && !deckRoot().notices.notice.get(); }));
    EXPECT_TRUE(pumpUntil([&] { return strip() == QStringLiteral("SONY XDCAM · 3 CLIPS → UNWRAP + 12 PHOTOS"); }, 10))
        << strip().toStdString();
    // The CARD TYPE key names the card's kind.
    EXPECT_EQ(keyText(QStringLiteral("CARD TYPE")), QStringLiteral("CAMERA"));
    EXPECT_EQ(road().cardKindWord, QStringLiteral("CAMERA"));
}

TEST_F(DeckCardWordsTest, AnUnwrapPresetTakenByACardTurnsTheRunsUnwrapOn)
{
    build();
    // UNWRAP pressed on an empty deck: a preset for the next card.
    press(QStringLiteral("UNWRAP"));
    ASSERT_TRUE(road().seats.unwrap.preset());
    EXPECT_FALSE(road().unwrapOn);
    app->loadSource({makeXdcamCard(QStringLiteral("XDCAM_B"), 2, 0)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    spinFor(100);
    EXPECT_TRUE(road().unwrapOn) << "the run reads UNWRAP from the deck";
    EXPECT_FALSE(road().seats.unwrap.preset());
    EXPECT_TRUE(snapshot().unwrapOn);
    EXPECT_EQ(journalWith(QStringLiteral("UNWRAP · ")),
              QStringList{QStringLiteral("UNWRAP · preset taken by this card")});
    // The key turns it off again, and the next card keeps it off.
    press(QStringLiteral("UNWRAP"));
    EXPECT_FALSE(road().unwrapOn);
    EXPECT_FALSE(snapshot().unwrapOn);

    // A preset that meets a card with nothing wrapped is used up, and UNWRAP stays off.
    app->perform(AppCommand::clear);
    spinFor(50);
    press(QStringLiteral("UNWRAP"));
    ASSERT_TRUE(road().seats.unwrap.preset());
    app->loadSource({makeCard(QStringLiteral("PLAIN"), 2, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && road().card->name == QStringLiteral("PLAIN") && !cardRoad().scanning; }));
    spinFor(100);
    EXPECT_FALSE(road().unwrapOn);
    EXPECT_FALSE(road().seats.unwrap.preset());
    EXPECT_EQ(journalWith(QStringLiteral("UNWRAP · ")).last(),
              QStringLiteral("UNWRAP · preset not taken — nothing on this card is wrapped"));
}

// Mend: UNWRAP is the deck's one switch. The key turns it for the card and
// the cards that follow; CLEAR ALL turns it off, and its undo brings it back
// as it was, for the card that comes back and for the next.
TEST_F(DeckCardWordsTest, ClearAllsUndoBringsUnwrapBackAsItWas)
{
    build();
    app->seatDestination(1, makeDrive(QStringLiteral("SHUTTLE")));
    app->loadSource({makeXdcamCard(QStringLiteral("XDCAM_U"), 2, 0)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && benched(1) && poolIdle(); }));
    ASSERT_TRUE(snapshot().cardWrappableVideo);
    ASSERT_FALSE(road().unwrapOn);
    QAction* undo = nullptr;
    for (QAction* a : app->window().findChildren<QAction*>())
        if (a->text().startsWith(QStringLiteral("Undo")))
            undo = a;
    ASSERT_TRUE(undo);
    for (const bool on : {true, false}) {
        press(QStringLiteral("UNWRAP"));
        ASSERT_EQ(road().unwrapOn, on) << "the key turns it";
        ASSERT_EQ(snapshot().unwrapOn, on);
        app->clearKeyHeld();
        ASSERT_FALSE(road().card);
        EXPECT_FALSE(road().unwrapOn);
        EXPECT_FALSE(road().seats.unwrap.keep());
        ASSERT_EQ(undo->text(), QStringLiteral("Undo Clear All"));
        undo->trigger();
        ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
        spinFor(100);
        EXPECT_EQ(road().unwrapOn, on) << on;
        EXPECT_EQ(snapshot().unwrapOn, on) << on;
        EXPECT_EQ(road().seats.unwrap.keep(), on) << "and for the cards that follow";
    }
}

TEST_F(DeckCardWordsTest, TheTypeAndRoleKeysGoThroughTheCardsProfile)
{
    build(cardsOnTheirOwnVolumes());
    // CARD TYPE on the empty deck: AUDIO from its list, a preset for the next card.
    press(QStringLiteral("CARD TYPE"));
    QWidget* types = shown(QStringLiteral("cardTypePicker"));
    ASSERT_TRUE(types) << "the CARD TYPE key opens the card type list";
    QAbstractButton* audio = nullptr;
    for (auto* row : types->findChildren<QAbstractButton*>())
        if (row->text() == QStringLiteral("AUDIO"))
            audio = row;
    ASSERT_TRUE(audio);
    audio->click();
    QApplication::processEvents();
    EXPECT_FALSE(shown(QStringLiteral("cardTypePicker")));
    EXPECT_EQ(deckRoot().view.presetKind, QStringLiteral("AUDIO"));
    EXPECT_EQ(keyText(QStringLiteral("CARD TYPE")), QStringLiteral("AUDIO"));

    // ROLE: a word of one's own typed into the list's field.
    press(QStringLiteral("ROLE"));
    QWidget* roles = shown(QStringLiteral("rolePicker"));
    ASSERT_TRUE(roles) << "the ROLE key opens the role-word list";
    auto* field = roles->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    field->setText(QStringLiteral("  lav   priest "));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QApplication::processEvents();
    EXPECT_FALSE(shown(QStringLiteral("rolePicker")));
    EXPECT_EQ(deckRoot().view.presetWord, QStringLiteral("LAV PRIEST"));
    // One use, recorded once, in the word store.
    EXPECT_EQ(uses(*settings, QStringLiteral("Audio"), QStringLiteral("LAV PRIEST")), 1);
    EXPECT_EQ(journalWith(QStringLiteral("CARD TYPE · ")),
              QStringList{QStringLiteral("CARD TYPE · AUDIO · preset for the next card")});
    EXPECT_EQ(journalWith(QStringLiteral("ROLE · ")),
              QStringList{QStringLiteral("ROLE · AUDIO · LAV PRIEST · preset for the next card")});

    // The next card takes the preset: its kind and word, for the run as well.
    app->loadSource({makeSoundCard(QStringLiteral("ZOOM_A"), 3)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    spinFor(100);
    EXPECT_EQ(journalWith(QStringLiteral("CARD TYPE · preset")),
              QStringList{QStringLiteral("CARD TYPE · preset AUDIO · ROLE LAV PRIEST taken by ZOOM_A")});
    EXPECT_EQ(road().cardKindWord, QStringLiteral("AUDIO"));
    EXPECT_EQ(keyText(QStringLiteral("CARD TYPE")), QStringLiteral("AUDIO"));
    EXPECT_EQ(keyText(QStringLiteral("ROLE")), QStringLiteral("LAV PRIEST"));
    EXPECT_FALSE(deckRoot().view.presetKind);

    // A camera card on the deck takes the type picked for it, for the run as well.
    app->perform(AppCommand::clear);
    app->loadSource({makeXdcamCard(QStringLiteral("XDCAM_C"), 1, 0)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && road().card->name == QStringLiteral("XDCAM_C") && !cardRoad().scanning; }));
    spinFor(100);
    EXPECT_EQ(road().cardKindWord, QStringLiteral("CAMERA"));
    press(QStringLiteral("CARD TYPE"));
    types = shown(QStringLiteral("cardTypePicker"));
    ASSERT_TRUE(types);
    for (auto* row : types->findChildren<QAbstractButton*>())
        if (row->text() == QStringLiteral("DRONE"))
            row->click();
    QApplication::processEvents();
    EXPECT_EQ(road().cardKindWord, QStringLiteral("DRONE"));
    EXPECT_EQ(keyText(QStringLiteral("CARD TYPE")), QStringLiteral("DRONE"));
    EXPECT_EQ(journalWith(QStringLiteral("CARD TYPE · ")).last(), QStringLiteral("CARD TYPE · DRONE"));
}

TEST_F(DeckCardWordsTest, ChooseSourceTakesAFolder)
{
    build();
    const QString first = makeCard(QStringLiteral("B002"), 2, 4096);
    const QString second = makeCard(QStringLiteral("B003"), 3, 4096);
    // The panel: a card's folder selected in its parent, then Return in the
    // list or the Open button. Had either opened the folder instead of
    // choosing it, the panel would stay; it is sent away after a while.
    auto choose = [&](const QString& folder, bool byReturn) {
        bool opened = false;
        QTimer::singleShot(0, [&, folder, byReturn] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            opened = dialog->objectName() == QStringLiteral("qv-choose-source");
            QTimer::singleShot(1500, dialog, [dialog] { dialog->reject(); });
            dialog->setDirectory(root + QStringLiteral("/cards"));
            dialog->selectFile(folder);
            QApplication::processEvents();
            if (byReturn) {
                for (auto* view : dialog->findChildren<QAbstractItemView*>())
                    if (view->isVisible() && view->selectionModel() && view->selectionModel()->hasSelection()) {
                        view->setFocus();
                        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                        QApplication::sendEvent(view, &enter);
                        return;
                    }
                return;
            }
            auto* box = dialog->findChild<QDialogButtonBox*>();
            if (QPushButton* open = box ? box->button(QDialogButtonBox::Open) : nullptr)
                open->click();
        });
        app->perform(AppCommand::chooseSource);
        return opened;
    };
    EXPECT_TRUE(choose(first, true));
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }, 10)) << "the chosen folder is the source";
    EXPECT_EQ(road().card->name, QStringLiteral("B002"));
    EXPECT_EQ(road().card->clips.size(), 2u);
    EXPECT_TRUE(choose(second, false));
    ASSERT_TRUE(pumpUntil([&] { return road().card && road().card->name == QStringLiteral("B003") && !cardRoad().scanning; }, 10));
    EXPECT_EQ(road().card->clips.size(), 3u);
}

TEST_F(DeckCardWordsTest, ACardSeatedAgainAfterItsOffloadIsSaidToBeOnItsDrivesAndTheirLearnWalksRan)
{
    // Each folder stands for a volume of its own name.
    build([](ui::DeckApplication::Options& o) {
        MemoraLearner::Services learner = MemoraLearner::Services::system();
        learner.volumeKey = [](const QString& volume) { return QStringLiteral("vol:") + QFileInfo(volume).fileName(); };
        o.learner = learner;
    });
    const QString card = makeCard(QStringLiteral("C003"), 4, 64 * 1024);
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    seatCardAndDrives(card, one, two);
    // The bench that ended first ended in a learn walk of its drive,
    // recorded by the card history (the other's bench ended while it
    // walked: one walk at a time).
    EXPECT_TRUE(pumpUntil([&] {
        return store->lastLearnWalk(QStringLiteral("SHUTTLE")) || store->lastLearnWalk(QStringLiteral("VAULT"));
    }, 20));

    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done && road().run.papersFiled.get() && poolIdle(); }));
    ASSERT_TRUE(snapshot().runSafe());

    // The whole deck cleared, then the same card and drives seated again.
    app->clearKeyHeld();
    ASSERT_TRUE(pumpUntil([&] { return !road().card && snapshot().seatedCopies().empty() && poolIdle(); }));
    seatCardAndDrives(card, one, two);
    // The drives' papers are read and the bytes proven; the deck says the
    // card is on them.
    ASSERT_TRUE(pumpUntil([&] { return snapshot().destRecall && !snapshot().destReviewing && poolIdle(); }, 60));
    const DeckSnapshot s = snapshot();
    EXPECT_EQ(s.destRecall->cardCount, 4);
    EXPECT_EQ(s.destRecall->contentMatched, 4);
    const QString said = recall();
    EXPECT_TRUE(said.startsWith(QStringLiteral("DRIVE HOLDS THIS CARD — ALL 4 CHECKED"))) << said.toStdString();
    EXPECT_EQ(said, recallLine(s).text);
}

TEST_F(DeckCardWordsTest, ACopyFolderInsideAnotherIsRefusedAtGo)
{
    build();
    const QString card = makeCard(QStringLiteral("D004"), 2, 4096);
    const QString outer = makeDrive(QStringLiteral("SHUTTLE"));
    const QString inner = outer + QStringLiteral("/INNER");
    QDir().mkpath(inner);
    seatCardAndDrives(card, outer, inner);
    app->perform(AppCommand::go);
    spinFor(300);
    EXPECT_TRUE(noticesSeen.contains(QStringLiteral("EACH COPY NEEDS ITS OWN FOLDER"))) << noticesSeen.join(u'|').toStdString();
    EXPECT_NE(road().go.state(), GoState::running);
    EXPECT_NE(road().go.state(), GoState::done);
    EXPECT_TRUE(filesBelow(outer).filter(QStringLiteral(".MP4")).isEmpty()) << filesBelow(outer).join(u',').toStdString();
}

TEST_F(DeckCardWordsTest, AMountedCameraCardLoadsByItselfOnlyWithAutoOn)
{
    build();
    const QString media = root + QStringLiteral("/media");
    const QString first = makeCard(QStringLiteral("E005"), 2, 4096, media);
    mounts.set({MountTable::at(40, first)});
    spinFor(400);
    EXPECT_FALSE(road().card) << "with AUTO off a mounted card is left alone";

    app->perform(AppCommand::autoAdvance);
    ASSERT_TRUE(road().autoOn());
    const QString second = makeCard(QStringLiteral("E006"), 2, 4096, media);
    mounts.set({MountTable::at(40, first), MountTable::at(41, second)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }, 20)) << "with AUTO on it loads";
    EXPECT_EQ(road().card->name, QStringLiteral("E006"));
}

} // namespace
