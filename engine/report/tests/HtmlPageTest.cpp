/*
 * Checks the HTML report from the escaping of single strings up to whole pages, along with the
 * look, theme and table alignment that shape it. The page tests share one path: a fixture run,
 * altered where needed, goes through ReportDocument::build, and htmlPage renders the result in UTC
 * so the outcome does not hang on the machine's time zone. Assertions then search the page for
 * exact pieces of markup, so a change of attribute order or spacing fails them even if the page
 * looks the same. The provider test replaces a look that is shared through static functions, and
 * resets it before it ends.
 */
#include "GoldenFile.h"
#include "HtmlFixtures.h"

#include "report/TableAlign.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace tolvane;

TEST(HtmlEscape, EscapesForTextAndBothKindsOfAttributeQuotes)
{
    // The "&lt;" row shows that a ready-made entity is escaped once more, so it is displayed as
    // typed instead of turning into a character. Strings pass through UTF-8 on both sides, which
    // lets the middle dot and tick prove that non-ASCII text is left alone.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a < b & c > d", "a &lt; b &amp; c &gt; d"},
        {"&lt;", "&amp;lt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it&#39;s"},
        {"<img src=x onerror=alert(1)>&\"x\".MOV", "&lt;img src=x onerror=alert(1)&gt;&amp;&quot;x&quot;.MOV"},
        {"A001 · ✓", "A001 · ✓"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(htmlEscape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(HtmlPage, GoldenPagesOfThreeRuns)
{
    for (const auto& run : fixtures::htmlRuns())
        golden::expectMatches(QString::fromLatin1(run.name), fixtures::htmlPageOf(run));
}

TEST(HtmlPage, HostileValuesArriveAsText)
{
    // The hostile clip name is not set here: it comes with the fixture run, and the later check
    // for the escaped img text fails if the fixture loses it.
    ReportData d = fixtures::cleanRun();
    d.reportNo = QStringLiteral("TP-<b>&1");
    d.client = QStringLiteral("O'Neil \"Films\"");
    d.destinations[0].name = QStringLiteral("<script>x()</script>");
    ReportLook look;
    look.studioName = QStringLiteral("<i>Studio</i> & Co");
    const QString page = ReportDocument::build(d).htmlPage(look, QTimeZone::utc());
    // This look has no logo, so the page has no img element of its own and a match could only come
    // from the data.
    EXPECT_FALSE(page.contains("<img")) << "a clip name became an element";
    EXPECT_FALSE(page.contains("<script")) << "a drive name became an element";
    EXPECT_FALSE(page.contains("<i>"));
    EXPECT_TRUE(page.contains("&lt;img src=x onerror=alert(1)&gt;&amp;&quot;x&quot;.MOV"));
    // The report number is looked for in the title and in the body, because an escape missing in
    // one place would not show in the other.
    EXPECT_TRUE(page.contains("<title>Tolvane Report TP-&lt;b&gt;&amp;1</title>"));
    EXPECT_TRUE(page.contains("<b style=\"color:#e8eaee\">TP-&lt;b&gt;&amp;1</b>"));
    EXPECT_TRUE(page.contains("O&#39;Neil &quot;Films&quot;"));
    EXPECT_TRUE(page.contains("&lt;i&gt;Studio&lt;/i&gt; &amp; Co"));
    EXPECT_TRUE(page.startsWith("<!doctype html>"));
    EXPECT_TRUE(page.endsWith("</html>"));
}

TEST(HtmlPage, BannerMarkAndColourFollowTheVerdict)
{
    // The alert colour depends on the paper as well as the verdict: cardMayBeFailing gives #ff5147
    // on charcoal but #c0392b on white. The green of the two clear verdicts is #1c7a37 on both
    // papers.
    const struct {
        RunVerdict verdict;
        ReportTheme::Paper paper;
        const char* mark;
        const char* background;
    } cases[] = {
        {RunVerdict::safeToFormat, ReportTheme::Paper::charcoal, "✓ ", "#1c7a37"},
        {RunVerdict::verifiedCopy, ReportTheme::Paper::white, "✓ ", "#1c7a37"},
        {RunVerdict::cardMayBeFailing, ReportTheme::Paper::charcoal, "⚠ ", "#ff5147"},
        {RunVerdict::cardMayBeFailing, ReportTheme::Paper::white, "⚠ ", "#c0392b"},
        {RunVerdict::clipWontPlay, ReportTheme::Paper::white, "⚠ ", "#c0392b"},
    };
    for (const auto& c : cases) {
        ReportData d = fixtures::cleanRun();
        d.verdict = c.verdict;
        ReportLook look;
        look.theme.paper = c.paper;
        const QString page = ReportDocument::build(d).htmlPage(look, QTimeZone::utc());
        // The search string runs from the start of the CSS rule to the colour, so background has
        // to stay directly after gap. The verdict is cast to int because a scoped enum has no
        // stream output for the message.
        EXPECT_TRUE(page.contains(QStringLiteral(".rule{display:flex;align-items:center;gap:10px;background:") + c.background))
            << int(c.verdict);
        EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"head\">") + QString::fromUtf8(c.mark))) << int(c.verdict);
    }
}

