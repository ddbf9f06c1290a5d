#include "PlannerSupport.h"

#include "CardFixtures.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"

#include <QSet>

#include <fcntl.h>
#include <unistd.h>

// Every file on a card must end planned, or excluded with a reason someone
// can read, or named unreadable; and no two planned files may share an
// output, nor may any output leave its drive.
namespace tolvane {
namespace {

using namespace OffloadPlanner;

bool writeNative(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

QStringList relsOf(const std::vector<SourceCensus::Excluded>& excluded)
{
    QStringList out;
    for (const auto& e : excluded)
        out.append(e.rel);
    out.sort();
    return out;
}

// Outputs on one destination, checked for escapes and for clashes a
// case-insensitive, normalising drive would see.
void expectOutputsApartAndInside(const CopyJob& job, const EngineDestination& destination)
{
    const QString prefix = *destination.volumeURL + u'/';
    QSet<QString> keys;
    for (const PlannedFile& file : job.files) {
        const auto output = file.outputs.find(destination.id);
        ASSERT_NE(output, file.outputs.end()) << file.original.toStdString();
        ASSERT_TRUE(output->second.startsWith(prefix)) << output->second.toStdString();
        const QString rel = output->second.mid(prefix.size());
        for (const QString& part : rel.split(u'/'))
            EXPECT_TRUE(PathText::isSafeComponent(part)) << rel.toStdString();
        const QString key = TextRules::nameKey(rel);
        EXPECT_FALSE(keys.contains(key)) << "two files planned to " << rel.toStdString();
        keys.insert(key);
    }
}

class AuditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("CARD"));
        ASSERT_TRUE(fixtures::makeFolder(root));
        ASSERT_TRUE(fixtures::makeFolder(dir.filePath(QStringLiteral("DRIVE"))));
        drive = plannertest::destination(dir.filePath(QStringLiteral("DRIVE")));
    }
    QString at(const QString& rel) const { return root + u'/' + rel; }

    QTemporaryDir dir;
    QString root;
    EngineDestination drive = plannertest::destination(QString()); // seated in SetUp
    plannertest::JournalCapture journal;
    plannertest::ModelHolder model;
};

// An organized run leaves hidden files behind; a card is formatted after it,
// so the papers must be able to name every one that is not mere OS clutter.
TEST_F(AuditTest, HiddenFilesLeftOutOfAnOrganizedRunAreReported)
{
    for (const char* rel : {"CLIP/A001.MOV", ".camera_cfg", "PRIVATE/.cache/x.mov", ".DS_Store", "CLIP/._A001.MOV",
                            "CLIP/A001.MOV.tolv"})
        ASSERT_TRUE(fixtures::writeFile(at(QString::fromUtf8(rel))));

    const CopyJob job = planRoot(root, {drive}, *model, OffloadMode::organize, ImageHandling::together, true, true);
    ASSERT_TRUE(job.census);
    EXPECT_TRUE(job.censusReconciles());
    EXPECT_EQ(job.files.size(), 1u);
    EXPECT_EQ(relsOf(job.census->reportableExclusions()),
              (QStringList{".camera_cfg", "PRIVATE/.cache/x.mov"}));
    EXPECT_EQ(relsOf(job.census->excluded),
              (QStringList{".DS_Store", ".camera_cfg", "CLIP/._A001.MOV", "CLIP/A001.MOV.tolv",
                           "PRIVATE/.cache/x.mov"}));

    // A mirror carries them; nothing it leaves behind is worth a line.
    const CopyJob mirror = planRoot(root, {drive}, *model, OffloadMode::mirror, ImageHandling::together, true, true);
    ASSERT_TRUE(mirror.census);
    EXPECT_TRUE(mirror.censusReconciles());
    EXPECT_EQ(mirror.files.size(), 3u);
    EXPECT_TRUE(mirror.census->reportableExclusions().empty());
}

