#include "report/ReportSeal.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

QUuid fixed(int n) { return QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QChar('0'))); }

struct FixedRun {
    CopyJob job;
    JobResult result;
};

FixedRun fixedRun()
{
    FixedRun run;
    run.job.destinations = {{fixed(1), {}, QStringLiteral("SHUTTLE A"), std::nullopt, DriveIdentity{}},
                            {fixed(2), {}, QStringLiteral("LACIE"), std::nullopt, DriveIdentity{}},
                            {fixed(3), {}, QStringLiteral("NEVER RAN"), std::nullopt, DriveIdentity{}}};
    const auto planned = [](int n, const char* original, const char* savedAs, qint64 size) {
        PlannedFile f;
        f.id = fixed(100 + n);
        f.original = QString::fromUtf8(original);
        f.savedAs = QString::fromUtf8(savedAs);
        f.sizeBytes = size;
        return f;
    };
    run.job.files = {planned(1, "A001/C003.MXF", "b|pipe.MXF", 6300000000), planned(2, "A001/C004.MXF", "a.MXF", 5200000000),
                     planned(3, "A001/C005.MXF", "B.MXF", 10), planned(4, "A001/C006.MXF", "c.MXF", 11)};
    using S = FileStatus;
    const auto result = [](int file, int dest, S status, const char* hash) {
        return EngineFileResult::make(fixed(100 + file), fixed(dest), status, QString::fromLatin1(hash), {}, {}, 1,
                                      NameProof::verified, {}, false);
    };
    run.result.files = {result(1, 1, S::verified, "9f3a2e0c5b7d1a42"), result(1, 2, S::verified, "9f3a2e0c5b7d1a42"),
                        result(2, 1, S::flagged, "0000000000000001"), result(2, 2, S::verified, "1a2b3c4d5e6f7a8b"),
                        result(4, 1, S::didntFit, "")};
    run.result.destinations = {EngineDestinationResult::make(fixed(1), 1, 4, false, {}),
                               EngineDestinationResult::make(fixed(2), 2, 4, true, {})};
    return run;
}

} // namespace

TEST(ReportSeal, CanonicalTextOfAFixedRun)
{
    const FixedRun run = fixedRun();
    EXPECT_EQ(ReportSeal::canonicalText(run.job, run.result, RunVerdict::driveFull, "TP-250314-A-A001").toStdString(),
              "TOLVANE-SEAL-V1\n"
              "TP-250314-A-A001\n"
              "INCOMPLETE · DRIVE FULL\n"
              "D|SHUTTLE A|1|4|0\n"
              "D|LACIE|2|4|1\n"
              "D|NEVER RAN|0|0|0\n"
              "F|A001/C005.MXF|B.MXF|10||0\n"
              "F|A001/C004.MXF|a.MXF|5200000000|1a2b3c4d5e6f7a8b|0\n"
              "F|A001/C003.MXF|b|pipe.MXF|6300000000|9f3a2e0c5b7d1a42|1\n"
              "F|A001/C006.MXF|c.MXF|11||0");
}

TEST(ReportSeal, GoldenSealAndOneChangedCharacter)
{
    FixedRun run = fixedRun();
    const QString seal = ReportSeal::seal(run.job, run.result, RunVerdict::driveFull, "TP-250314-A-A001");
    EXPECT_EQ(seal, "B7E9-BDA8-C0BA"); // sha256sum of the canonical text above
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}$").match(seal).hasMatch());
    run.job.files[1].savedAs = QStringLiteral("a.MXG");
    EXPECT_NE(ReportSeal::seal(run.job, run.result, RunVerdict::driveFull, "TP-250314-A-A001"), seal);
    run = fixedRun();
    EXPECT_NE(ReportSeal::seal(run.job, run.result, RunVerdict::didNotVerify, "TP-250314-A-A001"), seal);
    EXPECT_NE(ReportSeal::seal(run.job, run.result, RunVerdict::driveFull, "TP-250314-A-A002"), seal);
}
