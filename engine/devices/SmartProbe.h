#pragma once

#include "devices/SmartReading.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>

namespace tolvane {

class VolumeFactsReader;

// Turns a device's kernel name into a SmartReading. The device chain is
// judged from sysfs first (an SD card, a loop device or a RAM disk can have no
// health data); the health values come from smartmontools' smartctl, started
// with a fixed argument vector on the whole disk's node, under a time-out.
// Never fails: every failure ends in one of the reading's unavailable cases.
// Blocks while the drive answers; never call it on the main thread.
namespace SmartProbe {

struct Options {
    // The smartctl program; empty looks for "smartctl" on PATH, then in
    // /usr/sbin and /sbin (it lives outside an ordinary user's PATH).
    QString smartctl;
    // One hung drive or USB bridge must not hold the caller (the reliability
    // ledger's queue) for ever: smartctl is killed when this passes.
    std::chrono::milliseconds timeout{20000};
    std::function<bool()> shouldStop;
    const VolumeFactsReader* reader = nullptr; // none: this machine
    // Whether this process has the rights to send health commands; decides
    // how "Operation not permitted" is read. None: running as root.
    std::optional<bool> privileged;
};

// What sysfs says about the device chain before any health command.
struct DeviceChain {
    QString device;                 // the name asked for
    QString wholeDisk;              // the disk smartctl is asked about
    std::optional<QString> link;    // "USB", "SATA", "PCI-Express", "Virtual Interface" …
    std::optional<QString> cardType; // "Secure Digital" for an SD/MMC card
    std::optional<bool> removable;
    std::optional<bool> mediumIsSolid; // a rotational report that can be trusted
};

// How smartctl answered.
struct SmartctlAnswer {
    enum class Outcome { answered, notInstalled, failedToStart, timedOut, stopped };
    Outcome outcome = Outcome::answered;
    int exitCode = 0;
    QByteArray output; // its JSON document
};

// The reasons of unavailable readings, in the system's words.
QString sdCardReason();          // "SD cards contain no SMART data"
QString noInterfaceReason();     // "no SMART interface on this device chain"
QString virtualReason(const QString& link); // "not a physical device (" + link + ")"
QString noPermissionReason();    // no rights to send health commands to the drive
QString timedOutReason();        // the drive or its bridge did not answer in time
QString notInstalledReason();    // smartctl is missing
QString asleepReason();          // a spun-down drive is not woken for a reading
QString stoppedReason();         // the caller stopped the reading

SmartReading read(const std::optional<QString>& name, const Options& options = {});

// The chain of a device by its kernel name; none when the name is not one
// block device that sysfs knows.
std::optional<DeviceChain> chainOf(const QString& name, const VolumeFactsReader& reader);

// The argument vector smartctl is started with: JSON out, every health
// section, and a spun-down drive left asleep.
QStringList smartctlArguments(const QString& wholeDisk);

// The reading of a chain that cannot hold health data at all (an SD card, a
// virtual or network device); none when the drive must be asked (pure).
std::optional<SmartReading> judgeChain(const DeviceChain& chain);

// The reading from the chain and smartctl's answer (pure).
SmartReading classify(const DeviceChain& chain, const std::optional<SmartctlAnswer>& answer, bool privileged);

// The health values in a smartctl JSON document: the NVMe SMART / Health log
// or the ATA SMART attribute table; none when it carries neither.
std::optional<SmartReading::Values> valuesFromSmartctl(const nlohmann::json& document);

// The NVMe SMART / Health Information log page (512 bytes).
std::optional<SmartReading::Values> parseNVMeHealthPage(const QByteArray& page);
// The ATA SMART data structure (the first 362 of its 512 bytes).
std::optional<SmartReading::Values> parseATAData(const QByteArray& data, std::optional<bool> solidState);
// ATA IDENTIFY word 217, the nominal media rotation rate: 1 is solid state,
// 0x0401–0xFFFE a spinning disk; anything else unknown.
std::optional<bool> solidStateFromRotationRate(quint16 word217);

} // namespace SmartProbe

} // namespace tolvane
