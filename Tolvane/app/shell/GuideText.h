#pragma once
#include <QList>
#include <QString>
#include <QStringView>

// The guide's pages are short line-oriented texts: "# " title, "## " heading,
// "### " monospaced line, "> " quote, "---" rule, anything else paragraph
// lines. Paragraphs and quotes carry a small inline markup (strong, emphasis,
// code, strikethrough, links). Everything here is headless; the guide window
// only draws the blocks.
namespace tolvane::app {

// What the inline reader marked on a run of plain text.
enum GuideIntent : unsigned {
    guideStrong = 1u << 0,
    guideEmphasis = 1u << 1,
    guideCode = 1u << 2,
    guideStrike = 1u << 3,
    guideLink = 1u << 4,
};

struct GuideRun {
    int start = 0;
    int length = 0;
    unsigned intents = 0;
    QString link; // the target when guideLink is set
    bool operator==(const GuideRun&) const = default;
};

// Plain characters (markup removed) and the runs that cover them, in order,
// neighbours with the same intents merged.
struct GuideStyledText {
    QString plain;
    QList<GuideRun> runs;
    bool operator==(const GuideStyledText&) const = default;
};

struct GuideBlock {
    enum class Kind { title, heading, mono, para, quote, rule };
    Kind kind = Kind::para;
    QString text;          // title, heading, mono
    GuideStyledText styled; // para, quote
    int position = 0;      // rule: its own position in the page
    // How the blocks of a column are told apart: the text, or the plain text, or "—rule—N".
    QString id() const;
    // An estimate of the block's height in lines, used to balance the two columns.
    int weight() const;
};

// The inline reader. Never fails: unmatched markup stays as typed. One pass
// over the text, so a hostile paragraph costs no more than its length.
GuideStyledText styledGuideText(QStringView text);

// Parses a page file's text into blocks, in one pass over its lines.
QList<GuideBlock> parseGuideText(QStringView text);

// Reads a page file whole as UTF-8 and parses it. A missing, unreadable, not
// UTF-8 or oversized file gives no blocks.
QList<GuideBlock> loadGuideBlocks(const QString& path);

// Files larger than this are not read: no guide page comes close.
inline constexpr qint64 maxGuideFileBytes = 1 << 20;

struct GuideColumns {
    QList<int> left;  // indexes into the page's blocks
    QList<int> right;
};
// Splits a page into a leading run (left) and the rest (right), balanced by weight.
GuideColumns splitGuideColumns(const QList<GuideBlock>& blocks);

struct GuidePage {
    QString tab;
    QString file;
    QList<GuideBlock> blocks;
};
// The four pages in tab order, each read from <folder>/<file>.md.
QList<GuidePage> buildGuidePages(const QString& folder);
// The shipped pages, read once per process from the program's resources.
const QList<GuidePage>& guidePages();

} // namespace tolvane::app
