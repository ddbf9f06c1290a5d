#pragma once
// Every paper one run left on one drive, read as a person reads them: its
// receipt, its Verification Report (PDF, page and text record), its v1.1
// hash list and its ASC MHL generations with their chain; and whether each
// copy's hash stands in them once, with the moment the receipt says it was
// verified. Header-only.
#include "PaperText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace tolvane::app::testapp {

// Another program writes a file on the drive until the drive takes no more.
inline bool fillUp(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(1 << 16, 'f');
    for (qint64 chunk : {qint64(1) << 16, qint64(4096), qint64(512)}) {
        while (::write(fd, block.constData(), size_t(chunk)) == chunk) {
        }
    }
    const bool full = errno == ENOSPC;
    ::fsync(fd);
    ::close(fd);
    return full;
}

struct RunPapersOnDrive {
    // What the receipt says of a copy it calls verified.
    struct Copy {
        QString hash;
        QString verifiedAt;
    };

    QString mount;
    QStringList receipts, pdfs, pages, records, v11, generations; // paths below the drive
    QStringList chained; // the generations the ASC chain names, by file name
    std::map<QString, Copy> copies; // by delivered path, from the receipt

    // Reads the papers of the run with this report number on the drive at
    // `mount`; the ASC generations are every one in its delivery folders.
    static RunPapersOnDrive read(const QString& mount, const QString& reportNo)
    {
        RunPapersOnDrive p;
        p.mount = mount;
        const QString number = QRegularExpression::escape(reportNo) + QStringLiteral("( \\d+)?");
        QStringList all;
        QDirIterator it(mount, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            all << QDir(mount).relativeFilePath(it.next());
        all.sort();
        const auto matching = [&](const QString& pattern) { return all.filter(QRegularExpression(pattern)); };
        p.receipts = matching(QStringLiteral("(^|/)Reports/") + number + QStringLiteral(" Receipt\\.txt$"));
        p.pdfs = matching(QStringLiteral("(^|/)Reports/") + number + QStringLiteral("\\.pdf$"));
        p.pages = matching(QStringLiteral("(^|/)Reports/") + number + QStringLiteral("\\.html$"));
        p.records = matching(QStringLiteral("(^|/)Reports/") + number + QStringLiteral("\\.txt$"));
        p.v11 = matching(QStringLiteral("(^|/)") + number + QStringLiteral("\\.mhl$"));
        p.generations = matching(QStringLiteral("(^|/)ascmhl/\\d{4}_[^/]*\\.mhl$"));
        for (const QString& chain : matching(QStringLiteral("(^|/)ascmhl/ascmhl_chain\\.xml$"))) {
            const QString text = readPaper(mount + u'/' + chain);
            auto names = QRegularExpression(QStringLiteral("<path>([^<]*)</path>")).globalMatch(text);
            while (names.hasNext())
                p.chained << names.next().captured(1);
        }
        if (p.receipts.size() == 1) {
            const QRegularExpression line(QStringLiteral("^.* → (.*) · [^·]* · \\d+ B · ✓ verified.* · xxh64 ([0-9a-f]{16}) · at (\\S+Z)"));
            for (const QString& text : readPaper(mount + u'/' + p.receipts.front()).split(u'\n'))
                if (const auto m = line.match(text); m.hasMatch())
                    p.copies[m.captured(1)] = {m.captured(2), m.captured(3)};
        }
        return p;
    }

    // Why the drive's papers do not hold each verified copy's hash once,
    // with its verification time: empty when they do. `lists`: the run
    // asked for MHL lists; `reports`: for the report's PDF, page and record.
    QString problems(bool lists, bool reports) const
    {
        QStringList out;
        const auto once = [&](const char* what, const QStringList& files) {
            if (files.size() != 1)
                out << QStringLiteral("%1 %2 (once asked): %3").arg(files.size()).arg(QLatin1String(what), files.join(u' '));
        };
        once("receipts", receipts);
        if (copies.empty())
            out << QStringLiteral("the receipt calls no copy verified");
        if (reports) {
            once("PDFs", pdfs);
            once("pages", pages);
            once("text records", records);
            for (const QString& record : records) {
                const QString text = readPaper(mount + u'/' + record);
                for (const auto& [delivered, copy] : copies) {
                    // A file whose copy on another drive changed since is a
                    // line that needs a look, and shows no hash of its own.
                    const QString name = delivered.section(u'/', -1);
                    const bool named = !text.split(u'\n')
                                            .filter(name)
                                            .filter(QStringLiteral(" since it was verified"))
                                            .isEmpty();
                    if (const qsizetype n = text.count(copy.hash); n > 1 || (n == 0 && !named))
                        out << QStringLiteral("%1 lists %2's hash %3 times").arg(record, delivered).arg(n);
                }
            }
        }
        if (!lists)
            return out.join(u'\n');
        once("v1.1 lists", v11);
        once("ASC generations", generations);
        for (const QString& generation : generations)
            if (!chained.contains(generation.section(u'/', -1)))
                out << QStringLiteral("the chain does not name ") + generation;
        // Each copy once in each kind of list, with the receipt's hash and time.
        const auto listed = [&](const QStringList& files, const QString& entry, int hashAt, int dateAt) {
            for (const auto& [delivered, copy] : copies) {
                qint64 n = 0;
                for (const QString& file : files) {
                    const QString text = readPaper(mount + u'/' + file);
                    const QString folder = file.contains(QStringLiteral("/ascmhl/"))
                                               ? file.section(QStringLiteral("/ascmhl/"), 0, 0)
                                               : file.section(u'/', 0, -2);
                    const QString relative = folder.isEmpty() || !delivered.startsWith(folder + u'/')
                                                 ? delivered
                                                 : delivered.mid(folder.size() + 1);
                    auto hits = QRegularExpression(entry.arg(QRegularExpression::escape(relative))).globalMatch(text);
                    while (hits.hasNext()) {
                        const auto m = hits.next();
                        ++n;
                        if (m.captured(hashAt) != copy.hash || m.captured(dateAt) != copy.verifiedAt)
                            out << QStringLiteral("%1 lists %2 as %3 at %4, the receipt as %5 at %6")
                                       .arg(file, delivered, m.captured(hashAt), m.captured(dateAt), copy.hash,
                                            copy.verifiedAt);
                    }
                }
                if (n != 1)
                    out << QStringLiteral("%1 listed %2 times in %3").arg(delivered).arg(n).arg(files.join(u' '));
            }
        };
        listed(v11,
               QStringLiteral("<file>%1</file>(?:(?!</hash>)[\\s\\S])*?<xxhash64be>([0-9a-f]{16})</xxhash64be>\\s*"
                              "<hashdate>([^<]*)</hashdate>"),
               1, 2);
        listed(generations,
               QStringLiteral("<path[^>]*>%1</path>\\s*<xxh64 action=\"[a-z]+\" hashdate=\"([^\"]*)\">([0-9a-f]{16})</xxh64>"), 2,
               1);
        return out.join(u'\n');
    }
};

} // namespace tolvane::app::testapp
