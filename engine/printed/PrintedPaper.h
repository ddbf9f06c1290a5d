#pragma once

#include "foundation/SeatedDrive.h"
#include "printed/PaperPdf.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// How every printed paper reaches a drive: drawn in memory and given its
// document information, written through the drive's check into a hidden
// temporary beside its final name, read back and counted, and only then moved
// to the first free name beside earlier papers. A paper that comes out with a
// different page count, or does not read back as a PDF, is never filed and
// its temporary is removed; a drive that is not the seated one gets nothing.
namespace tolvane::PrintedPaper {

using Draw = std::function<bool(PaperPdf& pdf)>;

// Draws with `draw` (false: the drawing failed) and files the result when
// it holds exactly expectedPages pages. The path filed under, or none.
std::optional<QString> render(const SeatedDrive& drive, const QString& finalPath, const QString& title,
                              int expectedPages, const Draw& draw,
                              PaperPdf::Orientation orientation = PaperPdf::Orientation::portrait);

// One paper filed on several drives is drawn once: the first render's bytes
// are kept here, and each later drive gets them written, then read back,
// counted and filed as a drawn paper is.
struct DrawnOnce {
    QByteArray bytes;
    int pages = 0; // the page count the bytes were filed with
    bool drawn() const { return !bytes.isEmpty(); }
};
std::optional<QString> render(const SeatedDrive& drive, DrawnOnce& once, const QString& finalPath, const QString& title,
                              int expectedPages, const Draw& draw,
                              PaperPdf::Orientation orientation = PaperPdf::Orientation::portrait);

// Files a PDF already made in memory the same way.
std::optional<QString> fileWritten(const SeatedDrive& drive, const QByteArray& bytes, const QString& finalPath,
                                   int expectedPages);

} // namespace tolvane::PrintedPaper