TEST(HtmlPage, SectionsFollowTheDocument)
{
    // Clean run without exceptions, findings or reconciliation.
    ReportLook plain;
    const QString clean = ReportDocument::build(fixtures::cleanRun()).htmlPage(plain, QTimeZone::utc());
    EXPECT_FALSE(clean.contains("NEED ATTENTION"));
    EXPECT_FALSE(clean.contains("MAY HAVE ISSUES"));
    EXPECT_FALSE(clean.contains("RECONCILIATION"));
    EXPECT_FALSE(clean.contains("DUR</th>")) << "no item has a duration";
    EXPECT_TRUE(clean.contains("<br>Seal 3F2A-91C0-7B4E · v1"));
    EXPECT_TRUE(clean.contains("<br>Card A001 · 5E1F0C2A-77B3-4D0E-9C55-0A1B2C3D4E5F"));
    EXPECT_FALSE(clean.contains("<img")) << "no logo in the look";

    ReportData d = fixtures::failedCopyRun();
    // With the seal and card UUID emptied, their whole lines must vanish, label included; the
    // clean page above shows both.
    d.seal.clear();
    d.cardUUID.clear();
    ReportLook rec;
    rec.reconciliation = true;
    const QString failed = ReportDocument::build(d).htmlPage(rec, QTimeZone::utc());
    EXPECT_TRUE(failed.contains("NEED ATTENTION"));
    EXPECT_TRUE(failed.contains(" DID NOT LAND VERIFIED</b>"));
    EXPECT_TRUE(failed.contains("<span class=\"flag\">Read-back mismatch</span>"));
    // The drive holds 4 of 6 files, hence "2 didn't fit". The apostrophe is expected raw because
    // this is the page's own wording, whereas one in a client name arrives as &#39;.
    EXPECT_TRUE(failed.contains("LACIE BACKUP</span><span class=\"r flag\">4 / 6 · 2 didn't fit</span>"));
    EXPECT_FALSE(failed.contains("<br>Seal "));
    EXPECT_FALSE(failed.contains("<br>Card "));
}

namespace {

// Eight signature bytes and 24 filler bytes, 32 in all. This is no decodable picture, so a logo
// check that tried to decode the image would turn it down and fail the png row.
QByteArray pngBytes() { return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(24, 'p'); }

} // namespace

TEST(ReportLook, LogoIsEmbeddedOnlyWhenAModestPngOrJpeg)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns the full path of the new file. The QFile is closed, and so flushed, when the lambda
    // ends, before a logo is read. EXPECT is used because ASSERT returns without a value and would
    // not compile in a lambda that returns a string.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    // Opening a pipe for blocking reads waits for a writer, and there is none here, so logo code
    // that simply opened the path would hang the test.
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The leading bytes decide the type, not the file name: photo.PNG holding JPEG bytes yields
    // image/jpeg, and HTML named .png yields nothing. The oversized file is 32 bytes above
    // maxLogoBytes, and /dev/zero never reaches an end. The expected base64 covers only signature
    // bytes, such as "/9j/" for ff d8 ff, so the filler does not matter.
    const struct {
        const char* what;
        QString path;
        const char* prefix; // nullptr: no logo
    } cases[] = {
        {"png", write("logo.png", pngBytes()), "data:image/png;base64,iVBORw0KGg"},
        {"jpeg bytes under a .png name", write("logo.png.jpg", QByteArray("\xff\xd8\xff\xe0", 4) + "JFIF"), "data:image/jpeg;base64,/9j/"},
        {"jpeg named .PNG", write("photo.PNG", QByteArray("\xff\xd8\xff\xdb", 4) + "x"), "data:image/jpeg;base64,"},
        {"gif", write("logo.gif", "GIF89a......"), nullptr},
        {"html under a .png name", write("evil.png", "<script>alert(1)</script>"), nullptr},
        {"empty", write("empty.png", {}), nullptr},
        {"too large", write("huge.png", pngBytes() + QByteArray(ReportLook::maxLogoBytes, 'x')), nullptr},
        {"missing", dir.filePath("none.png"), nullptr},
        {"a device", QStringLiteral("/dev/zero"), nullptr},
        {"a pipe", fifo, nullptr},
        {"a folder", dir.path(), nullptr},
    };
    for (const auto& c : cases) {
        ReportLook look;
        look.logoPath = c.path;
        const auto url = look.logoDataURL();
        if (!c.prefix) {
            EXPECT_FALSE(url.has_value()) << c.what;
            continue;
        }
        // Stops the test here, since the next line dereferences the optional.
        ASSERT_TRUE(url.has_value()) << c.what;
        EXPECT_TRUE(url->startsWith(QString::fromLatin1(c.prefix))) << c.what << " " << url->left(40).toStdString();
    }
    ReportLook look;
    // Reuses the PNG written for the first row; it still exists because the temporary folder lives
    // until the test ends.
    look.logoPath = cases[0].path;
    const QString page = ReportDocument::build(fixtures::cleanRun()).htmlPage(look, QTimeZone::utc());
    EXPECT_TRUE(page.contains("<img class=\"studiologo\" src=\"data:image/png;base64,")) << "the logo travels inside the page";
}

