#pragma once
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <optional>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app::renamer {

// The words folders are made of on the destination drives, each with a count
// (the number of folders of that word; a count of 0 or less keeps the word
// but does not arm it), and the user's own words. Loaded from the user
// defaults under "folderBank" when made, saved back after every assignment.
// Main thread only.
class FolderBank : public QObject {
    Q_OBJECT
public:
    static inline const QString key = QStringLiteral("folderBank");

    explicit FolderBank(UserDefaults& defaults, QObject* parent = nullptr);

    const QMap<QString, qint64>& counts() const { return counts_; }
    void setCounts(QMap<QString, qint64> counts);
    const QStringList& custom() const { return custom_; }
    void setCustom(QStringList custom);
    bool loading() const { return loading_; }
    // At least one armed word or one word of the user's own.
    bool holdsWords() const;

    // The stored form: {"armed": [words counted 1 or more], "custom": […],
    // "counts": {word: count}}. A stored form without "counts" arms each
    // word of "armed" once; one without "armed" or "custom" is not read.
    struct Snap {
        QStringList armed;
        QStringList custom;
        std::optional<QMap<QString, qint64>> counts;
    };
    static std::optional<Snap> decode(const QByteArray& bytes);
    static QByteArray encode(const QMap<QString, qint64>& counts, const QStringList& custom);

signals:
    void changed();

private:
    void save();

    UserDefaults& defaults_;
    QMap<QString, qint64> counts_;
    QStringList custom_;
    bool loading_ = false;
};

} // namespace tolvane::app::renamer
