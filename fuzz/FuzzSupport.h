#pragma once

// What every fuzz target shares: the input as text, a scratch folder for the
// readers that take a path, and a loud stop when a reader breaks a promise
// (libFuzzer keeps the input that made it stop).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace tolvane::fuzz {

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Readers take text decoded from UTF-8; invalid sequences become U+FFFD as
// they would never reach a reader (the paper readers refuse such files).
inline QString textOf(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

[[noreturn]] inline void broken(const char* promise, const QString& detail = {})
{
    std::fprintf(stderr, "fuzz: %s\n%s\n", promise, detail.toUtf8().constData());
    std::abort();
}

// A private folder for this process, so nothing a reader writes (the run
// journal, a settings file set aside) reaches the user's own folders.
inline const QString& scratch()
{
    static const QString folder = [] {
        // Memory-backed when the machine has it: the readers that take a
        // path are then not slowed down by the disk.
        QByteArray base = qgetenv("TMPDIR");
        if (base.isEmpty())
            base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        QByteArray pattern = base + "/tolvane-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            broken("no scratch folder");
        const QString made = QString::fromLocal8Bit(pattern);
        static std::string removeAtExit;
        removeAtExit = pattern.toStdString();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        qputenv("XDG_DATA_HOME", (pattern + "/data"));
        qputenv("XDG_CONFIG_HOME", (pattern + "/config"));
        QStandardPaths::setTestModeEnabled(true);
        return made;
    }();
    return folder;
}

// Writes the input to one file in the scratch folder and answers its path.
inline QString scratchFile(const QString& name, const QByteArray& bytes)
{
    const QString path = scratch() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        broken("cannot write the scratch file", path);
    return path;
}

} // namespace tolvane::fuzz
