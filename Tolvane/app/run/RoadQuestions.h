#pragma once
#include "app/words/FolderBankWords.h"

#include <QString>

#include <optional>

namespace tolvane::app {

// How long the run about to launch should take: the copy, the read-back
// and the filing of the papers. Its copy share places the knob's sweep
// and its filing tail ends the count-down.
struct LaunchEstimate {
    double copySeconds = 0;
    double verifySeconds = 0;
    double filingSeconds = 0;
};

// The questions the run road asks of the deck around it, answered through
// this one port. A deck that knows nothing answers "none" to each (no read
// speed, no estimate, no bank folders, no refusal). Deck thread only.
class RoadQuestions {
public:
    virtual ~RoadQuestions() = default;
    // The card's measured read speed (MB/s), for the rewrap detour's estimate.
    virtual std::optional<double> cardReadSpeed() { return std::nullopt; }
    // The estimate the knob's sweep and count-down start from.
    virtual LaunchEstimate launchEstimate() { return {}; }
    // The folder bank's delivery on a drive (by its volume), asked when a run
    // is planned; none when the bank asks for no folders.
    virtual std::optional<BankDelivery> bankDelivery(const QString& drive)
    {
        (void)drive;
        return std::nullopt;
    }
    // A press on the run the deck holds, refused because a drive that filled
    // up has not got back the room the run still needs there: the words that
    // say how much to free, as the deck shows them; none when it may go.
    virtual std::optional<QString> resumeRoomRefusal() { return std::nullopt; }
};

// The port as the run road's stations hold it: each question goes to the
// deck that answers now (answerWith), or is answered "none" while no deck
// answers.
class RoadQuestionsRelay final : public RoadQuestions {
public:
    void answerWith(RoadQuestions* answers) { answers_ = answers; }
    std::optional<double> cardReadSpeed() override { return answers_ ? answers_->cardReadSpeed() : std::nullopt; }
    LaunchEstimate launchEstimate() override { return answers_ ? answers_->launchEstimate() : LaunchEstimate{}; }
    std::optional<BankDelivery> bankDelivery(const QString& drive) override
    {
        return answers_ ? answers_->bankDelivery(drive) : std::nullopt;
    }
    std::optional<QString> resumeRoomRefusal() override
    {
        return answers_ ? answers_->resumeRoomRefusal() : std::nullopt;
    }

private:
    RoadQuestions* answers_ = nullptr;
};

} // namespace tolvane::app
