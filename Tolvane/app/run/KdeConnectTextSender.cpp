/*
 * Texts a list of recipients by running KDE Connect's command-line program, one call per
 * recipient, and writes the outcome of each to the journal. A send is only queued by the caller;
 * on the queue the program is looked up, one phone is picked for the whole send, and the
 * recipients are then handled in order. Failures are journalled, not returned, and one recipient's
 * failure does not keep the next from being tried. The quitting flag joins the two threads: the
 * destructor raises it, and both the running call and the recipient loop read it.
 */
#include "app/run/KdeConnectTextSender.h"

#include "foundation/ProcessRunner.h"

#include <QProcess>

namespace tolvane::app {

namespace {

const QString head = QStringLiteral("TEXT NOTIFY · ");
const QString phoneLine = QStringLiteral("TEXT NOTIFY · paired phone through KDE Connect: ");

// The program's own words for a refusal: its last line on standard error
// (earlier lines are Qt's warnings), without its "error: " tag.
QString refusalWords(const QByteArray& standardError)
{
    // Read from the end: "some warning\nerror: device not found\n" gives "device not found". A
    // last line that is only the tag is trimmed to "error:" first, no longer matches it with its
    // space, and is returned as it stands.
    const QStringList lines = QString::fromUtf8(standardError).split(u'\n', Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = it->trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QStringLiteral("error: ")))
            line = line.mid(7);
        return line;
    }
    return QStringLiteral("unknown");
}

QString secondsText(std::chrono::milliseconds limit)
{
    // Three significant digits, without trailing zeros: 30000 ms reads "30" and 1500 ms reads
    // "1.5".
    return QString::number(double(limit.count()) / 1000.0, 'g', 3);
}

} // namespace

KdeConnectTextSender::KdeConnectTextSender(Journal& journal, Setup setup)
    : journal_(journal), setup_(setup)
{
}

KdeConnectTextSender::~KdeConnectTextSender()
{
    // Raised before the members go, because destroying the queue waits for its work: jobs still
    // queued then run through quickly, journalling their recipients instead of calling the
    // program.
    quitting_ = true;
}

QStringList KdeConnectTextSender::listArguments()
{
    return {QStringLiteral("--list-available"), QStringLiteral("--id-name-only")};
}

QStringList KdeConnectTextSender::smsArguments(const QString& device, const QString& message, const QString& recipient)
{
    return {QStringLiteral("--device"), device, QStringLiteral("--send-sms"), message, QStringLiteral("--destination"),
            recipient};
}

bool KdeConnectTextSender::isAddress(const QString& recipient) { return recipient.contains(u'@'); }

std::optional<QString> KdeConnectTextSender::unavailable() const
{
    // Answers only whether the program is installed; whether a phone is in reach is not known
    // until a send asks.
    if (ProcessRunner::findOnPath(QString::fromLatin1(program)))
        return std::nullopt;
    return QStringLiteral("KDE Connect is not installed: no text can be sent. Install it (Debian package kdeconnect) "
                          "and pair a phone.");
}

bool KdeConnectTextSender::drainFor(std::chrono::milliseconds limit) { return queue_.drainFor(limit); }

void KdeConnectTextSender::send(const QStringList& recipients, const QString& body)
{
    // Returns before anything is queued, so a harness run never starts the program, not even to
    // list phones.
    if (setup_.harnessRun) {
        journal_.line(head + QStringLiteral("withheld — harness run"));
        return;
    }
    // The recipients and the body are copied into the job, as the caller's may be gone when it
    // runs. The bare this holds because the queue is the first member destroyed.
    queue_.async([this, recipients, body] { sendNow(recipients, body); });
}

QString KdeConnectTextSender::failure(const QString& words, qint64 number) const
{
    return words + QStringLiteral(" (") + QString::number(number) + u')';
}

