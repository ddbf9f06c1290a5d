/*
 * Turns the clip under the pointer into placeholder and caption text, and decides when that text
 * may show. The two builders are plain functions of their inputs and answer none without a name.
 * MonitorFade keeps the timing apart from the content: setName() either hides at once or starts a
 * single delayed show.
 */
#include "app/lanes/DestinationMonitor.h"

#include "papers/SizeText.h"

#include <cmath>

namespace tolvane::app::lanes {

std::optional<MonitorPlaceholder> monitorPlaceholder(const MonitorInputs& in)
{
    if (!in.name || in.hasThumb)
        return std::nullopt;
    MonitorPlaceholder p;
    // Audio is tested first, so a clip flagged both audio and video gets the waveform, matching
    // the branch below.
    p.symbol = in.audio ? MonitorSymbol::waveform : in.video ? MonitorSymbol::clapperboard : MonitorSymbol::camera;
    if (in.audio) {
        if (in.recorder && !in.recorder->isEmpty())
            p.word = in.recorder->toUpper();
        else if (!in.tech.isEmpty() && !in.tech.first().isEmpty())
            p.word = in.tech.first().toUpper();
        else
            p.word = QStringLiteral("AUDIO CARD");
        p.second = QStringLiteral("NO PICTURE TO PREVIEW");
    } else if (in.unavailable) {
        // The pipeline will never have a picture, so no promise that one comes.
        p.word = QStringLiteral("CODEC NOT INSTALLED");
    } else {
        p.word = QStringLiteral("PREVIEW NOT READY");
        if (in.running)
            p.second = QStringLiteral("PREVIEWS ARRIVE AS FILES VERIFY");
    }
    return p;
}

std::optional<MonitorCaption> monitorCaption(const MonitorInputs& in)
{
    if (!in.name)
        return std::nullopt;
    MonitorCaption c;
    c.first = in.name->toUpper();
    QStringList parts;
    if (in.sizeGB > 0)
        parts << SizeText::text(qint64(std::llround(in.sizeGB * 1e9)));
    parts << in.tech;
    // With the size unknown and no facts, second stays none rather than becoming an empty row.
    if (!parts.isEmpty())
        c.second = parts.join(QStringLiteral(" · ")).toUpper();
    return c;
}

MonitorFade::MonitorFade(Scheduler& scheduler, std::function<void()> changed)
    : scheduler_(scheduler), changed_(std::move(changed))
{
}

void MonitorFade::setName(const std::optional<QString>& name)
{
    // Repeating the same name must not restart the wait, or steady updates could postpone the
    // picture forever.
    if (!first_ && name == name_)
        return;
    first_ = false;
    name_ = name;
    pending_.reset(); // a new name ends the wait of the previous one
    if (!name) {
        if (visible_) {
            visible_ = false;
            if (changed_)
                changed_();
        }
        return;
    }
    if (visible_)
        return; // already showing: the content simply switches
    // Name A at 0 ms and B at 200 ms show nothing until 450 ms, since B starts its own 250 ms
    // wait.
    pending_ = scheduler_.after(showDelayMs, [this] {
        pending_.reset();
        visible_ = true;
        if (changed_)
            changed_();
    });
}

} // namespace tolvane::app::lanes
