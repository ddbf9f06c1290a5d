/*
 * Fetches a preview still in the background and hands it back on the main queue, and lays out
 * copied facts as text. A call to show first reports an empty picture for the new path, then asks
 * for the still and reports again when it lands. A generation number and a weak pointer decide on
 * landing whether the answer is still wanted.
 */
#include "app/well/ClipfolioPicture.h"

namespace tolvane::app::well {

ClipfolioPicture::ClipfolioPicture(MainQueue& main, Background& background, Still still, Shown shown)
    : main_(main), background_(background), still_(std::move(still)), shown_(std::move(shown)),
      alive_(std::make_shared<ClipfolioPicture*>(this))
{
}

ClipfolioPicture::~ClipfolioPicture() = default;

void ClipfolioPicture::show(const QString& path)
{
    const quint64 generation = ++generation_;
    path_ = path;
    picture_.reset();
    if (shown_)
        shown_(path_, picture_);
    if (path.isEmpty() || !still_)
        return;
    // The job takes copies and a weak pointer, so it can outlive this object. generation_ is
    // compared on the main queue without a lock, so show must be called on that same thread.
    std::weak_ptr<ClipfolioPicture*> weak = alive_;
    MainQueue* main = &main_;
    Still still = still_;
    background_.start([weak, main, still, path, generation] {
        auto picture = still(path, width);
        main->post([weak, path, generation, picture = std::move(picture)] {
            const auto self = weak.lock();
            // Another file (or the same one opened again) took its place.
            if (!self || (*self)->generation_ != generation)
                return;
            (*self)->picture_ = picture;
            if ((*self)->shown_)
                (*self)->shown_(path, picture);
        });
    });
}

QString clipfolioFactsText(const QString& fileName,
                           const std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>>& sections)
{
    QString text = QStringLiteral("CLIPFOLIO \u2014 ") + fileName + u'\n';
    for (const auto& [title, rows] : sections) {
        text += QStringLiteral("\n[") + title + QStringLiteral("]\n");
        for (const auto& [label, value] : rows)
            text += label + QStringLiteral(": ") + value + u'\n';
    }
    return text;
}

} // namespace tolvane::app::well
