#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// Reading, counting and joining PDF files through libqpdf. Papers read back
// from a drive are outside input: every file is parsed by qpdf, a file it
// cannot parse counts as no PDF, and nothing here throws.
namespace tolvane::PdfBook {

// Pages of a PDF; 0 when it is not a PDF qpdf can read.
int pageCount(const QString& path);
int pageCount(const QByteArray& bytes);

// The document information of a PDF: its title and author ("" when absent).
struct Info {
    QString title;
    QString author;
    int pages = 0;
};
Result<Info> info(const QString& path);

// A freshly rendered PDF with this title and author in its document
// information, its embedded subset fonts named as subsets, in memory: the
// paper reaches its drive through the drive's check alone.
Result<QByteArray> withInfo(const QByteArray& rendered, const QString& title, const QString& author);

// A cover followed by every page of each paper, in order, with the cover's
// document information and this author, in memory. A paper that cannot be
// read is reported through onUnreadable and left out.
Result<QByteArray> merge(const QByteArray& cover, const std::vector<QString>& papers, const QString& author,
                         const std::function<void(const QString& paper)>& onUnreadable);

// Papers this large are not read back whole; a drive's "paper" of that size
// is not one of ours.
inline constexpr qint64 readCap = 2LL * 1024 * 1024 * 1024;

} // namespace tolvane::PdfBook
