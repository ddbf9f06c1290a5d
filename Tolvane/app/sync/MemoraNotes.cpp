/*
 * Passes card history lines from any thread to listeners through one shared hub, and lists the
 * regular files below a folder.
 */
#include "app/sync/MemoraNotes.h"
#include <QCoreApplication>
#include <QFile>
#include <filesystem>

namespace tolvane::app {

MemoraNotes& MemoraNotes::shared() {
    static MemoraNotes* notes = [] {
        auto* n = new MemoraNotes;
        // The first caller may be on a worker thread; without the move, lines would be delivered
        // there.
        if (QCoreApplication::instance())
            n->moveToThread(QCoreApplication::instance()->thread());
        return n;
    }();
    return *notes;
}

void MemoraNotes::post(const QString& line) {
    // Delivered on the hub's own thread (the main thread), whoever posts.
    QMetaObject::invokeMethod(this, [this, line] { emit note(line); }, Qt::AutoConnection);
}

MemoraNoteEar::MemoraNoteEar(MemoraNotes& notes, std::function<void(const QString&)> onLine, QObject* parent)
    : QObject(parent) {
    // Using this as the context ends the connection when the ear is destroyed.
    connect(&notes, &MemoraNotes::note, this, [onLine = std::move(onLine)](const QString& line) { onLine(line); });
}

QStringList regularFiles(const QString& folder) {
    namespace fs = std::filesystem;
    QStringList files;
    std::error_code ec;
    fs::recursive_directory_iterator it(QFile::encodeName(folder).toStdString(), fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return files;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        // An error during the walk ends it, and the files found so far are still returned.
        if (ec)
            break;
        std::error_code statError;
        // symlink_status looks at the entry itself, so a link to a video is skipped.
        if (it->symlink_status(statError).type() == fs::file_type::regular && !statError)
            files << QFile::decodeName(QByteArray::fromStdString(it->path().string()));
    }
    return files;
}

} // namespace tolvane::app
