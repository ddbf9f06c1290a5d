#include "HtmlFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A delivered name of 80 and more characters without a place to break must
// still leave the file table on the page: the browser lays the page out, and
// a script in a copy of it reports whether anything reaches past the page's
// column or the window, on a window as wide as a printed letter page.
using namespace tolvane;

namespace {

// One name, as a scheme with every word on makes it: no blank, no hyphen.
const QString longName = QStringLiteral(
    "A001C003_250314_R1AB_ACME_Pictures_Nightfall_SecondUnit_NightExterior_HarborPier_Take07_Camera_B.mxf");

const char* const probe = R"(<script>
(() => {
  const box = document.body.getBoundingClientRect();
  const right = box.right - parseFloat(getComputedStyle(document.body).paddingRight);
  let widest = 0;
  for (const t of document.querySelectorAll('table.files')) widest = Math.max(widest, t.getBoundingClientRect().right);
  const page = document.documentElement;
  document.body.setAttribute('data-layout',
    'table=' + Math.ceil(widest) + ' body=' + Math.floor(right) +
    ' scroll=' + page.scrollWidth + ' window=' + page.clientWidth);
})();
</script>
</body>)";

class HtmlLongName : public ::testing::Test {
protected:
    void SetUp() override
    {
        chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(profile.isValid());
    }

    QByteArray browse(const QStringList& extra, const QString& page)
    {
        QStringList args{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                         QStringLiteral("--hide-scrollbars"), QStringLiteral("--no-first-run"),
                         QStringLiteral("--user-data-dir=") + profile.path()};
        args << extra << QStringLiteral("file://") + page;
        QProcess p;
        p.start(chromium, args);
        if (!p.waitForFinished(90000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "the browser did not finish";
            return {};
        }
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    QString write(const QString& name, const QString& html)
    {
        const QString path = work.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(html.toUtf8());
        return path;
    }

    QString chromium;
    QTemporaryDir work;
    QTemporaryDir profile;
};

} // namespace

TEST_F(HtmlLongName, TheDeliveredAsColumnStaysOnThePage)
{
    ASSERT_GE(longName.size(), 80);
    ReportData run = fixtures::cleanRun();
    run.files[0].savedAs = longName;
    run.files[0].original = QStringLiteral("A001/") + longName;
    // A supporting file of the same length lists its name in a table too.
    run.files[1].savedAs = QString(longName).replace(QStringLiteral(".mxf"), QStringLiteral(".xml"));
    ReportLook look;
    look.theme.paper = ReportTheme::Paper::white;
    const QString html = ReportDocument::build(run).htmlPage(look, QTimeZone::utc());
    ASSERT_TRUE(html.contains(longName));

    const QString page = write(QStringLiteral("long-name.html"), QString(html).replace(QStringLiteral("</body>"), QString::fromLatin1(probe)));
    // 816 CSS pixels: a US Letter sheet.
    const QString dom = QString::fromUtf8(browse({QStringLiteral("--window-size=816,1400"), QStringLiteral("--dump-dom")}, page));
    ASSERT_TRUE(dom.contains(QStringLiteral("</footer>"))) << "the whole page was read";
    const QRegularExpression layout(QStringLiteral(R"re(data-layout="table=(\d+) body=(\d+) scroll=(\d+) window=(\d+)")re"));
    const auto m = layout.match(dom);
    ASSERT_TRUE(m.hasMatch()) << "the probe did not run";
    const int table = m.captured(1).toInt();
    const int body = m.captured(2).toInt();
    const int scroll = m.captured(3).toInt();
    const int window = m.captured(4).toInt();
    EXPECT_LE(table, body + 1) << "the file table reaches past the page's column";
    EXPECT_LE(scroll, window) << "the page is wider than the window";
    // Wrapped, not cut: the whole name is still there to read and search.
    EXPECT_TRUE(dom.contains(longName));

    // The page as printed, for a reviewer's eye.
    if (qEnvironmentVariableIsSet("TOLVANE_SCREENSHOTS")) {
        const QString shots = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
        QDir().mkpath(shots);
        const QString plain = write(QStringLiteral("long-name-plain.html"), html);
        browse({QStringLiteral("--window-size=816,1400"), QStringLiteral("--screenshot=") + shots + QStringLiteral("/report-html-long-name.png")}, plain);
        browse({QStringLiteral("--no-pdf-header-footer"), QStringLiteral("--print-to-pdf=") + shots + QStringLiteral("/report-html-long-name.pdf")}, plain);
    }
}
