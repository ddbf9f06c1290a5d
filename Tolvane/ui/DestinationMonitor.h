#pragma once
#include "app/base/Ports.h"
#include "app/lanes/DestinationMonitor.h"

#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>

// The small preview screen among the lanes: the clip the user points at in
// the source well, as its picture when the thumbnail is ready, else a symbol
// and a word, with a caption of its name, size and facts. It fades in a
// quarter second after a clip comes under the pointer and out when none is,
// and never takes a click.
namespace tolvane::ui {

class DestinationMonitor : public QWidget {
    Q_OBJECT
public:
    DestinationMonitor(app::Scheduler& scheduler, QWidget* parent = nullptr);
    // The deck's latest values; the thumbnail is null when none is ready.
    void setInputs(const app::lanes::MonitorInputs& in, const QImage& thumb = {});
    const app::lanes::MonitorInputs& inputs() const { return in_; }
    bool shown() const { return fade_->visible(); }
    double opacity() const { return opacity_; }
    // For pictures: skip the fades.
    void setInstant(bool on) { instant_ = on; }

    QSize sizeHint() const override { return {300, 200}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void visibilityChanged();
    app::lanes::MonitorInputs in_;
    QImage thumb_;
    std::unique_ptr<app::lanes::MonitorFade> fade_;
    QVariantAnimation animation_;
    double opacity_ = 0;
    bool instant_ = false;
};

} // namespace tolvane::ui
