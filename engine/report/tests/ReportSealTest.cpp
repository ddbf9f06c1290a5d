/*
 * Pins the exact text a report seal is computed from, and the seal itself. fixedRun builds a job
 * and its results with constant ids, so the canonical text can be compared byte for byte and the
 * seal with a checksum worked out outside the code. Further tests change one input at a time to
 * show that the seal covers it, and use names that compare equal to show how files are ordered and
 * which checksum is chosen. A change to order, separators or wording changes the seal of an
 * otherwise identical run.
 */
#include "report/ReportSeal.h"

#include "papers/RunVerdictWords.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Pads n with zeros to the twelve digits of a UUID's last group, so fixed(101) ends in
// 000000000101. Without the padding the string would not parse and different ids would all become
// the null id.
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
    // File ids start at 101, clear of the destination ids 1 to 3, so a mixed-up id cannot match by
    // chance.
    const auto planned = [](int n, const char* original, const char* savedAs, qint64 size) {
        PlannedFile f;
        f.id = fixed(100 + n);
        f.original = QString::fromUtf8(original);
        f.savedAs = QString::fromUtf8(savedAs);
        f.sizeBytes = size;
        return f;
    };
    // The saved names are out of order, mix upper and lower case, and one contains the separator
    // '|'. The expected text sorts them B, a, b, c, with capitals first, and writes the '|'
    // unescaped.
    run.job.files = {planned(1, "A001/C003.MXF", "b|pipe.MXF", 6300000000), planned(2, "A001/C004.MXF", "a.MXF", 5200000000),
                     planned(3, "A001/C005.MXF", "B.MXF", 10), planned(4, "A001/C006.MXF", "c.MXF", 11)};
    using S = FileStatus;
    const auto result = [](int file, int dest, S status, const char* hash) {
        return EngineFileResult::make(fixed(100 + file), fixed(dest), status, QString::fromLatin1(hash), {}, {}, 1,
                                      NameProof::verified, {}, false);
    };
    // File 1 is verified on both drives, file 2 on one of two, file 3 has no result and file 4 did
    // not fit. The last field of an F line is 1 only for file 1: a file needs at least one result,
    // and all its results must be verified.
    run.result.files = {result(1, 1, S::verified, "9f3a2e0c5b7d1a42"), result(1, 2, S::verified, "9f3a2e0c5b7d1a42"),
                        result(2, 1, S::flagged, "0000000000000001"), result(2, 2, S::verified, "1a2b3c4d5e6f7a8b"),
                        result(4, 1, S::didntFit, "")};
    // The third destination gets no result on purpose; it must still appear in the text, with
    // zeros.
    run.result.destinations = {EngineDestinationResult::make(fixed(1), 1, 4, false, {}),
                               EngineDestinationResult::make(fixed(2), 2, 4, true, {})};
    return run;
}

} // namespace

TEST(ReportSeal, CanonicalTextOfAFixedRun)
{
    const FixedRun run = fixedRun();
    // Lines are joined by newlines with none after the last, so a trailing newline would also
    // change the seal.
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
    // One letter in a saved name, which leaves the sort order as it was, so the text differs in
    // that letter alone.
    run.job.files[1].savedAs = QStringLiteral("a.MXG");
    EXPECT_NE(ReportSeal::seal(run.job, run.result, RunVerdict::driveFull, "TP-250314-A-A001"), seal);
    // Starting from a new run undoes the renamed file, so the next two checks differ from the
    // golden seal only by verdict or report number.
    run = fixedRun();
    EXPECT_NE(ReportSeal::seal(run.job, run.result, RunVerdict::didNotVerify, "TP-250314-A-A001"), seal);
    EXPECT_NE(ReportSeal::seal(run.job, run.result, RunVerdict::driveFull, "TP-250314-A-A002"), seal);
}

TEST(ReportSeal, NamesThatCompareEqualKeepThePlansOrderAndTheFirstVerifiedChecksum)
{
    CopyJob job;
    job.destinations = {{fixed(1), {}, QStringLiteral("A"), std::nullopt, DriveIdentity{}},
                        {fixed(2), {}, QStringLiteral("B"), std::nullopt, DriveIdentity{}}};
    const auto planned = [](int n, const QString& savedAs) {
        PlannedFile f;
        f.id = fixed(100 + n);
        f.original = QStringLiteral("DCIM/%1").arg(n);
        f.savedAs = savedAs;
        f.sizeBytes = n;
        return f;
    };
    // The two spellings differ as bytes but compare equal, so they keep the plan's order, 1 before
    // 2. A plain code point comparison would put the decomposed one first, since 'e' sorts before
    // 'é'. Each is still written out in its own spelling.
    const QString composed = QString::fromUtf8("\xC3\xA9.JPG");    // é as one code point
    const QString decomposed = QString::fromUtf8("e\xCC\x81.JPG"); // e and a combining accent
    job.files = {planned(1, composed), planned(2, decomposed), planned(3, QStringLiteral("Z.JPG")),
                 planned(4, QStringLiteral("a.JPG")), planned(5, QStringLiteral("a.JPG"))};
    using S = FileStatus;
    const auto copy = [](int file, int dest, S status, const char* hash) {
        return EngineFileResult::make(fixed(100 + file), fixed(dest), status, QString::fromLatin1(hash), {}, {}, 1,
                                      NameProof::verified, {}, false);
    };
    JobResult result;
    // Results are deliberately not in plan order. File 5 has two verified checksums and the first
    // in this list, ending in 1, is used; file 4's flagged checksum is passed over for its
    // verified one, yet its last field stays 0. File 2 has a result on one drive only and still
    // gets 1.
    result.files = {copy(5, 1, S::verified, "5555555555555551"), copy(4, 1, S::flagged, "4444444444444440"),
                    copy(2, 2, S::verified, "2222222222222222"), copy(5, 2, S::verified, "5555555555555552"),
                    copy(4, 2, S::verified, "4444444444444442"), copy(1, 1, S::verified, "1111111111111111"),
                    copy(1, 2, S::verified, "1111111111111111")};
    EXPECT_EQ(ReportSeal::canonicalText(job, result, RunVerdict::didNotVerify, "R").toStdString(),
              "TOLVANE-SEAL-V1\n"
              "R\n"
              + RunVerdictWords::headline(RunVerdict::didNotVerify).toStdString()
              + "\n"
                "D|A|0|0|0\n"
                "D|B|0|0|0\n"
                "F|DCIM/3|Z.JPG|3||0\n"
                "F|DCIM/4|a.JPG|4|4444444444444442|0\n"
                "F|DCIM/5|a.JPG|5|5555555555555551|1\n"
                "F|DCIM/1|"
              + composed.toStdString() + "|1|1111111111111111|1\n"
              + "F|DCIM/2|" + decomposed.toStdString() + "|2|2222222222222222|1");
}
