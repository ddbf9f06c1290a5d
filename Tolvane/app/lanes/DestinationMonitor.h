#pragma once
#include "app/base/Ports.h"

#include <QString>
#include <QStringList>

#include <optional>

// The small preview screen among the lanes: the clip under the pointer in
// the source well (or just selected), as a picture when its thumbnail is
// ready, else a symbol and a short word, with a caption of its name, size and
// technical facts. It fades in a quarter second after a clip comes under the
// pointer and out at once when none is; a quick run of clips keeps it hidden.
namespace tolvane::app::lanes {

struct MonitorInputs {
    std::optional<QString> name;    // none: no clip under the pointer
    bool hasThumb = false;          // the thumbnail pipeline has a picture ready
    bool unavailable = false;       // the pipeline gave up on the clip (no decoder)
    bool video = false;
    bool audio = false;
    std::optional<QString> recorder; // the sound recorder's name for a take
    double sizeGB = 0;              // 0 or less: unknown
    QStringList tech;               // short technical facts, in display order
    bool running = false;           // a copy run is going
};

enum class MonitorSymbol { waveform, clapperboard, camera };

// What stands in for a picture that is not there yet.
struct MonitorPlaceholder {
    MonitorSymbol symbol = MonitorSymbol::camera;
    QString word;
    std::optional<QString> second;
    bool operator==(const MonitorPlaceholder&) const = default;
};

// The caption's rows: the name in capitals, then size and facts joined.
struct MonitorCaption {
    QString first;
    std::optional<QString> second;
    bool operator==(const MonitorCaption&) const = default;
};

// None when there is no clip or its picture is ready.
std::optional<MonitorPlaceholder> monitorPlaceholder(const MonitorInputs& in);
std::optional<MonitorCaption> monitorCaption(const MonitorInputs& in);

// The monitor's one bit of view state. A new name cancels a pending fade-in;
// a name while shown switches the content at once; no name hides at once.
class MonitorFade {
public:
    static constexpr int showDelayMs = 250;
    static constexpr int fadeInMs = 150;
    static constexpr int fadeOutMs = 120;

    MonitorFade(Scheduler& scheduler, std::function<void()> changed = {});
    void setName(const std::optional<QString>& name);
    bool visible() const { return visible_; }

private:
    Scheduler& scheduler_;
    std::function<void()> changed_;
    std::optional<QString> name_;
    bool first_ = true;
    bool visible_ = false;
    Scheduler::Token pending_;
};

} // namespace tolvane::app::lanes
