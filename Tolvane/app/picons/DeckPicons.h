#pragma once

#include "app/picons/HoverInfoCache.h"
#include "app/picons/PiconPipeline.h"
#include "app/run/GoKnob.h"
#include "app/run/RunSession.h"
#include "app/seats/DeckSeats.h"
#include "foundation/MediaClip.h"
#include "foundation/SourceCard.h"

#include <QUuid>

#include <atomic>

#include <memory>
#include <optional>

namespace tolvane::app {

// The deck's picons and hover lines, kept as long as the deck: a new card on
// the deck hands its clips and stills to the pipeline, a card leaving resets
// both; the knob's run makes the pipeline step aside; every verified copy a
// run lands is noted for the hover lines and pictured through a backfill
// slot; the clip under the pointer is put first and probed.
class DeckPicons {
public:
    DeckPicons(DeckSeats& seats, RunSession& run, const GoKnob& go, MainQueue& main, Background& background, Journal& journal, PiconTools tools);
    ~DeckPicons();
    DeckPicons(const DeckPicons&) = delete;
    DeckPicons& operator=(const DeckPicons&) = delete;

    // After every step of the deck: follows the seated card.
    void sync();
    // What a seated card hands the pipeline: its clips in card order, then
    // its stills.
    static QStringList pathsOf(const SourceCard& card);
    // Works out, on any thread, the picon keys of the files the card will
    // hand the pipeline first: each resolves its links on the file system,
    // hundreds of look-ups the deck would otherwise make when it is seated.
    static void prepare(const SourceCard& card);
    // The pointer entered a clip of the well (none: it left them).
    void hover(const std::optional<MediaClip>& clip);
    // The knob entered and left its running state.
    void runStarted();
    void runEnded();

    // What the preview monitor shows of a clip.
    struct Face {
        std::optional<QImage> image;
        bool unavailable = false;
        QStringList lines;
        std::optional<QString> recorder;
    };
    Face face(const std::optional<MediaClip>& clip) const;

    const PiconTools& tools() const { return tools_; }

    PiconPipeline pipeline;
    HoverInfoCache hoverInfo;

private:
    void resultsChanged();
    DeckSeats& seats_;
    RunSession& run_;
    MainQueue& main_;
    Background& background_;
    PiconTools tools_;
    std::optional<QUuid> card_;
    size_t resultsSeen_ = 0;
    std::shared_ptr<DeckPicons*> alive_;
    // Set when the deck goes: a still still being made is given up.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace tolvane::app
