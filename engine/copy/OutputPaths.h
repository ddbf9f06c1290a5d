#pragma once

#include <QString>
#include <QUuid>
#include <QVarLengthArray>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <utility>

namespace tolvane {

// A planned file's final path on each drive, by destination id, in the
// destinations' id order (the order a std::map of them walks).
//
// A run has one to a few drives, so the paths live inside the planned file
// itself: a node per drive was two heap blocks a file on a two-drive card,
// each made and later let go of at random in memory, and every reader
// chased a pointer per drive.
//
// Unlike a std::map, adding a drive may move the others' paths: a reference
// or iterator into it is good only until the next drive is added or removed.
class OutputPaths {
public:
    using key_type = QUuid;
    using mapped_type = QString;
    using value_type = std::pair<QUuid, QString>;
    using size_type = std::size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    OutputPaths() = default;
    OutputPaths(std::initializer_list<value_type> paths)
    {
        for (const value_type& p : paths)
            emplace(p.first, p.second);
    }
    OutputPaths(const std::map<QUuid, QString>& paths)
    {
        for (const auto& [id, path] : paths)
            items_.emplace_back(id, path);
    }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    size_type size() const { return size_type(items_.size()); }
    bool empty() const { return items_.isEmpty(); }

    iterator find(const QUuid& id)
    {
        return std::find_if(begin(), end(), [&](const value_type& p) { return p.first == id; });
    }
    const_iterator find(const QUuid& id) const
    {
        return std::find_if(begin(), end(), [&](const value_type& p) { return p.first == id; });
    }
    bool contains(const QUuid& id) const { return find(id) != end(); }
    size_type count(const QUuid& id) const { return contains(id) ? 1 : 0; }

    const QString& at(const QUuid& id) const
    {
        const auto p = find(id);
        if (p == end())
            throw std::out_of_range("OutputPaths::at");
        return p->second;
    }
    QString& at(const QUuid& id) { return const_cast<QString&>(std::as_const(*this).at(id)); }

    QString& operator[](const QUuid& id) { return emplace(id, QString()).first->second; }

    // Adds the path when the drive has none yet; an existing one is kept.
    template <typename Path>
    std::pair<iterator, bool> emplace(const QUuid& id, Path&& path)
    {
        if (const auto p = find(id); p != end())
            return {p, false};
        const auto at = std::find_if(begin(), end(), [&](const value_type& p) { return id < p.first; });
        return {items_.emplace(at, id, QString(std::forward<Path>(path))), true};
    }

    size_type erase(const QUuid& id)
    {
        const auto p = find(id);
        if (p == end())
            return 0;
        items_.erase(p);
        return 1;
    }
    iterator erase(const_iterator p) { return items_.erase(p); }

    friend bool operator==(const OutputPaths& a, const OutputPaths& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const OutputPaths& a, const std::map<QUuid, QString>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const value_type& x, const auto& y) { return x.first == y.first && x.second == y.second; });
    }

    // The same paths as a std::map, for callers that keep them apart from the plan.
    operator std::map<QUuid, QString>() const { return std::map<QUuid, QString>(begin(), end()); }

private:
    // Two drives inline: the deck's lanes; a third goes to the heap.
    QVarLengthArray<value_type, 2> items_;
};

} // namespace tolvane