std::optional<KdeConnectTextSender::Phone> KdeConnectTextSender::reachablePhone(const QString& cli)
{
    ProcessRequest request;
    request.program = cli;
    request.arguments = listArguments();
    request.timeout = setup_.timeout;
    // Asked while the program runs, so quitting does not have to wait out the timeout.
    request.shouldStop = [this] { return quitting_.load(); };
    const auto listed = ProcessRunner::run(request);
    if (!listed) {
        journal_.line(phoneLine + QStringLiteral("none reachable — ") + failure(listed.error().message, 0));
        return std::nullopt;
    }
    if (!listed->succeeded()) {
        // The number in brackets is the exit code only when the program ended by itself; after a
        // timeout or a signal it is 0.
        const QString why = listed->timedOut
            ? failure(QStringLiteral("no answer within %1 s").arg(secondsText(setup_.timeout)), 0)
            : failure(refusalWords(listed->standardError), listed->signal == 0 ? listed->exitCode : 0);
        journal_.line(phoneLine + QStringLiteral("none reachable — ") + why);
        return std::nullopt;
    }
    // The first phone listed takes the texts; a computer rarely has two in
    // reach, and either would send them.
    for (const QString& line : QString::fromUtf8(listed->standardOutput).split(u'\n', Qt::SkipEmptyParts)) {
        const QString row = line.trimmed();
        if (row.isEmpty())
            continue;
        Phone phone;
        // The id ends at the first space and the name is all that follows: "ab12 My Phone" gives
        // "ab12" and "My Phone". A row without a space leaves the name empty, and the journal
        // shows the id alone.
        phone.id = row.section(u' ', 0, 0);
        phone.name = row.section(u' ', 1).trimmed();
        journal_.line(phoneLine + (phone.name.isEmpty() ? phone.id : phone.name + QStringLiteral(" (") + phone.id + u')')
                      + QStringLiteral(" reachable"));
        return phone;
    }
    journal_.line(phoneLine + QStringLiteral("none reachable"));
    return std::nullopt;
}

void KdeConnectTextSender::noPhone()
{
    if (settingsOpened_)
        return;
    // Set before the settings program is looked up, so a computer without it is not searched again
    // for the next recipient.
    settingsOpened_ = true;
    journal_.line(head + QStringLiteral("no phone paired — opening KDE Connect's settings (pair a phone there and keep "
                                        "it on the same network)"));
    if (const auto settings = ProcessRunner::findOnPath(QString::fromLatin1(settingsProgram)))
        QProcess::startDetached(*settings, {});
}

void KdeConnectTextSender::sendNow(const QStringList& recipients, const QString& body)
{
    const auto cli = ProcessRunner::findOnPath(QString::fromLatin1(program));
    if (!cli) {
        // One line with the count stands for all recipients here, addresses included.
        journal_.line(head + QStringLiteral("not sent — KDE Connect is not installed (Debian package kdeconnect); %1 "
                                            "recipient(s) not texted")
                                 .arg(recipients.size()));
        return;
    }
    // Asked once per send, so all its texts go through the same phone. When already quitting, the
    // program is not started at all.
    const std::optional<Phone> phone = quitting_ ? std::nullopt : reachablePhone(*cli);
    for (const QString& to : recipients) {
        if (isAddress(to)) {
            journal_.line(QStringLiteral("TEXT NOTIFY skipped → ") + to
                          + QStringLiteral(" · an e-mail address cannot be texted through KDE Connect"));
            continue;
        }
        // Tested before the missing phone: a quit during the listing also leaves no phone, and
        // must neither be journalled as an unreachable one nor open the settings.
        if (quitting_) {
            journal_.line(QStringLiteral("TEXT NOTIFY failed → ") + to + QStringLiteral(" · ")
                          + failure(QStringLiteral("Tolvane quit before it was sent"), 0));
            continue;
        }
        if (!phone) {
            journal_.line(QStringLiteral("TEXT NOTIFY failed → ") + to + QStringLiteral(" · ")
                          + failure(QStringLiteral("no paired phone reachable"), 0));
            noPhone();
            continue;
        }
        ProcessRequest request;
        request.program = *cli;
        request.arguments = smsArguments(phone->id, body, to);
        request.timeout = setup_.timeout;
        request.shouldStop = [this] { return quitting_.load(); };
        const auto sent = ProcessRunner::run(request);
        if (sent && sent->succeeded()) {
            journal_.line(QStringLiteral("TEXT NOTIFY sent → ") + to);
            continue;
        }
        // The order decides the cause named when several hold: a failed start comes first, as
        // there is then no result to read, and a timeout or a stop is named ahead of the signal.
        // Only the last case carries an exit code.
        QString why;
        if (!sent)
            why = failure(sent.error().message, 0);
        else if (sent->timedOut)
            why = failure(QStringLiteral("no answer within %1 s").arg(secondsText(setup_.timeout)), 0);
        else if (sent->stopped)
            why = failure(QStringLiteral("Tolvane quit before it was sent"), 0);
        else if (sent->signal != 0)
            why = failure(QStringLiteral("ended by signal %1").arg(sent->signal), 0);
        else
            why = failure(refusalWords(sent->standardError), sent->exitCode);
        journal_.line(QStringLiteral("TEXT NOTIFY failed → ") + to + QStringLiteral(" · ") + why);
    }
}

} // namespace tolvane::app
