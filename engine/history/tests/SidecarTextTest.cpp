/*
 * Checks the hand-written scanners that pick camera names and serial numbers out of sidecar text.
 * The first test runs each scanner beside the regular expression it stands for and demands the
 * same answer, including no answer, on a table of awkward texts. The second writes files close to
 * the read cap and sends them through FormatProbe::cameraIdentities, to show that the scanners
 * also cope with input on which a backtracking matcher would practically never finish.
 */
#include "history/FormatProbe.h"
#include "history/SidecarText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// The first capture of a pattern, as a backtracking matcher finds it: the
// meaning each scanner must keep.
std::optional<QString> firstCapture(const QString& text, const QString& pattern)
{
    const QRegularExpression re(pattern);
    const auto match = re.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

struct Case {
    const char* what;
    const char* text;
};

} // namespace

TEST(SidecarText, ScannersFindWhatTheirPatternsCapture)
{
    // The expected results are not written down, because firstCapture supplies them. For example,
    // with an unclosed serialNo=\"12 modelName=\"x the serial number runs on to the next quote and
    // is read as 12 modelName=, while modelName has no closing quote and gives nothing. An empty
    // value is passed over, so in the second row the serial number is 9.
    const Case cases[] = {
        {"plain", "<Device modelName=\"ILME-FX6\" serialNo=\"123\"/>"},
        {"empty values first", "serialNo=\"\" modelName=\"\" serialNo=\"9\" modelName=\"M\""},
        {"no closing quote", "serialNo=\"12 modelName=\"x"},
        {"news", "<newsMessage><infoSource role=\"isrol:origcont\">\n\t <name> Body9 </name></infoSource>"},
        {"news mark in a later tag", "<infoSource a><x isrol:origcont><name>N</name>"},
        {"news tag without name", "<infoSource isrol:origcont> x <name>A</name><infoSource isrol:origcont><name>B</name>"},
        {"news two openings share one end", "<infoSource <infoSource isrol:origcont>\r\n<name>C</name>"},
        {"news empty name", "<infoSource isrol:origcont><name></name><infoSource isrol:origcont> <name>D</name>"},
        {"news name not closed", "<infoSource isrol:origcont><name>E</nam><infoSource isrol:origcont><name>F</name>"},
        {"news no end", "<infoSource isrol:origcont <name>G</name>"},
        {"device", "Device_ Device_-x Device_A1b2-c"},
        {"device none", "Device_"},
        {"model", "<ModelName> AJ-PX270 \n</ModelName><Manufacturer>Panasonic</Manufacturer>"},
        {"model inner spaces", "<ModelName>\tAJ PX 270\t</ModelName>"},
        {"model only spaces", "<ModelName> \t\n</ModelName>"},
        {"model empty then full", "<ModelName></ModelName><ModelName>X</ModelName>"},
        {"model cut", "<ModelName>A</ModelNam><ModelName>B</ModelName>"},
        {"model no close", "<ModelName>   "},
        {"unicode space is text", "<ModelName>\u00a0A\u00a0</ModelName><infoSource isrol:origcont>\u2003<name>H</name>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(SidecarText::quotedAttribute(text, QLatin1StringView("serialNo")),
                  firstCapture(text, QStringLiteral("serialNo=\"([^\"]+)\"")));
        EXPECT_EQ(SidecarText::quotedAttribute(text, QLatin1StringView("modelName")),
                  firstCapture(text, QStringLiteral("modelName=\"([^\"]+)\"")));
        // The mark must stand before the first > after the opening, so one in a later tag does not
        // count. Between that > and <name> only white space is allowed.
        EXPECT_EQ(SidecarText::newsMLSourceName(text),
                  firstCapture(text, QStringLiteral("<infoSource[^>]*isrol:origcont[^>]*>\\s*<name>([^<]+)</name>")));
        EXPECT_EQ(SidecarText::deviceWord(text), firstCapture(text, QStringLiteral("Device_([0-9A-Za-z]+)")));
        // White space is trimmed at both ends, but at least one character has to be captured. An
        // element holding just a space, a tab and a line break therefore gives the line break, not
        // nothing. The \\s of the pattern covers ASCII white space alone, so a no-break space
        // stays part of the name.
        EXPECT_EQ(SidecarText::elementText(text, QLatin1StringView("ModelName")),
                  firstCapture(text, QStringLiteral("<ModelName>\\s*([^<]+?)\\s*</ModelName>")));
        EXPECT_EQ(SidecarText::elementText(text, QLatin1StringView("Manufacturer")),
                  firstCapture(text, QStringLiteral("<Manufacturer>\\s*([^<]+?)\\s*</Manufacturer>")));
    }
}

TEST(SidecarText, CraftedSidecarsUnderTheCapReadInOnePass)
{
    // Sidecars just under the read cap whose openings never lead to a match
    // until the very end. A backtracking matcher retries every opening to the
    // end of the text: on these it runs for most of an hour. The scanners
    // walk each once and still find the one good element at the end.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes a file made of head, as many copies of unit as fit, and tail, and returns its path.
    // The folders in rel are created on the way.
    const auto sidecar = [&](const QString& rel, const QByteArray& head, const QByteArray& unit, const QByteArray& tail) {
        QByteArray bytes = head;
        const qsizetype room = FormatProbe::xmlByteCap - head.size() - tail.size();
        bytes.reserve(FormatProbe::xmlByteCap);
        // Room for the tail is kept free, so the file stays within the cap and falls short of it
        // by less than one unit. A file over the cap could lose the good element at its end.
        while (bytes.size() + unit.size() <= head.size() + room)
            bytes.append(unit);
        bytes.append(tail);
        const QString path = dir.filePath(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    // Every repeated opening has the mark but no > of its own, so all of them run on to the same
    // one at the start of the tail. No name follows there, and only the last element matches.
    const QString news = sidecar(QStringLiteral("X/news.xml"), "<newsMessage>", "<infoSource isrol:origcont ",
                                 "><infoSource role=\"isrol:origcont\"><name>Body7</name></infoSource>");
    // A single opening followed by spaces up to a misspelt closing tag. A matcher that tries each
    // way of sharing out the spaces between trimming and capture does far more work than one pass.
    const QString p2 = sidecar(QStringLiteral("CONTENTS/CLIP/0001AB.XML"), "<P2Main><ModelName>", " ",
                               "</ModelNam<ModelName>AJ-CX350</ModelName>");
    // The tools are empty, so the identities can come from the sidecar text alone.
    const auto found = FormatProbe::cameraIdentities({news, p2}, FormatProbeTools{});
    // No time is measured; a scanner that went back over the text would show as a test that does
    // not end.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].bodyID, QStringLiteral("Body7"));
    EXPECT_EQ(found[1].model, QStringLiteral("AJ-CX350"));
}
