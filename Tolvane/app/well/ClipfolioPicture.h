#pragma once
#include "app/base/RunPorts.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Clipfolio's preview still of the file it shows: one still at 480 pixels
// wide (the picon ladder's still at a width), made away from the deck's
// thread. A still that arrives after another file was opened is dropped.
namespace tolvane::app::well {

class ClipfolioPicture {
public:
    using Still = std::function<std::optional<QImage>(const QString& path, double width)>;
    using Shown = std::function<void(const QString& path, const std::optional<QImage>& picture)>;
    static constexpr double width = 480;

    ClipfolioPicture(MainQueue& main, Background& background, Still still, Shown shown);
    ~ClipfolioPicture();
    ClipfolioPicture(const ClipfolioPicture&) = delete;
    ClipfolioPicture& operator=(const ClipfolioPicture&) = delete;

    // The file now shown; its still is asked for at once.
    void show(const QString& path);
    const QString& path() const { return path_; }
    const std::optional<QImage>& picture() const { return picture_; }

private:
    MainQueue& main_;
    Background& background_;
    Still still_;
    Shown shown_;
    QString path_;
    quint64 generation_ = 0;
    std::optional<QImage> picture_;
    std::shared_ptr<ClipfolioPicture*> alive_;
};

// Every fact of a file as plain text: "CLIPFOLIO — " and the file's name,
// then for each section an empty line, its title in square brackets and one
// "label: value" line per row; every line ends with a line feed.
QString clipfolioFactsText(const QString& fileName,
                           const std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>>& sections);

} // namespace tolvane::app::well
