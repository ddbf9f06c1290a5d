// The vote of several frames of one slate into one reading: lines gathered
// into rows by their height on the image, each row's text chosen by the
// frames' majority, or word by word when no text has one.
#include "clipcheck/SlateReader.h"

#include <algorithm>
#include <map>

namespace tolvane::SlateReader {

namespace {

// Lines of different frames whose centres lie this close belong to one row.
constexpr double rowBand = 0.04;

struct Entry {
    QString text;
    double confidence = 0;
    int frame = 0;
};

struct Row {
    double y = 0;
    std::vector<Entry> entries;
};

// The key with the most votes; equal counts go to the text that sorts last.
template <typename Map>
std::pair<QString, qint64> winnerOf(const Map& votes)
{
    QString best;
    qint64 count = -1;
    for (const auto& [text, n] : votes) // ascending, so a later equal count wins
        if (n >= count) {
            best = text;
            count = n;
        }
    return {best, std::max<qint64>(count, 0)};
}

struct RowLine {
    QString text;
    qint64 support = 0;
    double confidence = 0;
};

RowLine voteRow(const Row& row)
{
    // Each frame's most confident entry in the row; the first one wins ties.
    std::map<int, std::pair<QString, double>> best;
    std::vector<int> order;
    for (const Entry& e : row.entries) {
        auto it = best.find(e.frame);
        if (it == best.end()) {
            best.emplace(e.frame, std::make_pair(e.text, e.confidence));
            order.push_back(e.frame);
        } else if (e.confidence > it->second.second) {
            it->second = {e.text, e.confidence};
        }
    }
    std::map<QString, qint64> votes;
    for (const auto& [frame, reading] : best)
        ++votes[reading.first];
    const auto [winner, winnerCount] = winnerOf(votes);
    const qint64 readers = qint64(best.size());

    RowLine line;
    if (2 * winnerCount > readers) {
        line.text = winner;
        line.support = winnerCount;
    } else {
        std::vector<QStringList> wordLists;
        std::map<qsizetype, qint64> lengths;
        for (int frame : order) {
            const QStringList words = best[frame].first.split(u' ', Qt::SkipEmptyParts);
            wordLists.push_back(words);
            ++lengths[words.size()];
        }
        // The most frequent word count; among equals the longest.
        qsizetype target = 0;
        qint64 targetCount = -1;
        for (const auto& [length, n] : lengths)
            if (n >= targetCount) {
                target = length;
                targetCount = n;
            }
        if (target < 1) {
            line.text = winner;
            line.support = winnerCount;
        } else {
            std::vector<QStringList> taken;
            for (const QStringList& words : wordLists)
                if (words.size() == target)
                    taken.push_back(words);
            QStringList chosen;
            qint64 support = qint64(taken.size());
            for (qsizetype i = 0; i < target; ++i) {
                std::map<QString, qint64> wordVotes;
                for (const QStringList& words : taken)
                    ++wordVotes[words[i]];
                const auto [word, n] = winnerOf(wordVotes);
                chosen << word;
                support = std::min(support, n);
            }
            line.text = chosen.join(u' ');
            line.support = support;
        }
    }
    if (line.text.isEmpty())
        return line;
    double sum = 0;
    qint64 n = 0;
    for (const auto& [frame, reading] : best)
        if (reading.first == line.text) {
            sum += reading.second;
            ++n;
        }
    if (n == 0)
        for (const auto& [frame, reading] : best) {
            sum += reading.second;
            ++n;
        }
    line.confidence = n > 0 ? sum / double(n) : 0;
    return line;
}

} // namespace

Read Read::consensus(const QString& relpath, const std::vector<FrameRead>& frames)
{
    std::vector<Row> rows;
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (const Line& line : frames[f].lines) {
            auto row = std::find_if(rows.begin(), rows.end(),
                                    [&](const Row& r) { return std::abs(r.y - line.y) <= rowBand + 1e-9; });
            if (row == rows.end()) {
                rows.push_back({line.y, {{line.text, line.confidence, int(f)}}});
                continue;
            }
            row->entries.push_back({line.text, line.confidence, int(f)});
            const double n = double(row->entries.size());
            row->y = (line.y + row->y * (n - 1)) / n;
        }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.y > b.y; });

    Read read;
    read.relpath = relpath;
    double sum = 0;
    for (const Row& row : rows) {
        const RowLine line = voteRow(row);
        if (line.text.isEmpty())
            continue;
        read.lines << line.text;
        read.support.push_back(line.support);
        sum += line.confidence;
    }
    if (read.lines.isEmpty())
        return skip(relpath, noText);
    read.confidence = sum / double(read.lines.size());
    std::size_t sharpest = 0;
    for (std::size_t f = 1; f < frames.size(); ++f)
        if (frames[f].sharpness > frames[sharpest].sharpness)
            sharpest = f;
    read.frameSeconds = frames[sharpest].seconds;
    read.sharpness = frames[sharpest].sharpness;
    read.frames = qint64(frames.size());
    return read;
}

} // namespace tolvane::SlateReader
