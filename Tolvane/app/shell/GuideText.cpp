#include "app/shell/GuideText.h"

#include <QFile>
#include <QStringDecoder>
#include <array>
#include <vector>

namespace tolvane::app {

namespace {

bool isLineBreak(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView line) {
    qsizetype from = 0, to = line.size();
    while (from < to && isBlank(line[from])) ++from;
    while (to > from && isBlank(line[to - 1])) --to;
    return line.sliced(from, to - from);
}

bool isAsciiPunct(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

bool isSpaceOrEdge(QStringView s, qsizetype i) {
    return i < 0 || i >= s.size() || s[i].isSpace();
}

bool isWordChar(QStringView s, qsizetype i) {
    return i >= 0 && i < s.size() && s[i].isLetterOrNumber();
}

// A paragraph is one joined line, so the only block structure the inline
// reader can meet is at its very start: a list item marker or a deeper
// heading marker. Those are not drawn; the text after them is.
QStringView withoutLeadingMarker(QStringView s) {
    if (s.size() >= 2 && (s[0] == u'-' || s[0] == u'+' || s[0] == u'*') && s[1] == u' ')
        return s.sliced(2);
    qsizetype digits = 0;
    while (digits < s.size() && digits < 9 && s[digits].isDigit() && s[digits].unicode() < 0x80) ++digits;
    if (digits > 0 && digits + 1 < s.size() && (s[digits] == u'.' || s[digits] == u')') && s[digits + 1] == u' ')
        return s.sliced(digits + 2);
    qsizetype hashes = 0;
    while (hashes < s.size() && s[hashes] == u'#') ++hashes;
    if (hashes >= 1 && hashes <= 6 && hashes < s.size() && s[hashes] == u' ')
        return s.sliced(hashes + 1);
    return s;
}

enum class Tok { text, delim, code, linkOpen, linkClose };
enum DelimKind { strongStar, emStar, strongUnder, emUnder, strike, delimKinds };

constexpr unsigned intentOf(DelimKind k) {
    switch (k) {
    case strongStar: case strongUnder: return guideStrong;
    case emStar: case emUnder: return guideEmphasis;
    case strike: return guideStrike;
    default: return 0;
    }
}

struct Token {
    Tok kind = Tok::text;
    QString text;          // literal text, code content, the link's target, or the delimiter as typed
    DelimKind delim = strongStar;
    bool canOpen = false, canClose = false;
    int match = -1;        // the paired token, once matched
};

class Builder {
public:
    void append(const QString& s, unsigned intents, const QString& link) {
        if (s.isEmpty()) return;
        if (!out_.runs.isEmpty()) {
            GuideRun& last = out_.runs.last();
            if (last.intents == intents && last.link == link) {
                out_.plain += s;
                last.length += int(s.size());
                return;
            }
        }
        out_.runs.append(GuideRun{int(out_.plain.size()), int(s.size()), intents, link});
        out_.plain += s;
    }
    GuideStyledText take() { return std::move(out_); }
private:
    GuideStyledText out_;
};

// The text cut into runs of plain text, code, emphasis marks and link ends.
std::vector<Token> guideTokens(QStringView s) {
    const qsizetype n = s.size();

    // Where the next backtick run of length one and of length two starts, and
    // the next ')' — precomputed so every look-ahead is constant time.
    std::vector<qsizetype> nextTick1(n + 1, -1), nextTick2(n + 1, -1), nextParen(n + 1, -1);
    for (qsizetype i = n - 1; i >= 0; --i) {
        nextTick1[i] = nextTick1[i + 1];
        nextTick2[i] = nextTick2[i + 1];
        nextParen[i] = s[i] == u')' ? i : nextParen[i + 1];
        if (s[i] == u'`' && (i == 0 || s[i - 1] != u'`')) {
            qsizetype len = 1;
            while (i + len < n && s[i + len] == u'`') ++len;
            if (len == 1) nextTick1[i] = i;
            if (len == 2) nextTick2[i] = i;
        }
    }

    std::vector<Token> toks;
    QString pending;
    auto flushText = [&] {
        if (!pending.isEmpty()) toks.push_back(Token{Tok::text, std::exchange(pending, {})});
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = s[i];
        if (c == u'\\' && i + 1 < n && isAsciiPunct(s[i + 1])) {
            pending += s[i + 1];
            i += 2;
            continue;
        }
        if (c == u'`') {
            qsizetype len = 1;
            while (i + len < n && s[i + len] == u'`') ++len;
            const auto& next = len == 1 ? nextTick1 : nextTick2;
            const qsizetype close = (len <= 2 && i + len <= n) ? next[i + len] : -1;
            if (close >= 0) {
                flushText();
                toks.push_back(Token{Tok::code, s.sliced(i + len, close - i - len).toString()});
                i = close + len;
            } else {
                pending += s.sliced(i, len).toString();
                i += len;
            }
            continue;
        }
        if (c == u'*' || c == u'_' || c == u'~') {
            qsizetype len = 1;
            while (i + len < n && s[i + len] == c) ++len;
            const bool under = c == u'_';
            bool canOpen = !isSpaceOrEdge(s, i + len);
            bool canClose = !isSpaceOrEdge(s, i - 1);
            if (under) {
                // Inside a word, underscores are just underscores (snake_case).
                canOpen = canOpen && !isWordChar(s, i - 1);
                canClose = canClose && !isWordChar(s, i + len);
            }
            if ((c == u'~' && len != 2) || len > 3 || !(canOpen || canClose)) {
                pending += s.sliced(i, len).toString();
                i += len;
                continue;
            }
            flushText();
            // Three in a row are strong and emphasis together; the strong pair sits outside.
            std::array<DelimKind, 2> parts{};
            int count = 0;
            if (c == u'~') parts[count++] = strike;
            else {
                if (len >= 2) parts[count++] = under ? strongUnder : strongStar;
                if (len != 2) parts[count++] = under ? emUnder : emStar;
                if (len == 3 && canClose && !canOpen) std::swap(parts[0], parts[1]);
            }
            for (int k = 0; k < count; ++k) {
                const QString typed = (parts[k] == strongStar || parts[k] == strongUnder || parts[k] == strike)
                                          ? QString(2, c) : QString(1, c);
                toks.push_back(Token{Tok::delim, typed, parts[k], canOpen, canClose});
            }
            i += len;
            continue;
        }
        if (c == u'[') {
            flushText();
            toks.push_back(Token{Tok::linkOpen, QStringLiteral("[")});
            ++i;
            continue;
        }
        if (c == u']' && i + 1 < n && s[i + 1] == u'(') {
            const qsizetype close = nextParen[i + 2];
            const QStringView target = close >= 0 ? s.sliced(i + 2, close - i - 2) : QStringView();
            bool plain = close >= 0;
            for (QChar t : target) plain = plain && !t.isSpace();
            if (plain) {
                flushText();
                toks.push_back(Token{Tok::linkClose, target.toString()});
                i = close + 1;
                continue;
            }
        }
        pending += c;
        ++i;
    }
    flushText();
    return toks;
}

// Pairs closers with the latest open delimiter of their kind. Openers of
// other kinds left inside a matched pair can no longer close across it.
void pairGuideTokens(std::vector<Token>& toks) {
    std::array<std::vector<int>, delimKinds> openers;
    std::vector<int> links;
    for (int t = 0; t < int(toks.size()); ++t) {
        Token& tok = toks[t];
        if (tok.kind == Tok::linkOpen) {
            links.push_back(t);
        } else if (tok.kind == Tok::linkClose) {
            if (!links.empty()) {
                const int o = links.back();
                links.pop_back();
                toks[o].match = t;
                tok.match = o;
                for (auto& st : openers)
                    while (!st.empty() && st.back() > o) st.pop_back();
            }
        } else if (tok.kind == Tok::delim) {
            auto& st = openers[tok.delim];
            if (tok.canClose && !st.empty()) {
                const int o = st.back();
                st.pop_back();
                toks[o].match = t;
                tok.match = o;
                for (int k = 0; k < delimKinds; ++k)
                    while (!openers[k].empty() && openers[k].back() > o) openers[k].pop_back();
                while (!links.empty() && links.back() > o) links.pop_back();
            } else if (tok.canOpen) {
                st.push_back(t);
            }
        }
    }
}

// The paired runs as styled text: each run with the styles and link it is inside.
GuideStyledText styledGuideTokens(const std::vector<Token>& toks) {
    Builder out;
    std::array<int, delimKinds> depth{};
    QList<QString> linkTargets;
    auto intents = [&] {
        unsigned m = 0;
        for (int k = 0; k < delimKinds; ++k)
            if (depth[k] > 0) m |= intentOf(DelimKind(k));
        if (!linkTargets.isEmpty()) m |= guideLink;
        return m;
    };
    auto target = [&] { return linkTargets.isEmpty() ? QString() : linkTargets.last(); };
    for (int t = 0; t < int(toks.size()); ++t) {
        const Token& tok = toks[t];
        switch (tok.kind) {
        case Tok::text: out.append(tok.text, intents(), target()); break;
        case Tok::code: out.append(tok.text, intents() | guideCode, target()); break;
        case Tok::delim:
            if (tok.match < 0) out.append(tok.text, intents(), target());
            else depth[tok.delim] += tok.match > t ? 1 : -1;
            break;
        case Tok::linkOpen:
            if (tok.match < 0) out.append(tok.text, intents(), target());
            else linkTargets.append(toks[tok.match].text);
            break;
        case Tok::linkClose:
            if (tok.match < 0) out.append(QStringLiteral("](%1)").arg(tok.text), intents(), target());
            else linkTargets.removeLast();
            break;
        }
    }
    return out.take();
}

} // namespace

GuideStyledText styledGuideText(QStringView input) {
    std::vector<Token> toks = guideTokens(withoutLeadingMarker(input));
    pairGuideTokens(toks);
    return styledGuideTokens(toks);
}

QString GuideBlock::id() const {
    switch (kind) {
    case Kind::title: case Kind::heading: case Kind::mono: return text;
    case Kind::para: case Kind::quote: return styled.plain;
    case Kind::rule: return QStringLiteral("\u2014rule\u2014%1").arg(position);
    }
    return {};
}

int GuideBlock::weight() const {
    switch (kind) {
    case Kind::title: return 5;
    case Kind::heading: case Kind::mono: return 3;
    case Kind::para: case Kind::quote: return int(styled.plain.size() / 62) + 2;
    case Kind::rule: return 1;
    }
    return 0;
}

QList<GuideBlock> parseGuideText(QStringView text) {
    QList<GuideBlock> blocks;
    QString pending;
    bool anyPending = false;
    auto flush = [&] {
        if (!anyPending) return;
        GuideBlock b;
        b.kind = GuideBlock::Kind::para;
        b.styled = styledGuideText(pending);
        blocks.append(std::move(b));
        pending.clear();
        anyPending = false;
    };
    auto plainBlock = [&](GuideBlock::Kind kind, QStringView rest) {
        flush();
        GuideBlock b;
        b.kind = kind;
        b.text = rest.toString();
        blocks.append(std::move(b));
    };
    auto line = [&](QStringView raw) {
        const QStringView l = trimmed(raw);
        if (l.isEmpty()) return flush();
        if (l.startsWith(u"### ")) return plainBlock(GuideBlock::Kind::mono, l.sliced(4));
        if (l.startsWith(u"## ")) return plainBlock(GuideBlock::Kind::heading, l.sliced(3));
        if (l.startsWith(u"# ")) return plainBlock(GuideBlock::Kind::title, l.sliced(2));
        if (l.startsWith(u"> ")) {
            flush();
            GuideBlock b;
            b.kind = GuideBlock::Kind::quote;
            b.styled = styledGuideText(l.sliced(2));
            blocks.append(std::move(b));
            return;
        }
        if (l == u"---") {
            flush();
            GuideBlock b;
            b.kind = GuideBlock::Kind::rule;
            b.position = int(blocks.size());
            blocks.append(std::move(b));
            return;
        }
        if (anyPending) pending += u' ';
        pending += l;
        anyPending = true;
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isLineBreak(text[i].unicode())) {
            line(text.sliced(start, i - start));
            start = i + 1;
        }
    line(text.sliced(start));
    flush();
    return blocks;
}

QList<GuideBlock> loadGuideBlocks(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > maxGuideFileBytes) return {};
    const QByteArray bytes = f.read(maxGuideFileBytes + 1);
    if (bytes.size() > maxGuideFileBytes) return {};
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) return {};
    return parseGuideText(text);
}

