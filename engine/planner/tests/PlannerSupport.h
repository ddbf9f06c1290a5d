#pragma once

#include "SeatedDestination.h"
#include "copy/CopyJob.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"
#include "planner/OffloadPlanner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tolvane::plannertest {

inline bool writeBytes(const QString& path, const QByteArray& bytes = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

inline QDateTime utc(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Writes a file and dates it.
inline bool writeDated(const QString& path, const QByteArray& bytes, const QDateTime& modified)
{
    if (!writeBytes(path, bytes))
        return false;
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(modified, QFileDevice::FileModificationTime);
}

inline bool setModified(const QString& path, const QDateTime& modified)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(modified, QFileDevice::FileModificationTime);
}

// A drive seated on the folder at volume (its identity taken now: make the
// folder first when the job is to run).
inline EngineDestination destination(const QString& volume, qint64 lane = 1)
{
    return fixtures::seatedDestination(DestinationRole{lane}, QStringLiteral("COPY %1").arg(lane), volume);
}

// The journal of this test process, in a folder of its own.
class JournalCapture {
public:
    JournalCapture()
    {
        SupportFolder::setPath(dir.filePath(QStringLiteral("Tolvane")));
    }
    ~JournalCapture() { SupportFolder::setPath({}); }

    QStringList lines()
    {
        TPLog::drain();
        QFile f(TPLog::journalPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QString text = QString::fromUtf8(line);
            // "<stamp> <message>"
            out.append(text.mid(text.indexOf(u' ') + 1));
        }
        return out;
    }

    QStringList linesStartingWith(const QString& head)
    {
        QStringList out;
        for (const QString& line : lines()) {
            if (line.startsWith(head))
                out.append(line);
        }
        return out;
    }

private:
    QTemporaryDir dir;
};

// A naming model of its own: a settings file in a temporary folder, a fixed
// day, UTC, and the clip's own date as its capture time.
class ModelHolder {
public:
    ModelHolder()
    {
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RenamerEnvironment env;
        env.defaults = store.get();
        env.now = [] { return utc(2026, 3, 14, 9, 0, 0); };
        env.zone = QTimeZone::utc();
        env.captureStamp = [](const std::optional<QString>&, const std::optional<QDateTime>& fallback)
            -> std::optional<CaptureStamp> {
            if (fallback)
                return CaptureStamp{*fallback, CaptureSource::fileTime, std::nullopt};
            return std::nullopt;
        };
        model = RenamerModel::makeBlank(env);
        // "A001_ACME" style names: letter, counter, project.
        model->setScheme({SchemeItem::makeToken(TokenKind::alpha, true),
                          SchemeItem::makeToken(TokenKind::counter, true), SchemeItem::makeSeparator(QStringLiteral("_")),
                          SchemeItem::makeToken(TokenKind::project, true)});
        model->setProject(QStringLiteral("ACME"));
        model->setAlpha(QStringLiteral("A"));
        model->setStartNumber(1);
        model->setPad(3);
    }

    RenamerModel& operator*() { return *model; }
    RenamerModel* operator->() { return model.get(); }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    std::unique_ptr<RenamerModel> model;
};

// Relative outputs of a job on one destination, "original -> planned".
inline QStringList listing(const CopyJob& job, const EngineDestination& destination)
{
    QStringList lines;
    const QString prefix = *destination.volumeURL + u'/';
    for (const PlannedFile& file : job.files) {
        const auto output = file.outputs.find(destination.id);
        const QString planned = output == file.outputs.end() ? QStringLiteral("(none)")
                                                             : output->second.mid(prefix.size());
        lines.append(file.original + QStringLiteral(" -> ") + planned);
    }
    return lines;
}

inline QString plannedOf(const CopyJob& job, const EngineDestination& destination, const QString& original)
{
    const QString prefix = *destination.volumeURL + u'/';
    for (const PlannedFile& file : job.files) {
        if (file.original == original) {
            const auto output = file.outputs.find(destination.id);
            return output == file.outputs.end() ? QString() : output->second.mid(prefix.size());
        }
    }
    return QStringLiteral("(not planned)");
}

// A generated card the end-to-end and golden tests plan and copy.
struct Card {
    const char* name;
    std::function<bool(const QString& root, const QString& scratch)> build;
};

// The three layouts every generated card is planned in.
struct Mode {
    const char* name;
    OffloadMode mode;
    ImageHandling images;
};
inline const Mode modes[] = {
    {"mirror", OffloadMode::mirror, ImageHandling::together},
    {"organize-together", OffloadMode::organize, ImageHandling::together},
    {"organize-separate", OffloadMode::organize, ImageHandling::separate},
};

} // namespace tolvane::plannertest
