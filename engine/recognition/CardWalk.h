#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The walk that the fingerprinter and the capture bundle share: every item
// below a card's root, hidden names (and everything in hidden folders) left
// out, symbolic links never followed. Each folder's names are visited in
// code-point order, so a walk's caps never depend on directory order.
namespace tolvane::CardWalk {

enum class Kind { folder, regular, other }; // other: link, FIFO, socket, device

struct Item {
    QString path;   // absolute
    QString rel;    // below the root, "/"-separated
    Kind kind = Kind::other;
    qint64 size = 0;
    QDateTime modified;
};

// Calls visit for each item (folders before their contents); visit returns
// false to stop the walk. An unreadable folder or item sets `failed`.
void walk(const QString& root, const std::function<bool(const Item&)>& visit, bool& failed);

// A descriptor for reading a regular file inside the card: the file itself,
// never a link's target, and a FIFO or device is never waited on. -1 when the
// path is anything but a regular file or cannot be opened.
int openRegular(const QString& path);

} // namespace tolvane::CardWalk
