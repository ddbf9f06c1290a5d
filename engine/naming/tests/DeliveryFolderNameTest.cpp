// The folder a card is delivered into on each drive: made of the words the
// person gave, never of placeholder words for the ones they left empty, and
// dated in the form the naming date is shown in.
#include "RenamerFixture.h"

using namespace tolvane;
using tolvane::test::RenamerFixture;

namespace {

class DeliveryFolderNameTest : public RenamerFixture {};

struct FolderCase {
    const char* client;
    const char* project;
    qint64 dateFormat;
    bool dateOn;
    bool leaveClientOut;
    const char16_t* expected;
};

} // namespace

TEST_F(DeliveryFolderNameTest, EmptyFieldsDropOutAndTheDateKeepsItsForm)
{
    const FolderCase cases[] = {
        // Nothing typed: the naming date alone, in each of its forms.
        {"", "", 0, true, false, u"12-14-2026/"},
        {"", "", 1, true, false, u"2026-12-14/"},
        {"", "", 2, true, false, u"14-12-2026/"},
        {"", "", 3, true, false, u"20261214/"},
        {"", "", 7, true, false, u"20261214/"},
        // One field typed: the other leaves no word and no doubled separator.
        {"Harbor", "", 0, true, false, u"Harbor_12-14-2026/"},
        {"", "Spring Spot", 1, true, false, u"Spring-Spot_2026-12-14/"},
        {"Harbor", "Spring Spot", 0, true, false, u"Spring-Spot_Harbor_12-14-2026/"},
        {"Harbor", "Spring Spot", 0, true, true, u"Spring-Spot_12-14-2026/"},
        // A field that cleans to nothing counts as empty.
        {"!!!", "...", 0, true, false, u"12-14-2026/"},
        // No words and no date: the card's own label and name.
        {"", "", 0, false, false, u"A · A001/"},
        {"Harbor", "", 0, false, true, u"A · A001/"},
    };
    for (const FolderCase& c : cases) {
        auto model = mainModel();
        model->setDate(QDateTime(QDate(2026, 12, 14), QTime(9, 30), QTimeZone::utc()));
        model->setClient(QString::fromUtf8(c.client));
        model->setProject(QString::fromUtf8(c.project));
        model->setDateFormatIndex(c.dateFormat);
        auto scheme = RenamerModel::defaultScheme();
        for (SchemeItem& item : scheme)
            if (item.isToken(TokenKind::date))
                item.isOn = c.dateOn;
        model->setScheme(scheme);
        const QString name = model->cardFolderName(QStringLiteral("A001"), c.leaveClientOut);
        SCOPED_TRACE(testing::Message() << "client '" << c.client << "' project '" << c.project << "' date form "
                                        << c.dateFormat << (c.dateOn ? "" : " (date off)"));
        EXPECT_EQ(name.toStdString(), QString::fromUtf16(c.expected).toStdString());
        EXPECT_FALSE(name.contains(QStringLiteral("CLIENT")));
        EXPECT_FALSE(name.contains(QStringLiteral("PROJECT")));
        if (c.dateOn)
            EXPECT_TRUE(name.contains(model->formattedDate())) << name.toStdString();
    }
}

// The folders an organised delivery makes carry the same words as the card
// folder: a title never spells a placeholder either.
TEST_F(DeliveryFolderNameTest, FolderTitlesCarryNoPlaceholderWords)
{
    auto model = mainModel();
    model->setDate(QDateTime(QDate(2026, 12, 14), QTime(9, 30), QTimeZone::utc()));
    model->setDateFormatIndex(1);
    EXPECT_EQ(model->schemeFolderName({}), QStringLiteral("2026-12-14"));
    EXPECT_EQ(model->schemeFolderName({TokenKind::date}), QString());
    EXPECT_EQ(model->roleFolderTitle(QStringLiteral("Video"), true), QString::fromUtf16(u"A · Video · 2026-12-14"));
    EXPECT_EQ(model->cardFolderTitle(true), QString::fromUtf16(u"A · 2026-12-14"));
}
