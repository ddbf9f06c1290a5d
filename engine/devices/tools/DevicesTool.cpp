// tolvane-devices: what the volumes and device-health layer sees on this
// machine.
//
//   tolvane-devices watch [--seconds N] [FOLDER…]   mount and unmount events
//   tolvane-devices check FOLDER [DELIVERY/PATH]    the destination verdict
//   tolvane-devices observe PATH                    device facts of a volume
//   tolvane-devices smart [DEVICE…]                 SMART readings (all disks when none named)
//   tolvane-devices smartctl-json FILE [LINK]       a recorded smartctl --json document, parsed
//   tolvane-devices speed FOLDER [SECONDS [MIN-MB]] the write speed test (5 s, 128 MiB)
//   tolvane-devices bench [--limit-mb N] FILE…      the card read bench (6 s; or once up to N MiB)
//   tolvane-devices eject PATH [--bus ADDRESS]      eject through udisks2

#include "devices/CardReadBench.h"
#include "devices/CardWatcher.h"
#include "devices/DeviceObservation.h"
#include "devices/DriveCheck.h"
#include "devices/DriveSpeedTest.h"
#include "devices/SmartProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace tolvane;

namespace {

// Flushes after each line, so live values and mount events show up at once even when the output
// goes to a pipe or a file.
void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// There is no default branch, so a compiler can warn when a new case has no name here. The empty
// string after the switch covers values outside the enum.
QString verdictName(DriveVerdict::Case kase)
{
    switch (kase) {
    case DriveVerdict::Case::ok: return QStringLiteral("ok");
    case DriveVerdict::Case::windowsFormatted: return QStringLiteral("windowsFormatted");
    case DriveVerdict::Case::readOnlyVolume: return QStringLiteral("readOnlyVolume");
    case DriveVerdict::Case::permissionDenied: return QStringLiteral("permissionDenied");
    case DriveVerdict::Case::fatFamily: return QStringLiteral("fatFamily");
    case DriveVerdict::Case::missing: return QStringLiteral("missing");
    case DriveVerdict::Case::unknownFailure: return QStringLiteral("unknownFailure");
    case DriveVerdict::Case::notAnswering: return QStringLiteral("notAnswering");
    }
    return {};
}

// Shared by smart and smartctl-json, so a recorded document prints just like a live reading. The
// life and sector lines appear only if the reading has values, while the journal and JSON lines
// are printed regardless.
void printReading(const SmartReading& reading)
{
    say(reading.journalLine(QStringLiteral("-"), QStringLiteral("probe")));
    if (const auto values = reading.reportedValues()) {
        const auto life = values->lifePercent();
        // Life may be unknown even when other values were reported, and is then shown as a dash.
        say(QStringLiteral("  life left: ") + (life ? QString::number(*life) + QLatin1Char('%') : QStringLiteral("—")));
        if (const auto health = values->sectorHealth())
            say(QStringLiteral("  sectors: %1 (%2 bad)").arg(tierWord(health->tier())).arg(health->badSectors()));
    }
    say(QStringLiteral("  json: ") + QString::fromStdString(reading.toJson().dump()));
}

// Runs the event loop and prints events until the time is up or the program is interrupted.
int watch(QCoreApplication& app, QStringList args)
{
    int seconds = 0;
    // The option is recognised only in first place and with a value. A value that isn't a number
    // reads as 0, which means no time limit.
    if (args.size() >= 2 && args[0] == u"--seconds") {
        seconds = args[1].toInt();
        args = args.mid(2);
    }
    CardWatcher watcher;
    // The watcher's own list of folders stays in force unless the command line names some.
    if (!args.isEmpty())
        watcher.watchedFolders = args;
    // Both handlers are set before start, so that an event arriving right away is not lost.
    watcher.onMount = [](const QString& point) {
        const auto seated = DriveCheck::seatedVolume(point);
        const auto observation = DeviceObservation::observe(point);
        // No delivery path is given, so the verdict is about the volume itself. The check command
        // can pass one.
        const DriveVerdict verdict = DriveCheck::check(point, std::nullopt);
        say(QStringLiteral("mount   %1  [%2 · %3 · camera card: %4]").arg(point,
                                                                            seated ? seated->source : QStringLiteral("—"),
                                                                            observation ? observation->summary() : QStringLiteral("—"),
                                                                            CardWatcher::isCameraCard(point) ? QStringLiteral("yes") : QStringLiteral("no")));
        say(QStringLiteral("        verdict %1 %2 %3").arg(verdictName(verdict.kase), verdict.headline(), verdict.detail()));
    };
    watcher.onUnmount = [](const QString& point) { say(QStringLiteral("unmount %1").arg(point)); };
    if (const auto started = watcher.start(); !started) {
        say(started.error().message);
        return 1;
    }
    say(QStringLiteral("watching %1").arg(watcher.watchedFolders.join(QStringLiteral(", "))));
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}

// Prints the verdict and the facts of the volume. The exit code is 0 even when the verdict blocks
// a run, so scripts have to read the "blocks" line.
int check(const QStringList& args)
{
    if (args.isEmpty())
        return 2;
    // An absent second argument is passed on as no path, which differs from an empty path.
    const std::optional<QString> rel = args.size() > 1 ? std::optional<QString>(args[1]) : std::nullopt;
    const DriveVerdict verdict = DriveCheck::check(args[0], rel);
    const auto info = DriveCheck::volumeInfo(args[0]);
    say(QStringLiteral("verdict  %1%2").arg(verdictName(verdict.kase), verdict.text.isEmpty() ? QString() : QStringLiteral(" (") + verdict.text + QLatin1Char(')')));
    say(QStringLiteral("headline %1").arg(verdict.headline()));
    say(QStringLiteral("detail   %1").arg(verdict.detail()));
    say(QStringLiteral("blocks   %1").arg(verdict.blocksRun() ? QStringLiteral("yes") : QStringLiteral("no")));
    say(QStringLiteral("volume   format=%1 readOnly=%2 free=%3 GB total=%4 GB")
            .arg(info.format.value_or(QStringLiteral("—")), info.isReadOnly ? QStringLiteral("yes") : QStringLiteral("no"),
                 fixed(info.freeGB, 3), fixed(info.totalGB, 3)));
    return 0;
}

int observe(const QStringList& args)
{
    if (args.isEmpty())
        return 2;
    const auto o = DeviceObservation::observe(args[0]);
    // A path without a describable device is a valid answer here, not an error, so the exit code
    // stays 0.
    if (!o) {
        say(QStringLiteral("no device described"));
        return 0;
    }
    say(o->summary());
    say(QString::fromStdString(o->toJson().dump()));
    return 0;
}

int smart(QStringList args)
{
    // With no names given, each entry of /sys/block is probed, which includes virtual devices such
    // as loop0 as well as real disks.
    if (args.isEmpty()) {
        for (const QString& name : QDir(QStringLiteral("/sys/block")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            args << name;
    }
    for (const QString& name : args)
        printReading(SmartProbe::read(name));
    return 0;
}

// Feeds a saved document to SmartProbe::classify, so readings can be examined without the disk
// they came from.
int smartctlJson(const QStringList& args)
{
    if (args.isEmpty())
        return 2;
    QFile file(args[0]);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("can't read ") + args[0]);
        return 1;
    }
    // There is no real device behind a recording, so a made-up name takes its place. The optional
    // second argument supplies the link.
    SmartProbe::DeviceChain chain;
    chain.device = QStringLiteral("recorded");
    chain.wholeDisk = chain.device;
    chain.link = args.size() > 1 ? std::optional<QString>(args[1]) : std::nullopt;
    SmartProbe::SmartctlAnswer answer;
    answer.output = file.readAll();
    printReading(SmartProbe::classify(chain, answer, false));
    return 0;
}

// Prints live values and then the result as the last line, which the strace test picks out. The
// exit code is 0 even without a measurement.
int speed(const QStringList& args)
{
    if (args.isEmpty())
        return 2;
    const double seconds = args.size() > 1 ? args[1].toDouble() : 5.0;
    // The argument is in MiB, and shifting by 20 turns it into bytes: 64 becomes 67108864. Both
    // branches of the choice end up 64 bits wide, so large values don't overflow an int.
    const qint64 minimum = (args.size() > 2 ? args[2].toLongLong() : 128) << 20;
    const auto mbs = DriveSpeedTest::run(args[0], minimum, 6LL << 30, seconds,
                                         [](qint64 live) { say(QStringLiteral("  … %1 MB/s").arg(live)); }, {});
    say(mbs ? QStringLiteral("write speed %1 MB/s").arg(*mbs) : QStringLiteral("no measurement"));
    return 0;
}

// Reads up to 256 MiB per the default limit, with a budget of 6 seconds.
int bench(QStringList args)
{
    qint64 limit = 256LL << 20;
    double budget = 6.0;
    // A limit given by hand also sets the time budget to 0, which asks for one pass instead of a
    // timed run. The option has to come before the files.
    if (args.size() >= 2 && args[0] == u"--limit-mb") {
        limit = args[1].toLongLong() << 20;
        budget = 0;
        args = args.mid(2);
    }
    const auto reading = CardReadBench::measure(args, limit, budget, true, {},
                                                [](qint64 live) { say(QStringLiteral("  … %1 MB/s").arg(live)); });
    if (!reading) {
        say(QStringLiteral("no reading"));
        return 0;
    }
    // Says whether the figure comes from sustained reading or from one pass, since the two are not
    // directly comparable.
    say(QStringLiteral("read speed %1 MB/s (%2 bytes in %3 s, %4)")
            .arg(fixed(reading->mbs, 1)).arg(reading->bytes).arg(fixed(reading->seconds, 2))
            .arg(reading->sustained ? QStringLiteral("sustained") : QStringLiteral("one pass")));
    for (const auto& [path, print] : reading->fingerprints)
        say(QStringLiteral("  %1  %2").arg(print, path));
    return 0;
}

// Unlike the measuring commands, this one reports a refusal in its exit code: 0 when ejected, 1
// when refused, 2 without a path.
int eject(const QStringList& args)
{
    if (args.isEmpty())
        return 2;
    EjectOptions options;
    // The address comes after the path. It lets the eject run against a private bus, such as one
    // with a fake disk service, instead of the default one.
    if (args.size() >= 3 && args[1] == u"--bus")
        options.busAddress = args[2];
    const auto result = CardWatcher::ejectNow(args[0], options);
    say(result ? QStringLiteral("ejected") : QStringLiteral("refused: ") + result.error().message);
    return result ? 0 : 1;
}

} // namespace

// Takes the command off the list and hands the rest to its function, whose return value becomes
// the exit code. Code 2 stands for wrong usage throughout.
int main(int argc, char** argv)
{
    // Created before any command runs, as watch needs its event loop and the arguments are read
    // through it.
    QCoreApplication app(argc, argv);
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        say(QStringLiteral("usage: tolvane-devices watch|check|observe|smart|smartctl-json|speed|bench|eject …"));
        return 2;
    }
    const QString command = args.takeFirst();
    if (command == u"watch")
        return watch(app, args);
    if (command == u"check")
        return check(args);
    if (command == u"observe")
        return observe(args);
    if (command == u"smart")
        return smart(args);
    if (command == u"smartctl-json")
        return smartctlJson(args);
    if (command == u"speed")
        return speed(args);
    if (command == u"bench")
        return bench(args);
    if (command == u"eject")
        return eject(args);
    say(QStringLiteral("unknown command ") + command);
    return 2;
}
