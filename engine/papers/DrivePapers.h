#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// Reads back the papers earlier offloads left on a drive: receipts in
// "Reports" folders and MHL files beside the footage. Never writes.
namespace tolvane::DrivePapers {

struct Row {
    QString relPath; // relative to the delivery folder, "/"-separated
    qint64 size = 0;
    QString hash; // xxHash64, lower case
    std::optional<QString> original; // receipts only: the name at the source
    std::optional<QDateTime> hashDate;

    bool operator==(const Row&) const = default;
};

bool isReceiptName(const QString& name); // "TP-… Receipt.txt"
bool isMHLName(const QString& name);     // "TP-….mhl"
bool isPaperName(const QString& name);

// The folder a paper speaks for: a receipt in "Reports" speaks for the folder
// above; anything else for its own folder.
QString deliveryFolder(const QString& paperPath);
QString paperStem(const QString& paperPath);
int paperVersion(const QString& text);

// Papers of "<folder>/Reports" then of the folder itself, each in plain order.
QStringList papersIn(const QString& folder);

// Rows of a paper, or none when it cannot be read as UTF-8 text (or is far
// larger than any paper).
std::optional<std::vector<Row>> readPaper(const QString& paperPath);
std::vector<Row> parseReceipt(const QString& text);

// The four parts of a receipt's file line, "<original> → <delivered> · <size
// words> · <bytes> B · ✓ verified…": the original name, the delivered path,
// the byte count and the outcome from "✓" to the end of the line. None for
// any other line (not verified, or not of that shape). Linear in the line.
struct ReceiptLine {
    QStringView original;
    QStringView delivered;
    QStringView size;
    QStringView outcome;
};
std::optional<ReceiptLine> matchReceiptLine(QStringView line);
std::vector<Row> mhlRows(const QString& text);

// The candidates worth reading: receipts of format 2 or later, then MHL files
// that list something no kept receipt of their folder lists.
QStringList findPapers(const QStringList& candidates);

} // namespace tolvane::DrivePapers
