/*
 * Settles a drive's health in two stages: what the device chain alone can tell, then what smartctl
 * prints. read builds the chain with chainOf, lets judgeChain settle it if it can, and otherwise
 * runs the program and packs the outcome into a SmartctlAnswer. classify turns chain and answer
 * into one SmartReading, trying valuesFromSmartctl first, then smartctl's messages, then the
 * chain's own traits. Two byte parsers produce the same Values type from raw drive data instead of
 * JSON. No state is kept between calls.
 */
#include "devices/SmartProbe.h"

#include "devices/DeviceLink.h"
#include "foundation/PathText.h"
#include "foundation/ProcessRunner.h"
#include "foundation/VolumeFacts.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace tolvane::SmartProbe {

namespace {

using Values = SmartReading::Values;
using Medium = SmartReading::Medium;

// An absent text contains no word, so an unknown link or card type matches nothing and the chain
// goes on to the next test.
bool containsWord(const std::optional<QString>& text, const char* word)
{
    return text && text->contains(QLatin1String(word), Qt::CaseInsensitive);
}

std::optional<Medium> mediumOf(std::optional<bool> solid)
{
    if (!solid)
        return std::nullopt;
    return *solid ? Medium::solidState : Medium::rotational;
}

// Builds the value from the highest byte down, so the byte at the lowest offset ends up least
// significant: 0x2C 0x01 gives 0x012C, which is 300. The caller must have checked that the bytes
// lie within the array; with a count above 8 the upper ones would be shifted out.
quint64 littleEndian(const QByteArray& bytes, qsizetype at, int count)
{
    quint64 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

// A missing key, another type, a fraction or a value that does not fit yields nothing instead of
// an error, so the caller decides what a gap means.
std::optional<qint64> signedMember(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // nlohmann's is_number_integer is also true for unsigned numbers, so these are handled first;
    // a value above LLONG_MAX would otherwise turn negative in the conversion.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value > std::uint64_t(LLONG_MAX) ? std::nullopt : std::optional<qint64>(qint64(value));
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    return std::nullopt;
}

// For counters that may use all 64 bits. A negative number yields nothing, since a cast would make
// −1 the largest possible count.
std::optional<quint64> unsignedMember(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return quint64(it->get<std::int64_t>());
    return std::nullopt;
}

// smartctl's messages of an answer, lower-cased.
QStringList messagesOf(const nlohmann::json& document)
{
    // Each level is checked for its type before it is entered, so a document of an unexpected
    // shape gives fewer messages or none.
    QStringList texts;
    const auto smartctl = document.find("smartctl");
    if (smartctl == document.end() || !smartctl->is_object())
        return texts;
    const auto messages = smartctl->find("messages");
    if (messages == smartctl->end() || !messages->is_array())
        return texts;
    for (const auto& message : *messages) {
        if (!message.is_object())
            continue;
        const auto text = message.find("string");
        if (text != message.end() && text->is_string())
            texts << QString::fromStdString(text->get<std::string>()).toLower();
    }
    return texts;
}

// Compares case-sensitively and relies on messagesOf having lower-cased the texts, so word must be
// given in lower case too.
bool anyContains(const QStringList& texts, const char* word)
{
    return std::any_of(texts.begin(), texts.end(), [word](const QString& t) { return t.contains(QLatin1String(word)); });
}

// A configured path is returned unchecked; if starting it fails, read records failedToStart. An
// empty result means no program was found, which read records as notInstalled.
QString locateSmartctl(const QString& configured)
{
    if (!configured.isEmpty())
        return configured;
    if (const auto found = ProcessRunner::findOnPath(QStringLiteral("smartctl")))
        return *found;
    for (const char* candidate : {"/usr/sbin/smartctl", "/sbin/smartctl"}) {
        const QString path = QString::fromLatin1(candidate);
        if (::access(candidate, X_OK) == 0)
            return path;
    }
    return {};
}

} // namespace

// These texts travel inside the reading into its journal line and JSON, so rewording one changes
// written output.
QString sdCardReason() { return QStringLiteral("SD cards contain no SMART data"); }
QString noInterfaceReason() { return QStringLiteral("no SMART interface on this device chain"); }
QString virtualReason(const QString& link) { return QStringLiteral("not a physical device (") + link + QLatin1Char(')'); }
QString noPermissionReason() { return QStringLiteral("no permission to read this drive's health"); }
QString timedOutReason() { return QStringLiteral("the drive did not answer the health reading in time"); }
QString notInstalledReason() { return QStringLiteral("smartctl (smartmontools) is not installed"); }
QString asleepReason() { return QStringLiteral("the drive is asleep — not woken for a health reading"); }
QString stoppedReason() { return QStringLiteral("the health reading was stopped"); }

// The standby option pairs with classify: smartctl leaves a sleeping disk alone and says so in a
// message, where classify looks for the word. Without the option the reading would spin the disk
// up. wholeDisk is appended as it is, so it must already have passed the check in chainOf.
QStringList smartctlArguments(const QString& wholeDisk)
{
    return {QStringLiteral("--json=c"), QStringLiteral("--all"), QStringLiteral("--nocheck=standby"),
            QStringLiteral("/dev/") + wholeDisk};
}

std::optional<DeviceChain> chainOf(const QString& name, const VolumeFactsReader& reader)
{
    if (!PathText::isSafeComponent(name) || name.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const auto device = reader.blockDevice(name);
    // wholeDisk is checked as well as the name, because it later becomes the /dev/ path on
    // smartctl's command line.
    if (!device || device->wholeDisk.isEmpty() || !PathText::isSafeComponent(device->wholeDisk))
        return std::nullopt;
    DeviceChain chain;
    chain.device = name;
    chain.wholeDisk = device->wholeDisk;
    chain.link = DeviceLink::protocolName(device->transport);
    chain.cardType = DeviceLink::cardType(*device);
    chain.removable = device->removable;
    chain.mediumIsSolid = device->solidState();
    return chain;
}

// Example: 7200 (0x1C20) lies in the range and gives false, while 0, 0x0400 and 0xFFFF give no
// answer and leave the medium unknown.
std::optional<bool> solidStateFromRotationRate(quint16 word217)
{
    if (word217 == 1)
        return true;
    if (word217 >= 0x0401 && word217 <= 0xFFFE)
        return false;
    return std::nullopt;
}

// The length check covers every fixed offset below, the highest byte read being 167. A shorter
// page gives no values at all rather than a partial reading.
std::optional<Values> parseNVMeHealthPage(const QByteArray& page)
{
    if (page.size() < 512)
        return std::nullopt;
    Values v;
    v.bus = SmartReading::Bus::nvme;
    v.criticalWarning = quint8(page[0]);
    // The temperature is a two-byte kelvin count at offset 1: 300 becomes 27 °C. For zero, tempC
    // stays empty instead of showing −273.
    const quint64 kelvin = littleEndian(page, 1, 2);
    if (kelvin != 0)
        v.tempC = qint64(kelvin) - 273;
    v.availableSparePct = quint8(page[3]);
    v.percentUsed = quint8(page[5]);
    v.unsafeShutdowns = littleEndian(page, 144, 8);
    v.mediaErrors = littleEndian(page, 160, 8);
    v.rawPage = page.left(512);
    return v;
}

// The table starts at byte 2 and holds 30 entries of 12 bytes, so it ends at 2 + 30 × 12 = 362,
// the length demanded here. Within an entry, byte 0 is the id, bytes 3 and 4 the normalized and
// worst values, and bytes 5 to 10 the raw value, lowest byte first.
std::optional<Values> parseATAData(const QByteArray& data, std::optional<bool> solidState)
{
    if (data.size() < 362)
        return std::nullopt;
    Values v;
    v.bus = SmartReading::Bus::sata;
    for (int slot = 0; slot < 30; ++slot) {
        const qsizetype at = 2 + slot * 12;
        const int id = quint8(data[at]);
        // An id of zero marks an unused slot; used ones may follow it, so the loop goes on instead
        // of stopping.
        if (id == 0)
            continue;
        SmartReading::Attribute a;
        a.id = id;
        a.normalized = quint8(data[at + 3]);
        a.worst = quint8(data[at + 4]);
        a.raw = littleEndian(data, at + 5, 6);
        v.attributes.push_back(a);
    }
    // Stable, so entries sharing an id keep their table order; Values::attribute returns the first
    // match and thus the earlier slot.
    std::stable_sort(v.attributes.begin(), v.attributes.end(),
                     [](const SmartReading::Attribute& a, const SmartReading::Attribute& b) { return a.id < b.id; });
    v.rawPage = data.left(362);
    v.solidState = solidState;
    return v;
}

// The NVMe log is looked for first. An ATA section without a table array gives no values, but an
// empty table does count: the result then has no attributes and classify still reports it.
std::optional<Values> valuesFromSmartctl(const nlohmann::json& document)
{
    if (!document.is_object())
        return std::nullopt;

    const auto nvme = document.find("nvme_smart_health_information_log");
    if (nvme != document.end() && nvme->is_object()) {
        Values v;
        v.bus = SmartReading::Bus::nvme;
        v.criticalWarning = signedMember(*nvme, "critical_warning");
        // smartctl gives the composite temperature in degrees Celsius already
        // (kelvin − 273), and leaves it out when the drive reports none.
        v.tempC = signedMember(*nvme, "temperature");
        v.availableSparePct = signedMember(*nvme, "available_spare");
        v.percentUsed = signedMember(*nvme, "percentage_used");
        v.unsafeShutdowns = unsignedMember(*nvme, "unsafe_shutdowns");
        v.mediaErrors = unsignedMember(*nvme, "media_errors");
        return v;
    }

    const auto ata = document.find("ata_smart_attributes");
    if (ata != document.end() && ata->is_object()) {
        const auto table = ata->find("table");
        if (table == ata->end() || !table->is_array())
            return std::nullopt;
        Values v;
        v.bus = SmartReading::Bus::sata;
        for (const auto& row : *table) {
            if (!row.is_object())
                continue;
            const auto id = signedMember(row, "id");
            const auto value = signedMember(row, "value");
            const auto worst = signedMember(row, "worst");
            const auto raw = row.find("raw");
            // A row counts only when it is complete, with an id from 1 to 255. Any other is
            // dropped alone and the remaining rows still count.
            if (!id || *id < 1 || *id > 255 || !value || !worst || raw == row.end() || !raw->is_object())
                continue;
            const auto rawValue = unsignedMember(*raw, "value");
            if (!rawValue)
                continue;
            // The raw field is 48 bits wide on the drive.
            v.attributes.push_back({*id, *value, *worst, *rawValue & 0xFFFFFFFFFFFFULL});
        }
        std::stable_sort(v.attributes.begin(), v.attributes.end(),
                         [](const SmartReading::Attribute& a, const SmartReading::Attribute& b) { return a.id < b.id; });
        // smartctl shows IDENTIFY word 217 as rotation_rate: 0 for "Solid
        // State Device" (word 217 = 1), the speed for a spinning disk.
        if (const auto rate = signedMember(document, "rotation_rate")) {
            // smartctl's 0 is translated here, since solidStateFromRotationRate expects the raw
            // word, where 0 says nothing. The range test comes before the cast because quint16
            // would wrap: 72736 would turn into 7200. Other rates leave solidState empty.
            if (*rate == 0)
                v.solidState = true;
            else if (*rate >= 0x0401 && *rate <= 0xFFFE)
                v.solidState = solidStateFromRotationRate(quint16(*rate));
        }
        return v;
    }
    return std::nullopt;
}

// Cards are tested first and get their own reason and medium; the other chains judged here get no
// medium.
std::optional<SmartReading> judgeChain(const DeviceChain& chain)
{
    const std::optional<QString> device = chain.device;
    const std::optional<QString>& link = chain.link;
    if (containsWord(chain.cardType, "secure digital") || containsWord(link, "secure digital"))
        return SmartReading::unsupported(sdCardReason(), device, link, Medium::memoryCard);
    for (const char* word : {"virtual", "network", "file"}) {
        if (containsWord(link, word))
            return SmartReading::unsupported(virtualReason(*link), device, link);
    }
    return std::nullopt;
}

// Order decides: the chain, then the outcome, the health values, the messages and last the chain's
// traits. A null answer, output that is no JSON object, and a document with neither values nor a
// known message all reach that last step.
SmartReading classify(const DeviceChain& chain, const std::optional<SmartctlAnswer>& answer, bool privileged)
{
    const std::optional<QString> device = chain.device;
    const std::optional<QString>& link = chain.link;

    // What cannot hold health data at all is told apart before any command.
    if (auto judged = judgeChain(chain))
        return std::move(*judged);

    const auto chainMedium = mediumOf(chain.mediumIsSolid);
    if (answer) {
        // Every outcome but answered returns from the switch, so only the output of a finished run
        // is parsed. Both ways of not starting share one reason.
        switch (answer->outcome) {
        case SmartctlAnswer::Outcome::notInstalled:
        case SmartctlAnswer::Outcome::failedToStart:
            return SmartReading::unsupported(notInstalledReason(), device, link, chainMedium);
        case SmartctlAnswer::Outcome::timedOut:
            return SmartReading::unsupported(timedOutReason(), device, link, chainMedium);
        case SmartctlAnswer::Outcome::stopped:
            return SmartReading::unsupported(stoppedReason(), device, link, chainMedium);
        case SmartctlAnswer::Outcome::answered: break;
        }
        // The last argument turns off nlohmann's exceptions: broken or empty output gives a
        // discarded value, which the next test filters out.
        const auto document = nlohmann::json::parse(answer->output.constData(),
                                                    answer->output.constData() + answer->output.size(), nullptr, false);
        if (!document.is_discarded() && document.is_object()) {
            // Values win over messages: a document that carries both is reported, whatever
            // smartctl warned about.
            if (auto values = valuesFromSmartctl(document)) {
                if (values->bus == SmartReading::Bus::nvme)
                    return SmartReading::reported(std::move(*values), device, link, Medium::solidState);
                // The chain's own report wins over the drive's identify data.
                const std::optional<bool> solid = chain.mediumIsSolid ? chain.mediumIsSolid : values->solidState;
                // Written back so that lifePercent and sectorHealth, which look at solidState,
                // agree with the medium of the reading.
                values->solidState = solid;
                return SmartReading::reported(std::move(*values), device, link, mediumOf(solid));
            }
            const QStringList messages = messagesOf(document);
            // Opening the node needs rights an ordinary user lacks; as root
            // the same words mean the device refused the command itself.
            if (anyContains(messages, "permission denied") || (!privileged && anyContains(messages, "operation not permitted")))
                return SmartReading::unsupported(noPermissionReason(), device, link, chainMedium);
            if (anyContains(messages, "standby"))
                return SmartReading::unsupported(asleepReason(), device, link, chainMedium);
        }
    }

    // Nothing answered: a card in a reader, a bridge that passes no health
    // commands, or a chain without any health interface.
    if (chain.removable == true)
        return SmartReading::unsupported(SmartReading::memoryCardReason(), device, link, Medium::memoryCard);
    // Tested after removable, so a removable device on USB is described as a card, and only one
    // that is fixed or of unknown kind as blocked.
    if (containsWord(link, "usb"))
        return SmartReading::blocked(device, link, chainMedium);
    return SmartReading::unsupported(noInterfaceReason(), device, link, chainMedium);
}

// Without a chain the reading is absent: a missing or empty name gives one with no device, while a
// name that chainOf refuses is kept in it.
SmartReading read(const std::optional<QString>& name, const Options& options)
{
    if (!name || name->isEmpty())
        return SmartReading::absent(std::nullopt, std::nullopt);
    const VolumeFactsReader& reader = options.reader ? *options.reader : VolumeFactsReader::system();
    const auto chain = chainOf(*name, reader);
    if (!chain)
        return SmartReading::absent(*name, std::nullopt);
    const bool privileged = options.privileged.value_or(::geteuid() == 0);

    // Chains that can hold no health data are judged without starting anything.
    if (auto judged = judgeChain(*chain))
        return std::move(*judged);

    SmartctlAnswer answer;
    const QString program = locateSmartctl(options.smartctl);
    if (program.isEmpty()) {
        answer.outcome = SmartctlAnswer::Outcome::notInstalled;
    } else {
        ProcessRequest request;
        request.program = program;
        request.arguments = smartctlArguments(chain->wholeDisk);
        request.timeout = options.timeout;
        request.shouldStop = options.shouldStop;
        request.outputLimit = 4LL << 20;
        const auto result = ProcessRunner::run(request);
        if (!result) {
            answer.outcome = SmartctlAnswer::Outcome::failedToStart;
        } else if (result->timedOut) {
            answer.outcome = SmartctlAnswer::Outcome::timedOut;
        } else if (result->stopped) {
            answer.outcome = SmartctlAnswer::Outcome::stopped;
        } else {
            // A non-zero exit still counts as answered, since classify judges by the document:
            // smartctl also uses exit bits to flag trouble on a drive it has read.
            answer.exitCode = result->exitCode;
            answer.output = result->standardOutput;
        }
    }
    return classify(*chain, answer, privileged);
}

} // namespace tolvane::SmartProbe
