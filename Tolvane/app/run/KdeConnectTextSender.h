#pragma once
#include "app/base/RunPorts.h"
#include "foundation/SerialQueue.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>

namespace tolvane::app {

// Texts the verdict as an SMS through the phone paired with this computer in
// KDE Connect, by its command-line program (kdeconnect-cli, looked up on PATH
// at each send, so installing KDE Connect while Tolvane runs is enough).
// Each send is queued on a thread of its own and the recipients go one after
// another, so two sends never interleave and the deck never waits for the
// phone. Every argument is its own argv element: a recipient or a message
// can hold any text without reaching a shell.
class KdeConnectTextSender final : public TextSender {
public:
    struct Setup {
        // Launched by a harness (an argument beginning with "--"): nothing
        // is sent, and the journal says so.
        bool harnessRun = false;
        // How long one call of KDE Connect's program may take before it is
        // stopped.
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
    };

    KdeConnectTextSender(Journal& journal, Setup setup);
    // Texts still queued are not sent: a call under way is stopped and every
    // recipient left is journalled as not texted.
    ~KdeConnectTextSender() override;
    KdeConnectTextSender(const KdeConnectTextSender&) = delete;
    KdeConnectTextSender& operator=(const KdeConnectTextSender&) = delete;

    void send(const QStringList& recipients, const QString& body) override;
    std::optional<QString> unavailable() const override;

    // Waits, at most `limit`, for every text handed in so far: true when
    // none is left.
    bool drainFor(std::chrono::milliseconds limit);

    static constexpr const char* program = "kdeconnect-cli";
    static constexpr const char* settingsProgram = "kdeconnect-settings";
    // The arguments that list the paired phones in reach, one "id name" a line.
    static QStringList listArguments();
    // The arguments that text one recipient through one phone.
    static QStringList smsArguments(const QString& device, const QString& message, const QString& recipient);
    // An address holds "@": KDE Connect texts phone numbers only.
    static bool isAddress(const QString& recipient);

private:
    struct Phone {
        QString id;
        QString name;
    };
    // On the queue, one send from start to end.
    void sendNow(const QStringList& recipients, const QString& body);
    std::optional<Phone> reachablePhone(const QString& cli);
    void noPhone();
    QString failure(const QString& words, qint64 number) const;

    Journal& journal_;
    const Setup setup_;
    std::atomic<bool> quitting_{false};
    // KDE Connect's settings open at most once however many texts find no
    // phone; only the queue reads and writes it.
    bool settingsOpened_ = false;
    // Last, so it is gone (drained) before anything it uses.
    SerialQueue queue_{QStringLiteral("textNotify")};
};

} // namespace tolvane::app
