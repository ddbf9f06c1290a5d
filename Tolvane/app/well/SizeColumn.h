#pragma once
#include <QString>

#include <optional>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app::well {

// The SIZE column's width, dragged by the user and kept across launches under
// "sourceWell.sizeColumnWidth". Shown clamped to 62…200; a value written
// from outside is only rewritten when the user drags or resets it.
class SizeColumn {
public:
    static constexpr double minWidth = 62;
    static constexpr double maxWidth = 200;
    static inline const QString key = QStringLiteral("sourceWell.sizeColumnWidth");

    explicit SizeColumn(UserDefaults& defaults) : defaults_(defaults) {}
    double width() const;
    // The divider's drag, dx points from where it began (left is negative):
    // dragging left widens the column.
    void dragged(double dx);
    void dragEnded() { dragStart_.reset(); }
    bool dragging() const { return dragStart_.has_value(); }
    void reset();
private:
    UserDefaults& defaults_;
    std::optional<double> dragStart_;
};

} // namespace tolvane::app::well
