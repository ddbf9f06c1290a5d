#pragma once
// A kdeconnect-cli of the test's own, first on PATH while it lives: it keeps
// each call's arguments in a file of their own (NUL-separated, so a message
// with line breaks reads back whole), lists one paired phone or none, and
// texts as the test says: at once, refusing a number, or never answering.
// A kdeconnect-settings beside it notes each time it is opened.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvane::app::testtexts {

class KdeConnectStandIn {
public:
    struct Behaviour {
        // The phone --list-available names ("id name"); empty for none.
        QString phone = QStringLiteral("phone1 Crew Phone");
        // A number ending so is refused with the program's error line.
        QString refusedEnding;
        // A number ending so never gets an answer.
        QString hangingEnding;
        // Texts wait until open() is called.
        bool gated = false;
        // Without the program at all: PATH holds only an empty folder.
        bool installed = true;
    };

    explicit KdeConnectStandIn(const Behaviour& b) : oldPath_(qgetenv("PATH"))
    {
        QDir().mkpath(bin());
        QDir().mkpath(calls());
        if (b.installed) {
            write(QStringLiteral("kdeconnect-cli"),
                  QStringLiteral("#!/bin/sh\n"
                                 "n=$(( $(ls '%1' | wc -l) + 1000 ))\n"
                                 "f='%1'/$n\n"
                                 "printf '%s\\0' \"$@\" > \"$f.part\" && mv \"$f.part\" \"$f\"\n"
                                 "if [ \"$1\" = --list-available ]; then\n"
                                 "  [ -n '%2' ] && printf '%s\\n' '%2'\n"
                                 "  exit 0\n"
                                 "fi\n"
                                 "while [ ! -e '%3' ]; do sleep 0.02; done\n"
                                 "case \"$6\" in\n"
                                 "  '') ;;\n"
                                 "  %4) echo 'QStandardPaths: a warning first' >&2; "
                                 "echo \"error: Couldn't reach the phone\" >&2; exit 1 ;;\n"
                                 "  %5) exec sleep 600 ;;\n"
                                 "esac\n"
                                 "exit 0\n")
                      .arg(calls(), b.phone, gate(), pattern(b.refusedEnding), pattern(b.hangingEnding)));
            write(QStringLiteral("kdeconnect-settings"),
                  QStringLiteral("#!/bin/sh\necho opened >> '%1'\n").arg(dir_.filePath(QStringLiteral("settings"))));
        }
        if (!b.gated)
            open();
        // Only the stand-in's folder when KDE Connect is not to be found.
        const QByteArray path = b.installed ? bin().toLocal8Bit() + ':' + oldPath_ : bin().toLocal8Bit();
        qputenv("PATH", path);
    }
    ~KdeConnectStandIn() { qputenv("PATH", oldPath_); }
    KdeConnectStandIn(const KdeConnectStandIn&) = delete;
    KdeConnectStandIn& operator=(const KdeConnectStandIn&) = delete;

    // Lets the waiting texts go.
    void open()
    {
        QFile f(gate());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Every call so far, in order, each as its arguments.
    QList<QStringList> recorded() const
    {
        QList<QStringList> out;
        const QStringList names = QDir(calls()).entryList({QStringLiteral("[0-9][0-9][0-9][0-9]")}, QDir::Files, QDir::Name);
        for (const QString& name : names) {
            QFile f(calls() + u'/' + name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QStringList arguments;
            const QList<QByteArray> parts = f.readAll().split('\0');
            for (qsizetype i = 0; i + 1 < parts.size(); ++i)
                arguments << QString::fromUtf8(parts[i]);
            out << arguments;
        }
        return out;
    }
    // How many times KDE Connect's settings were opened.
    int settingsOpened() const
    {
        QFile f(dir_.filePath(QStringLiteral("settings")));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return int(f.readAll().count('\n'));
    }
    static QStringList listCall() { return {QStringLiteral("--list-available"), QStringLiteral("--id-name-only")}; }
    static QStringList textCall(const QString& message, const QString& to)
    {
        return {QStringLiteral("--device"), QStringLiteral("phone1"), QStringLiteral("--send-sms"), message,
                QStringLiteral("--destination"), to};
    }

private:
    QString bin() const { return dir_.filePath(QStringLiteral("bin")); }
    QString calls() const { return dir_.filePath(QStringLiteral("calls")); }
    QString gate() const { return dir_.filePath(QStringLiteral("gate")); }
    // A case pattern no number matches when the ending is empty.
    static QString pattern(const QString& ending)
    {
        return ending.isEmpty() ? QStringLiteral("'never matches: no number holds this'") : u'*' + ending;
    }
    void write(const QString& name, const QString& text)
    {
        QFile f(bin() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QTemporaryDir dir_;
    QByteArray oldPath_;
};

} // namespace tolvane::app::testtexts
