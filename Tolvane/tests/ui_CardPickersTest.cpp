// The card type and role-word pickers of the deck's TYPE and ROLE keys.
#include "Fakes.h"
#include "app/intake/CardWords.h"
#include "foundation/UserDefaults.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "ui/intake/CardPickers.h"
#include "ui/intake/SourcePanel.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::ui;

namespace {

// The two lists collect what the pickers hand to their callbacks, so a test reads the picks from
// them in order. tmp must stay declared before settings, whose path is built from it; members are
// destroyed in reverse, so the folder also outlives settings.
class CardPickers : public ::testing::Test {
protected:
    void SetUp() override { look::registerShippedFonts(); }
    QTemporaryDir tmp;
    UserDefaults settings{tmp.path() + QStringLiteral("/defaults.json")};
    std::vector<CardKind> kinds;
    QStringList words;
};

TEST_F(CardPickers, TheTypeListOffersAllSixKindsAndChecksTheCurrentOne)
{
    CardTypePicker none(std::nullopt, [&](CardKind k) { kinds.push_back(k); });
    ASSERT_EQ(none.rows().size(), 6u);
    for (PickerRow* row : none.rows())
        EXPECT_FALSE(row->isCurrent());
    EXPECT_EQ(none.width(), 220);

    CardTypePicker audio(CardKind::audio, [&](CardKind k) { kinds.push_back(k); });
    QStringList labels;
    for (PickerRow* row : audio.rows())
        labels << row->text();
    EXPECT_EQ(labels, (QStringList{"CAMERA", "AUDIO", "MULTITRACK", "DRONE", "PHOTO", "CARD"}));
    EXPECT_TRUE(audio.rows()[1]->isCurrent());
    audio.rows()[1]->click(); // the current kind is picked too
    audio.rows()[5]->click();
    EXPECT_EQ(kinds, (std::vector<CardKind>{CardKind::audio, CardKind::generic}));
}

TEST_F(CardPickers, TheRoleListShowsTheKindsWordsAndPicksRemovesAndAdds)
{
    // The generic kind: the header and the no-word row only.
    CardLabelPicker generic(CardKind::generic, QString(), settings, [&](const QString& w) { words << w; });
    generic.show();
    EXPECT_EQ(CardLabelPicker::header(CardKind::generic), QStringLiteral("CARD · ROLE"));
    ASSERT_EQ(generic.rows().size(), 1u);
    EXPECT_EQ(generic.rows()[0]->text(), QStringLiteral("No word — just CARD"));
    EXPECT_TRUE(generic.rows()[0]->isCurrent());
    EXPECT_EQ(generic.list()->height(), 34);

    // Camera: 17 rows in a list of 260 that scrolls.
    CardLabelPicker camera(CardKind::camera, QStringLiteral("B CAM"), settings, [&](const QString& w) { words << w; });
    camera.show();
    ASSERT_EQ(camera.rows().size(), 17u);
    // Seventeen rows of 34 would need 578, so the height stops at 260 and the rest is reached by
    // scrolling.
    EXPECT_EQ(camera.list()->height(), 260);
    EXPECT_EQ(camera.width(), 260);
    EXPECT_FALSE(camera.rows()[0]->isCurrent());
    // Row 0 is the no-word row, so the words start at row 1 and B CAM, the second of them, is row
    // 2.
    EXPECT_TRUE(camera.rows()[2]->isCurrent());
    camera.rows()[0]->click();
    camera.rows()[5]->click();
    // Picking the no-word row hands over an empty string, not the row's label.
    EXPECT_EQ(words, (QStringList{QString(), QStringLiteral("WIDE")}));

    // Remove: the row goes, the card keeps its word (no pick).
    words.clear();
    EXPECT_EQ(CardLabelPicker::removeTitle(QStringLiteral("B CAM")), QStringLiteral("Remove \"B CAM\" from your words"));
    camera.removeWord(QStringLiteral("B CAM"));
    EXPECT_EQ(camera.rows().size(), 16u);
    EXPECT_FALSE(camera.words().contains(QStringLiteral("B CAM")));
    EXPECT_TRUE(words.isEmpty());
    // The no-word row is not marked either: the card's word is still B CAM, which has no row left
    // to mark.
    for (PickerRow* row : camera.rows())
        EXPECT_FALSE(row->isCurrent()) << row->text().toStdString();

    // The add field: spaces alone do nothing; a typed word is picked cleaned.
    camera.field()->setText(QStringLiteral("   "));
    // Emitting the signal stands in for pressing Return, so no key event or keyboard focus is
    // needed.
    emit camera.field()->returnPressed();
    EXPECT_TRUE(words.isEmpty());
    camera.field()->setText(QStringLiteral("  lav   priest "));
    emit camera.field()->returnPressed();
    // Outer spaces are trimmed, the inner run shrinks to one space and the letters become
    // capitals.
    EXPECT_EQ(words, QStringList{QStringLiteral("LAV PRIEST")});
    EXPECT_EQ(camera.field()->text(), QStringLiteral("  lav   priest ")) << "the field keeps what was typed";
    EXPECT_FALSE(app::CardWords::ranked(settings, CardKind::camera).contains(QStringLiteral("LAV PRIEST")))
        << "only the deck's choice records a use";

    // Shown again, the list follows the store.
    app::CardWords::recordUse(settings, QStringLiteral("jib"), CardKind::camera);
    // Hiding and showing again makes the picker follow the store, where the new use of jib puts it
    // first, in capitals.
    camera.hide();
    camera.show();
    EXPECT_EQ(camera.words().first(), QStringLiteral("JIB"));

    // The argument counts words without the no-word row: 3 words make 4 rows, 4 × 34 = 136, while
    // 8 words would need 306 and are capped at 260.
    EXPECT_EQ(CardLabelPicker::listHeight(3), 136);
    EXPECT_EQ(CardLabelPicker::listHeight(8), 260);
}

TEST_F(CardPickers, SheetOfBothPickers)
{
    CardTypePicker type(CardKind::camera, {});
    app::CardWords::recordUse(settings, QStringLiteral("wide"), CardKind::audio);
    CardLabelPicker role(CardKind::audio, QStringLiteral("LAV B"), settings, {});
    for (QWidget* w : {static_cast<QWidget*>(&type), static_cast<QWidget*>(&role)}) {
        QPalette dark = w->palette();
        dark.setColor(QPalette::Window, look::Palette::panelGround());
        dark.setColor(QPalette::WindowText, look::Palette::ink());
        w->setPalette(dark);
        w->setAutoFillBackground(true);
        w->show();
        // The sizes must be settled here, because the sheet below is measured from them.
        w->adjustSize();
    }
    // Margins of 10 at the left, between the pickers and at the right make 30; 10 above and below
    // make 20. Doubling gives the pixels for a device ratio of 2, which lets the painter keep
    // using logical coordinates.
    QImage sheet(QSize(type.width() + role.width() + 30, std::max(type.height(), role.height()) + 20) * 2,
                 QImage::Format_ARGB32);
    sheet.setDevicePixelRatio(2);
    sheet.fill(look::Palette::deckBlack());
    {
        // The inner scope ends the painter before the image is saved.
        QPainter p(&sheet);
        type.render(&p, QPoint(10, 10));
        role.render(&p, QPoint(type.width() + 20, 10));
    }
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/card-pickers.png")));
    // Six type rows of 34 and 8 more give a least height of 212.
    EXPECT_GE(type.height(), 8 + 6 * 34);
}

TEST(SourceDrops, GiveTheirLocalPathsInOrder)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/media/crew/CARD B")), QUrl(QStringLiteral("https://example.org/x")),
                  QUrl::fromLocalFile(QStringLiteral("/home/crew/take 1.wav"))});
    // The web address is left out; the file paths keep their order and their spaces.
    EXPECT_EQ(SourcePanel::droppedPaths(&mime),
              (QStringList{QStringLiteral("/media/crew/CARD B"), QStringLiteral("/home/crew/take 1.wav")}));
    EXPECT_TRUE(SourcePanel::droppedPaths(nullptr).isEmpty());
}

} // namespace