GuideColumns splitGuideColumns(const QList<GuideBlock>& blocks) {
    int total = 0;
    for (const GuideBlock& b : blocks) total += b.weight();
    const int half = total / 2;
    GuideColumns cols;
    int running = 0;
    bool toRight = false;
    for (int i = 0; i < blocks.size(); ++i) {
        if (!toRight && (running < half || cols.left.isEmpty())) {
            cols.left.append(i);
            running += blocks[i].weight();
        } else {
            toRight = true;
            cols.right.append(i);
        }
    }
    return cols;
}

QList<GuidePage> buildGuidePages(const QString& folder) {
    static const char* const table[][2] = {
        {"QUICK START", "QUICK_START"},
        {"NAMING", "NAMING"},
        {"SAFE TO FORMAT", "SAFE_TO_FORMAT"},
        {"CARDS & FIXES", "CARDS_AND_FIXES"},
    };
    QList<GuidePage> pages;
    for (const auto& row : table) {
        GuidePage p{QString::fromUtf8(row[0]), QString::fromUtf8(row[1]), {}};
        p.blocks = loadGuideBlocks(folder + u'/' + p.file + QStringLiteral(".md"));
        pages.append(std::move(p));
    }
    return pages;
}

const QList<GuidePage>& guidePages() {
    static const QList<GuidePage> pages = buildGuidePages(QStringLiteral(":/Guide"));
    return pages;
}

} // namespace tolvane::app
