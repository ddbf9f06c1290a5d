// "Send a Report…" hands its draft to the desktop's mail program
// (xdg-email). That program starting is not the draft being taken: without a
// mail program set up, xdg-email starts, fails and exits 3. Only its exit
// tells, and only a failed exit leaves the user the way out of the report
// shown in the file manager and a plain mail link.
#include "app/shell/SupportReport.h"
#include "linux/LinuxServices.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

bool pumpUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A stand-in mail program: a script that records its arguments and exits
// with the given code.
QString mailProgram(const QTemporaryDir& dir, int exitCode)
{
    const QString path = dir.filePath(QStringLiteral("mail-%1").arg(exitCode));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"%1.args\"\nexit %2\n").arg(path).arg(exitCode).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

struct Desk final : app::FileRevealer, app::UrlOpener {
    bool reveal(const QString& path) override
    {
        revealed << path;
        return true;
    }
    bool open(const QUrl& url) override
    {
        opened << url.toString(QUrl::FullyEncoded);
        return true;
    }
    QStringList revealed, opened;
};

// The desktop's mail program, watched: answered once its answer is given.
struct Watched final : app::MailComposer {
    explicit Watched(QString program) : mail(std::move(program)) {}
    bool compose(const QString& to, const QString& subject, const QString& body, const QStringList& a) override
    {
        return mail.compose(to, subject, body, a);
    }
    void composeThen(const QString& to, const QString& subject, const QString& body, const QStringList& a,
                     std::function<void(bool)> done) override
    {
        mail.composeThen(to, subject, body, a, [this, done](bool taken) {
            done(taken);
            answered = true;
        });
    }
    linuxdesk::XdgMail mail;
    bool answered = false;
};

app::SupportReport::Built builtIn(const QTemporaryDir& dir)
{
    app::SupportReport::Built b;
    b.folder = dir.filePath(QStringLiteral("Tolvane Report 2026-12-14T10-00-00Z"));
    QDir().mkpath(b.folder);
    b.zip = b.folder + QStringLiteral(".zip");
    QFile zip(b.zip);
    EXPECT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write("PK");
    b.build = QStringLiteral("118");
    b.body = QStringLiteral("Hi Orvex");
    return b;
}

TEST(SupportMail, TheMailProgramsExitDecidesWhetherTheDraftWasTaken)
{
    QTemporaryDir dir;
    struct Case {
        QString program;
        bool taken;
    };
    const Case cases[] = {
        {mailProgram(dir, 0), true},
        {mailProgram(dir, 3), false}, // no mail program set up
        {mailProgram(dir, 4), false}, // the mail program failed
        {dir.filePath(QStringLiteral("no-such-program")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        linuxdesk::XdgMail mail(c.program);
        int answers = 0;
        bool taken = !c.taken;
        mail.composeThen(QStringLiteral("support@example.org"), QStringLiteral("Tolvane report"), QStringLiteral("body"),
                         {QStringLiteral("/tmp/x.zip")}, [&](bool t) {
                             ++answers;
                             taken = t;
                         });
        ASSERT_TRUE(pumpUntil([&] { return answers > 0; }));
        QApplication::processEvents();
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(taken, c.taken);
    }
    // The draft reaches the program whole.
    QFile args(mailProgram(dir, 0) + QStringLiteral(".args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts),
              QStringList({"--subject", "Tolvane report", "--body", "body", "--attach", "/tmp/x.zip", "support@example.org"}));
}

TEST(SupportMail, AFailedMailProgramShowsTheReportAndOpensAPlainMailLink)
{
    QTemporaryDir dir;
    const auto built = builtIn(dir);
    {
        // xdg-email without a mail program: it starts, then exits 3.
        Watched mail(mailProgram(dir, 3));
        Desk desk;
        app::SupportReport::draftMail(built, mail, desk, desk);
        // Nothing is decided while the program runs.
        EXPECT_TRUE(desk.opened.isEmpty());
        ASSERT_TRUE(pumpUntil([&] { return mail.answered; }));
        EXPECT_EQ(desk.revealed, QStringList{built.zip});
        ASSERT_EQ(desk.opened.size(), 1);
        EXPECT_TRUE(desk.opened.front().startsWith(QStringLiteral("mailto:"))) << desk.opened.front().toStdString();
        EXPECT_TRUE(desk.opened.front().endsWith(QStringLiteral("?subject=Tolvane%20report")));
    }
    {
        // A mail program that took the draft: nothing else opens.
        Watched mail(mailProgram(dir, 0));
        Desk desk;
        app::SupportReport::draftMail(built, mail, desk, desk);
        ASSERT_TRUE(pumpUntil([&] { return mail.answered; }));
        EXPECT_TRUE(desk.revealed.isEmpty());
        EXPECT_TRUE(desk.opened.isEmpty());
    }
}

} // namespace
