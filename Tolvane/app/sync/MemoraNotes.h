#pragma once
#include "clipcheck/UnknownFormatSentry.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace tolvane::app {

// Lines about the card history (damaged, restored from a backup) for the
// deck. Any thread may post; every ear hears each line on the main thread.
// An ear hears only lines posted while it lives.
class MemoraNotes : public QObject {
    Q_OBJECT
public:
    static MemoraNotes& shared();
    void post(const QString& line);

signals:
    void note(const QString& line);
};

class MemoraNoteEar : public QObject {
    Q_OBJECT
public:
    MemoraNoteEar(MemoraNotes& notes, std::function<void(const QString&)> onLine, QObject* parent = nullptr);
};

// A finding of the unknown-format check: video files on the card whose format
// the clip check does not know, and one line saying what was found.
using UnknownFormatFinding = UnknownFormatSentry::Finding;

// Every regular file at any depth under folder (hidden ones too), in the
// order the walk meets them. Links are not regular files and linked folders
// are not entered; a folder that cannot be read gives nothing.
QStringList regularFiles(const QString& folder);

} // namespace tolvane::app
