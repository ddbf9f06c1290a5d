#pragma once

#include "copy/CopyEvent.h"
#include "copy/CopyJob.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/EventChannel.h"
#include "foundation/XXH64.h"

#include "CardFixtures.h"
#include "SeatedDestination.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <random>
#include <vector>

namespace tolvane::testing {

// The copy tests write their files with the one fixture writer.
using tolvane::fixtures::writeFile;

// The engine journals and reads settings; in tests both go to Qt's test
// locations, never the user's own folders.
inline const bool testPathsEnabled = [] {
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();

// Engine options for tests: short retry pauses, one verify queue for all
// drives (temporary folders share a disk anyway), the given seam.
inline CopyEngineOptions options(std::shared_ptr<FileSystem> fs = nullptr, bool pipelined = false, bool fanout = true)
{
    CopyEngineOptions o;
    o.pipelinedVerify = pipelined;
    o.concurrentFanout = fanout;
    o.retryPauses = {std::chrono::microseconds(0), std::chrono::microseconds(1000), std::chrono::microseconds(2000)};
    o.fileSystem = std::move(fs);
    o.diskKey = [](const QString&) { return std::optional<QString>(); };
    // Copies read back behind the copy pass, as on a drive that does not spin.
    o.rotational = [](const QString&) { return std::optional<bool>(false); };
    return o;
}

inline QByteArray randomBytes(qint64 size, unsigned seed)
{
    QByteArray data(size, Qt::Uninitialized);
    std::mt19937_64 gen(seed);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(gen() & 0xFF);
    return data;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Every *.tolv left anywhere under root.
inline QStringList temporariesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.endsWith(QStringLiteral(".tolv")))
            out << p;
    }
    return out;
}

// A card and some drives in one temporary folder.
struct Scene {
    QTemporaryDir dir;
    QString card;
    std::vector<EngineDestination> dests;
    std::vector<PlannedFile> files;
    std::vector<QByteArray> contents;

    explicit Scene(int drives)
    {
        card = dir.path() + QStringLiteral("/CARD");
        QDir().mkpath(card);
        for (int i = 0; i < drives; ++i) {
            const QString vol = dir.path() + QStringLiteral("/DRIVE") + QString::number(i + 1);
            QDir().mkpath(vol);
            dests.push_back(fixtures::seatedDestination(DestinationRole{i + 1}, QStringLiteral("Drive ") + QString::number(i + 1), vol));
        }
    }

    // A file on the card planned onto every drive under Card/<rel>.
    PlannedFile& addFile(const QString& rel, qint64 size, unsigned seed = 1)
    {
        QByteArray data = randomBytes(size, seed);
        const QString src = card + QLatin1Char('/') + rel;
        writeFile(src, data);
        PlannedFile f;
        f.id = QUuid::createUuid();
        f.original = rel;
        f.savedAs = QFileInfo(rel).fileName();
        f.sizeBytes = size;
        f.sourceURL = src;
        for (const EngineDestination& d : dests)
            f.outputs[d.id] = *d.volumeURL + QStringLiteral("/Card/") + rel;
        files.push_back(f);
        contents.push_back(data);
        return files.back();
    }

    // Drive i seated again (after the test mounted something on its folder,
    // or moved it to folder): its identity is taken now.
    void seat(size_t i, const std::optional<QString>& folder = std::nullopt)
    {
        if (folder)
            dests[i].volumeURL = *folder;
        dests[i].seated = fixtures::seatedIdentity(*dests[i].volumeURL);
    }

    QString output(size_t file, size_t dest) const { return files[file].outputs.at(dests[dest].id); }

    CopyJob job(bool doubleCheck = false) const { return CopyJob(files, dests, doubleCheck); }
};

inline std::vector<CopyEvent> collect(EventStream<CopyEvent>& stream,
                                      std::chrono::seconds limit = std::chrono::seconds(120))
{
    std::vector<CopyEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto e = stream.nextFor(std::chrono::milliseconds(200));
        if (e) {
            events.push_back(std::move(*e));
            continue;
        }
        if (stream.isDone())
            break;
    }
    return events;
}

inline const JobResult* finishedOf(const std::vector<CopyEvent>& events)
{
    for (const CopyEvent& e : events)
        if (auto f = std::get_if<CopyEvents::Finished>(&e))
            return &f->result;
    return nullptr;
}

inline int countFinished(const std::vector<CopyEvent>& events)
{
    int n = 0;
    for (const CopyEvent& e : events)
        n += std::holds_alternative<CopyEvents::Finished>(e) ? 1 : 0;
    return n;
}

inline std::vector<EngineFileResult> fileResults(const std::vector<CopyEvent>& events)
{
    std::vector<EngineFileResult> out;
    for (const CopyEvent& e : events)
        if (auto r = std::get_if<CopyEvents::FileResult>(&e))
            out.push_back(r->result);
    return out;
}

inline std::vector<CopyPhase> phases(const std::vector<CopyEvent>& events)
{
    std::vector<CopyPhase> out;
    for (const CopyEvent& e : events)
        if (auto p = std::get_if<CopyEvents::Phase>(&e))
            out.push_back(p->phase);
    return out;
}

} // namespace tolvane::testing