// A name the kernel hands over that is not valid UTF-8 cannot be written back
// from text: planned as text it would name another file or none at all.
TEST_F(AuditTest, NamesThatCannotBeSpelledBackAreUnreadableNotMistaken)
{
    ASSERT_TRUE(fixtures::makeFolder(at(QStringLiteral("CLIP"))));
    const QByteArray folder = PathText::native(at(QStringLiteral("CLIP")));
    ASSERT_TRUE(writeNative(folder + "/A\xff.MOV", "raw one"));
    ASSERT_TRUE(writeNative(folder + "/A\xfe.MOV", "raw two"));
    ASSERT_TRUE(writeNative(folder + "/A\xef\xbf\xbd.MOV", "replacement"));

    const Survey s = survey(root, true, true);
    QSet<QString> urls;
    for (const SurveyEntry& e : s.entries) {
        EXPECT_FALSE(urls.contains(e.url)) << e.url.toStdString();
        urls.insert(e.url);
        EXPECT_EQ(::access(PathText::native(e.url).constData(), F_OK), 0) << e.url.toStdString();
    }
    EXPECT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(s.census.unreadable.size(), 2u);
    EXPECT_EQ(qint64(s.entries.size() + s.census.excluded.size()), s.census.filesSeen);
    EXPECT_EQ(journal.linesStartingWith(QStringLiteral("SURVEY · unreadable file")).size(), 2);
}

// Names a case-insensitive or normalising drive takes for one name stay apart.
TEST_F(AuditTest, NamesOneDriveWouldMergeAreKeptApart)
{
    const QString nfc = QString::fromUtf8("CLIP/caf\xc3\xa9.mov");
    const QString nfd = QString::fromUtf8("CLIP/cafe\xcc\x81.mov");
    for (const QString& rel : {QStringLiteral("CLIP/a001.mov"), QStringLiteral("CLIP/A001.MOV"),
                               QStringLiteral("clip/A001.MOV"), QStringLiteral("CLIP/A001_2.MOV"), nfc, nfd,
                               QStringLiteral("DCIM/IMG_1.JPG"), QStringLiteral("dcim/img_1.jpg")})
        ASSERT_TRUE(fixtures::writeFile(at(rel), rel.toUtf8()));

    for (const OffloadMode mode : {OffloadMode::mirror, OffloadMode::organize}) {
        const CopyJob job = planRoot(root, {drive}, *model, mode, ImageHandling::together, true, true);
        EXPECT_EQ(job.files.size(), 8u);
        EXPECT_TRUE(job.censusReconciles());
        expectOutputsApartAndInside(job, drive);
    }
}

// Relative names handed in with a drop come from outside the planner.
TEST_F(AuditTest, DroppedRelativeNamesNeverLeaveTheDrive)
{
    const QString a = dir.filePath(QStringLiteral("drop/a.mov"));
    const QString b = dir.filePath(QStringLiteral("drop/b.mov"));
    const QString c = dir.filePath(QStringLiteral("drop/c.mov"));
    for (const QString& path : {a, b, c})
        ASSERT_TRUE(fixtures::writeFile(path));
    const std::map<QString, QString> rels{{a, QStringLiteral("../../etc/a.mov")},
                                          {b, QStringLiteral("/abs/./b.mov")},
                                          {c, QStringLiteral("x//../c.mov")}};
    for (const bool keep : {true, false}) {
        const CopyJob job = planFiles({a, b, c}, {drive}, *model, keep ? OffloadMode::mirror : OffloadMode::organize,
                                      ImageHandling::together, true, keep, QStringLiteral("drop"), nullptr, false, {},
                                      rels, {});
        // Dot components read as hidden to an organized run: left out and
        // counted there, planned (inside the drive) when kept as dropped.
        EXPECT_EQ(job.files.size() + (job.census ? job.census->excluded.size() : 0), 3u) << keep;
        EXPECT_TRUE(job.censusReconciles());
        expectOutputsApartAndInside(job, drive);
    }
}

// Dropped files an organized run leaves out are counted like a card's.
TEST_F(AuditTest, DroppedFilesLeftOutAreCounted)
{
    const QString clip = dir.filePath(QStringLiteral("drop/A001.MOV"));
    const QString hidden = dir.filePath(QStringLiteral("drop/.profile"));
    const QString clutter = dir.filePath(QStringLiteral("drop/.DS_Store"));
    const QString temp = dir.filePath(QStringLiteral("drop/A002.MOV.tolv"));
    for (const QString& path : {clip, hidden, clutter, temp})
        ASSERT_TRUE(fixtures::writeFile(path));
    const CopyJob job = planFiles({clip, hidden, clutter, temp}, {drive}, *model, OffloadMode::organize,
                                  ImageHandling::together, true, false, QString(), nullptr, false, {}, {}, {});
    EXPECT_EQ(job.files.size(), 1u);
    ASSERT_TRUE(job.census);
    EXPECT_TRUE(job.censusReconciles());
    EXPECT_EQ(job.census->filesSeen, 4);
    EXPECT_EQ(relsOf(job.census->reportableExclusions()), QStringList{".profile"});
}

} // namespace
} // namespace tolvane
