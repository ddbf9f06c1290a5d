#include "HtmlFixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The golden pages opened in a real browser: headless Chromium draws each
// page, and the screenshots are probed for the banner's colour and the
// facts grid's bands. The screenshots stay in the build tree for a reviewer.
using namespace tolvane;

namespace {

struct Browser {
    QString program;
    QTemporaryDir profile;

    // Runs the browser once on a page; false with a message on failure.
    bool run(const QStringList& extra, const QString& page, QByteArray* out, std::string* error)
    {
        QStringList args{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                         QStringLiteral("--hide-scrollbars"), QStringLiteral("--no-first-run"),
                         QStringLiteral("--user-data-dir=") + profile.path()};
        args << extra << QStringLiteral("file://") + page;
        QProcess p;
        p.setProgram(program);
        p.setArguments(args);
        p.start();
        if (!p.waitForFinished(90000)) {
            p.kill();
            p.waitForFinished();
            *error = "the browser did not finish";
            return false;
        }
        if (out)
            *out = p.readAllStandardOutput();
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *error = "the browser failed: " + p.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }
};

bool near(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The longest horizontal run of pixels in `colour` on any one line, and the line.
std::pair<int, int> longestRun(const QImage& image, QRgb colour)
{
    int best = 0;
    int bestY = -1;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = near(image.pixel(x, y), colour) ? run + 1 : 0;
            if (run > best) {
                best = run;
                bestY = y;
            }
        }
    }
    return {best, bestY};
}

// Lines of the image where `colour` runs at least `width` pixels without a break.
int linesWithRun(const QImage& image, QRgb colour, int width)
{
    int lines = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width() && run < width; ++x)
            run = near(image.pixel(x, y), colour, 3) ? run + 1 : 0;
        lines += run >= width ? 1 : 0;
    }
    return lines;
}

} // namespace

class HtmlBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        browser.program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (browser.program.isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(browser.profile.isValid());
        shots = QStringLiteral(TOLVANE_REPORT_SCREENSHOTS);
        ASSERT_TRUE(QDir().mkpath(shots));
        for (const auto& run : fixtures::htmlRuns()) {
            const QString path = shots + QLatin1Char('/') + QString::fromLatin1(run.name);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(fixtures::htmlPageOf(run).toUtf8());
        }
        // Every copy verified but the card read badly: the crew must keep the
        // card, so the banner must not look like a clean run's.
        ReportData failing = fixtures::cleanRun();
        failing.verdict = RunVerdict::cardMayBeFailing;
        failing.cardHealthNote = QStringLiteral("The card needed 14 read retries.");
        QFile f(shots + QStringLiteral("/card-may-be-failing.html"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ReportDocument::build(failing).htmlPage(ReportLook{}, QTimeZone::utc()).toUtf8());
    }

    QImage screenshot(const char* name)
    {
        const QString page = shots + QLatin1Char('/') + QString::fromLatin1(name);
        const QString png = QString(page).replace(QStringLiteral(".html"), QStringLiteral(".png"));
        QFile::remove(png);
        std::string error;
        EXPECT_TRUE(browser.run({QStringLiteral("--screenshot=") + png, QStringLiteral("--window-size=1200,1600")}, page, nullptr, &error))
            << error;
        QImage image(png);
        EXPECT_FALSE(image.isNull()) << "no screenshot at " << png.toStdString();
        return image.convertToFormat(QImage::Format_RGB32);
    }

    Browser browser;
    QString shots;
};

TEST_F(HtmlBrowser, BannersAndFactsGridAsDrawn)
{
    const QRgb green = qRgb(0x1c, 0x7a, 0x37);
    const QRgb redOnWhite = qRgb(0xc0, 0x39, 0x2b);
    const QRgb redOnCharcoal = qRgb(0xff, 0x51, 0x47);

    // A clean run: a wide green banner near the top, and no red one.
    const QImage clean = screenshot("clean-run.html");
    ASSERT_FALSE(clean.isNull());
    const auto [greenWidth, greenY] = longestRun(clean, green);
    EXPECT_GE(greenWidth, 800) << "the green banner of a clean run";
    EXPECT_LT(greenY, 300) << "the banner stands under the masthead";
    EXPECT_LT(longestRun(clean, redOnCharcoal).first, 200);

    // A failed copy on white paper: the banner is red, never green.
    const QImage failed = screenshot("failed-copy-run.html");
    ASSERT_FALSE(failed.isNull());
    const auto [redWidth, redY] = longestRun(failed, redOnWhite);
    EXPECT_GE(redWidth, 800) << "the red banner of a failed run";
    EXPECT_LT(redY, 300);
    EXPECT_LT(longestRun(failed, green).first, 200);
    // The facts grid is one sheet: its zebra bands run the full width of the
    // grid (about 900 of 912 pixels), which they only do when every row's
    // five cells sit on the grid's columns.
    EXPECT_GE(linesWithRun(failed, qRgb(0xf2, 0xf3, 0xf5), 880), 20) << "zebra bands of the facts grid";

    // A stopped run on charcoal: red banner.
    const QImage stopped = screenshot("stopped-run.html");
    ASSERT_FALSE(stopped.isNull());
    EXPECT_GE(longestRun(stopped, redOnCharcoal).first, 800) << "the red banner of a stopped run";
    EXPECT_LT(longestRun(stopped, green).first, 200);

    // Copies verified, card may be failing: red banner on charcoal, no green.
    const QImage failing = screenshot("card-may-be-failing.html");
    ASSERT_FALSE(failing.isNull());
    EXPECT_GE(longestRun(failing, redOnCharcoal).first, 800) << "the red banner of a card that may be failing";
    EXPECT_LT(longestRun(failing, green).first, 200);
}

TEST_F(HtmlBrowser, HostileClipNameRendersAsText)
{
    QByteArray dom;
    std::string error;
    ASSERT_TRUE(browser.run({QStringLiteral("--dump-dom")}, shots + QStringLiteral("/clean-run.html"), &dom, &error)) << error;
    const QString text = QString::fromUtf8(dom);
    ASSERT_TRUE(text.contains("</footer>")) << "the whole page was read";
    EXPECT_FALSE(text.contains("<img")) << "a clip name became an element";
    // Serialized text nodes write <, > and & as entities and quotes as themselves.
    EXPECT_TRUE(text.contains(QStringLiteral("<td>&lt;img src=x onerror=alert(1)&gt;&amp;\"x\".MOV</td>")));
}
