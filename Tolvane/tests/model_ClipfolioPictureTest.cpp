// Clipfolio's preview still and its facts text: a still that comes back
// after another file was opened is dropped; the text has one heading line,
// then each section in square brackets with its "label: value" lines.
#include "RunFakes.h"

#include "app/well/ClipfolioPicture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::fakes;
using namespace tolvane::app::well;

namespace {

TEST(ClipfolioPictureTest, AStillForAFileNoLongerShownIsDropped)
{
    ManualMainQueue main;
    HeldBackground background;
    QStringList asked;
    std::vector<std::pair<QString, bool>> shown;
    ClipfolioPicture picture(
        main, background,
        [&](const QString& path, double width) -> std::optional<QImage> {
            asked << path + u'@' + QString::number(width);
            QImage image(48, 27, QImage::Format_RGB32);
            image.fill(Qt::cyan);
            return image;
        },
        [&](const QString& path, const std::optional<QImage>& p) { shown.emplace_back(path, p.has_value()); });

    picture.show(QStringLiteral("/clips/A.mov"));
    picture.show(QStringLiteral("/clips/B.mov"));
    ASSERT_EQ(background.tasks.size(), 2u);
    for (auto& t : background.tasks)
        t();
    main.drain();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("/clips/A.mov@480"), QStringLiteral("/clips/B.mov@480")}));
    // The placeholder for each file as it opens, then only B's still.
    EXPECT_EQ(shown, (std::vector<std::pair<QString, bool>>{
                         {QStringLiteral("/clips/A.mov"), false},
                         {QStringLiteral("/clips/B.mov"), false},
                         {QStringLiteral("/clips/B.mov"), true}}));
    EXPECT_TRUE(picture.picture());
}

TEST(ClipfolioPictureTest, FactsTextTable)
{
    using Rows = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(clipfolioFactsText(QStringLiteral("C0001.MOV"), {}), QStringLiteral("CLIPFOLIO — C0001.MOV\n"));
    EXPECT_EQ(clipfolioFactsText(QStringLiteral("C0001.MOV"),
                                 {{QStringLiteral("FILE"), Rows{{QStringLiteral("Name"), QStringLiteral("C0001.MOV")},
                                                                {QStringLiteral("Size"), QStringLiteral("1.2 MB")}}},
                                  {QStringLiteral("VIDEO"), Rows{{QStringLiteral("Codec"), QStringLiteral("H.264")}}}}),
              QStringLiteral("CLIPFOLIO — C0001.MOV\n\n[FILE]\nName: C0001.MOV\nSize: 1.2 MB\n\n[VIDEO]\nCodec: H.264\n"));
}

} // namespace
