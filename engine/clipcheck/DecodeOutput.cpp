#include "clipcheck/DecodeOutput.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tolvane::Screening {

namespace {

constexpr qint64 most = std::numeric_limits<qint64>::max();
constexpr qint64 least = std::numeric_limits<qint64>::min();

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? most : least;
    return sum;
}

// A line ffmpeg logged at error level or worse, or the decoder's word that
// it patched damaged blocks over from their neighbours (it says so at info
// level, and only then is the damage visible when frames are decoded on
// several threads).
bool isReport(const QByteArray& text)
{
    static const QByteArray tags[] = {QByteArrayLiteral("[error] "), QByteArrayLiteral("[fatal] "),
                                      QByteArrayLiteral("[panic] ")};
    for (const QByteArray& tag : tags)
        if (text.startsWith(tag) || text.contains("] " + tag))
            return true;
    const qsizetype info = text.indexOf("[info] concealing ");
    return info >= 0 && text.indexOf(" errors in ", info) >= 0;
}

} // namespace

double DecodeOutput::seconds(qint64 units) const
{
    if (!any_ || baseNum_ <= 0 || baseDen_ <= 0)
        return 0;
    return double(units) * (double(baseNum_) / double(baseDen_));
}

double DecodeOutput::firstSeconds() const
{
    return seconds(first_);
}

double DecodeOutput::endSeconds() const
{
    return seconds(end_);
}

double DecodeOutput::frameSeconds() const
{
    return seconds(step_);
}

void DecodeOutput::line(const QByteArray& text, bool whole)
{
    if (text.startsWith("#tb 0:")) {
        const QList<QByteArray> parts = text.mid(6).trimmed().split('/');
        bool a = false, b = false;
        if (parts.size() == 2) {
            const qint64 num = parts[0].trimmed().toLongLong(&a), den = parts[1].trimmed().toLongLong(&b);
            if (a && b && num > 0 && den > 0) {
                baseNum_ = num;
                baseDen_ = den;
            }
        }
        return;
    }
    if (text.startsWith('#'))
        return;
    if (isReport(text)) {
        ++reports_;
        if (count_ == 0)
            ++reportsBeforeFirstFrame_;
        else if (!breakSeconds_)
            breakSeconds_ = endSeconds();
        return;
    }
    // Only what was kept of an overlong line: no frame line is that long.
    if (!whole)
        return;
    const QList<QByteArray> fields = text.split(',');
    if (fields.size() < 4 || fields[0].trimmed() != "0")
        return;
    bool okPts = false, okDuration = false;
    const qint64 pts = fields[2].trimmed().toLongLong(&okPts);
    const qint64 duration = fields[3].trimmed().toLongLong(&okDuration);
    if (!okPts)
        return;
    if (okDuration && duration > 0) {
        step_ = duration;
    } else if (any_ && pts > lastPts_) {
        qint64 spacing = 0;
        if (!__builtin_sub_overflow(pts, lastPts_, &spacing))
            step_ = spacing;
    }
    const qint64 frameEnd = saturatingAdd(pts, step_);
    first_ = any_ ? std::min(first_, pts) : pts;
    end_ = any_ ? std::max(end_, frameEnd) : frameEnd;
    lastPts_ = pts;
    any_ = true;
    ++count_;
}

void DecodeOutput::add(const char* data, qint64 size)
{
    // Only the bytes that arrived now are searched for line ends, and a line
    // is held only as far as its first `longestLine` bytes, so one endless
    // line costs no more than many short ones.
    qint64 from = 0;
    while (from < size) {
        const char* newline = static_cast<const char*>(std::memchr(data + from, '\n', size_t(size - from)));
        const qint64 stop = newline ? qint64(newline - data) : size;
        const qint64 room = std::max<qint64>(0, longestLine - pending_.size());
        const qint64 take = std::min(room, stop - from);
        pending_.append(data + from, qsizetype(take));
        if (take < stop - from)
            pendingCut_ = true;
        if (!newline)
            return;
        line(pending_, !pendingCut_);
        pending_.clear();
        pendingCut_ = false;
        from = stop + 1;
    }
}

void DecodeOutput::finish()
{
    if (!pending_.isEmpty()) {
        line(pending_, !pendingCut_);
    }
    pending_.clear();
    pendingCut_ = false;
}

} // namespace tolvane::Screening