TEST(ReportTheme, TokensOfThePapersAndTints)
{
    // One theme object is changed step by step, so each block builds on the settings left by the
    // one before. By default HTML is on the dark ground while print takes the white set.
    ReportTheme theme;
    EXPECT_EQ(theme.htmlTokens().accent, "#3dae3a");
    EXPECT_EQ(theme.htmlTokens().ground, "#141414");
    EXPECT_EQ(theme.printTokens().paper, 0xFFFFFFu) << "classic print is the white set";
    EXPECT_EQ(theme.printTokens().accent, 0x047101u);

    theme.tint = QStringLiteral("teal");
    EXPECT_EQ(theme.printTokens().accent, 0x0E9488u);
    // Turning classicPrint off moves the printed teal from 0E9488 to 2AC7BB. The HTML accent of
    // the same theme is 0e9488, so the two token sets must be checked apart.
    theme.classicPrint = false;
    EXPECT_EQ(theme.printTokens().accent, 0x2AC7BBu);
    EXPECT_EQ(theme.printTokens().safeBanner, 0x1C7A37u);
    EXPECT_EQ(theme.htmlTokens().accent, "#0e9488");

    // An unknown tint falls back to the default accent instead of keeping the last valid one.
    theme.tint = QStringLiteral("Teal");
    EXPECT_EQ(theme.htmlTokens().accent, "#3dae3a") << "tints match case-sensitively";

    theme.pinstripe = ReportTheme::Pinstripe::steel;
    theme.tint = QStringLiteral("red");
    // The steel stripe keeps its own colour although the tint is now red.
    EXPECT_EQ(theme.stripeColor(), 0x9AA6B5u);
    EXPECT_EQ(theme.printTokens().accent, 0xFF5147u);

    ReportTheme white;
    white.paper = ReportTheme::Paper::white;
    EXPECT_EQ(white.htmlTokens().safeBanner, "#1c7a37");
    // Zebra rows differ between media on the same white paper: f2f3f5 in HTML, F7F8FA in print.
    EXPECT_EQ(white.htmlTokens().zebra, "#f2f3f5");
    EXPECT_EQ(white.printTokens().zebra, 0xF7F8FAu);
    EXPECT_EQ(ReportTheme::paperFromRaw("WHITE"), ReportTheme::Paper::white);
    EXPECT_FALSE(ReportTheme::pinstripeFromRaw("steel").has_value());
}

TEST(ReportLook, ProviderReplacesTheDefaultLook)
{
    ReportLook custom;
    custom.reconciliation = true;
    // The lambda owns a copy of the look, so the provider does not depend on the local variable
    // staying alive.
    ReportLookSource::setProvider([custom] { return custom; });
    EXPECT_EQ(ReportLook::current(), custom);
    // An empty provider brings the default look back. Without this, later tests in the same
    // process would get the custom one; the check above is an EXPECT, so its failure does not skip
    // the reset.
    ReportLookSource::setProvider({});
    EXPECT_FALSE(ReportLook::current().reconciliation);
}

TEST(TableAlign, DurationsAndSizes)
{
    // Each result is 14 characters wide: 5 for the time, 3 for the separator and 6 for the frame
    // count. A missing frame count is padded out too, so rows with and without one line up.
    const struct {
        const char* in;
        const char* duration;
    } durations[] = {
        {"1:23", " 1:23         "},
        {"12:34 · 2,000f", "12:34 · 2,000f"},
        {"1:23 · 48f", " 1:23 ·    48f"},
    };
    for (const auto& c : durations)
        EXPECT_EQ(TableAlign::duration(QString::fromUtf8(c.in)), QString::fromUtf8(c.duration)) << c.in;
    // Whole GB and TB values gain ".0", while MB and KB stay whole. Text in another shape, such as
    // a decimal comma or a leading space, comes back unchanged.
    const struct {
        const char* in;
        const char* size;
    } sizes[] = {
        {"64 GB", "64.0 GB"}, {"2 TB", "2.0 TB"},  {"1.3 GB", "1.3 GB"}, {"999 MB", "999 MB"},
        {"12 KB", "12 KB"},   {"1,5 GB", "1,5 GB"}, {" 64 GB", " 64 GB"},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(TableAlign::size(QString::fromUtf8(c.in)), QString::fromUtf8(c.size)) << c.in;
}
