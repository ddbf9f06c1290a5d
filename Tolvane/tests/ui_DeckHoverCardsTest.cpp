// The deck's help cards on the application's own composition: resting the
// pointer on a key brings up the card its layer draws over the deck, and a
// help text written in lines keeps them on the drawn card.
#include "DeckAppFixture.h"
#include "KdeConnectStandIn.h"
#include "app/settings/ReportPanel.h"
#include "app/shell/HoverCards.h"
#include "look/HoverCardLayer.h"
#include "look/SpineButton.h"
#include "ui/Windows.h"
#include "ui/MainDeck.h"
#include "ui/ReportPanelView.h"

#include <QEnterEvent>
#include <QImage>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using tolvane::app::testtexts::KdeConnectStandIn;

namespace {

// The lines drawn on a card: bands of rows holding ink, top to bottom, each
// with the columns its ink spans.
struct Band {
    int top = 0, bottom = 0, left = 0, right = 0;
};

class DeckHoverCardsTest : public DeckAppTest {
protected:
    void TearDown() override
    {
        HoverCards::shared().hide();
        DeckAppTest::TearDown();
    }
    look::HoverCardLayer& layer()
    {
        auto* found = app->window().findChild<look::HoverCardLayer*>(QStringLiteral("hoverCards"));
        EXPECT_TRUE(found);
        return *found;
    }
    // The card up and fully drawn with these words.
    bool cardShows(const QString& text)
    {
        return pumpUntil([&] {
            return HoverCards::shared().visible() && HoverCards::shared().text() == text && layer().opacity() >= 1;
        }, 30);
    }
    void withdraw()
    {
        HoverCards::shared().hide();
        EXPECT_TRUE(pumpUntil([&] { return layer().opacity() <= 0; }, 30));
    }
    // The pointer rests on the key, as a person's does.
    bool hover(look::SpineButton* key)
    {
        withdraw();
        const QPointF middle(key->width() / 2.0, key->height() / 2.0);
        QEnterEvent enter(middle, key->mapTo(key->window(), middle), key->mapToGlobal(middle));
        QCoreApplication::sendEvent(key, &enter);
        return cardShows(key->help());
    }
    // A card of these words alone, on the same key's place.
    bool showAlone(look::SpineButton* key, const QString& text)
    {
        withdraw();
        QWidget* deck = look::HoverCardLayer::hostOf(key);
        HoverCards::shared().show(key->text(), text, QRectF(key->mapTo(deck, QPoint(0, 0)), QSizeF(key->size())));
        return cardShows(text);
    }
    // The card as drawn over the deck.
    QImage drawnCard()
    {
        look::HoverCardLayer& l = layer();
        const QImage deck = l.parentWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return deck.copy(l.cardRect().toAlignedRect());
    }
    // The lines of ink inside the card's rim: the title, then the help's.
    static std::vector<Band> bands(const QImage& card)
    {
        std::vector<Band> out;
        const int inset = 4;
        const QRgb fill = card.pixel(inset, card.height() / 2);
        bool in = false;
        for (int y = inset; y < card.height() - inset; ++y) {
            int left = -1, right = -1;
            for (int x = inset; x < card.width() - inset; ++x)
                if (qGray(card.pixel(x, y)) > qGray(fill) + 40) {
                    if (left < 0)
                        left = x;
                    right = x;
                }
            if (left < 0) {
                in = false;
                continue;
            }
            if (!in)
                out.push_back({y, y, left, right});
            in = true;
            Band& b = out.back();
            b.bottom = y;
            b.left = std::min(b.left, left);
            b.right = std::max(b.right, right);
        }
        return out;
    }
};

// Every key of the deck whose help is written in lines, and the TEXT › key
// whose help tells of KDE Connect missing: the card draws each line of the
// help as the lines of its own card would be, the last one ending where
// that line alone ends.
TEST_F(DeckHoverCardsTest, AHelpCardKeepsTheLinesOfItsHelp)
{
    KdeConnectStandIn::Behaviour missing;
    missing.installed = false;
    KdeConnectStandIn nothing(missing);
    build();
    app->panels().reportPanel()->refresh();
    look::SpineButton* textKey = app->panels().reportPanel()->key(ReportPanel::Cell::text);
    ASSERT_TRUE(textKey->help().contains(QStringLiteral("\nKDE Connect is not installed"))) << textKey->help().toStdString();

    std::vector<look::SpineButton*> keys;
    for (look::SpineButton* key : app->window().findChildren<look::SpineButton*>())
        if (key->help().contains(u'\n') && look::HoverCardLayer::hostOf(key))
            keys.push_back(key);
    QStringList titles;
    for (look::SpineButton* key : keys)
        titles << key->text();
    for (const char* title : {"PDF", "HTML", "PICONS · S", "SHEET", "SIGN-OFF", "TEXT ›"})
        EXPECT_TRUE(titles.contains(QString::fromUtf8(title))) << title << " among " << titles.join(u'|').toStdString();

    const QString shots = QStringLiteral(TOLVANE_SHEETS_DIR);
    QDir().mkpath(shots);
    for (look::SpineButton* key : keys) {
        SCOPED_TRACE(key->text().toStdString());
        ASSERT_TRUE(hover(key));
        const QImage card = drawnCard();
        const std::vector<Band> drawn = bands(card);
        if (key == textKey || key->text().startsWith(QStringLiteral("PICONS")))
            card.save(shots + QStringLiteral("/hover-card-") + key->objectName() + key->text().left(3) + QStringLiteral(".png"));
        // Each line of the help, alone on a card: the title and its lines.
        int lines = 0;
        std::vector<Band> last;
        for (const QString& paragraph : key->help().split(u'\n')) {
            ASSERT_TRUE(showAlone(key, paragraph));
            last = bands(drawnCard());
            ASSERT_GE(last.size(), 2u) << paragraph.toStdString();
            lines += int(last.size()) - 1;
        }
        ASSERT_GE(drawn.size(), 2u);
        EXPECT_EQ(int(drawn.size()) - 1, lines) << key->help().toStdString();
        // The card's last line is the help's last line, as it ends alone.
        EXPECT_NEAR(drawn.back().right, last.back().right, 1) << key->help().toStdString();
        EXPECT_NEAR(drawn.back().left, last.back().left, 1) << key->help().toStdString();
    }
}

} // namespace
