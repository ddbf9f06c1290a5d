// JSON records the card history, the sync and the renamer keep, and the old
// files they import: each may come back damaged. The first byte chooses the
// reader; whatever a reader takes in must write back to a record that reads
// the same.

#include "FuzzSupport.h"

#include "history/CardIndexJson.h"
#include "history/MemoraSyncItem.h"
#include "history/PatrolCheck.h"
#include "naming/RenamerModel.h"

#include <nlohmann/json.hpp>

#include <limits>

using namespace tolvane;

namespace {

// True when the JSON holds a whole number beyond the signed 64-bit range
// anywhere: no record field can hold it, so a record that takes it in has
// changed it.
bool holdsUnrepresentableInteger(const QByteArray& bytes)
{
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded())
        return false;
    std::vector<const nlohmann::json*> todo{&json};
    while (!todo.empty()) {
        const nlohmann::json* value = todo.back();
        todo.pop_back();
        if (value->is_number_unsigned()
            && value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return true;
        if (value->is_structured())
            for (const auto& item : *value)
                todo.push_back(&item);
    }
    return false;
}

template <class Record>
void roundTrip(const std::optional<Record>& record, const char* what, const QByteArray& bytes)
{
    if (!record)
        return;
    if (holdsUnrepresentableInteger(bytes))
        fuzz::broken("a record took in a whole number beyond 64 bits instead of refusing it", QString::fromUtf8(bytes));
    const QByteArray again = record->toJson();
    const auto reread = Record::fromJson(again);
    if (!reread || !(*reread == *record))
        fuzz::broken(what, QString::fromUtf8(again));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    switch (data[0] % 7) {
    case 0:
        roundTrip(MemoraSyncItem::fromJson(bytes), "a sync item written from what was read reads back different", bytes);
        break;
    case 1:
        roundTrip(PatrolCheck::fromJson(bytes), "a patrol check written from what was read reads back different", bytes);
        break;
    case 2: {
        const auto snapshot = RenamerModel::Snapshot::decode(bytes);
        if (snapshot && holdsUnrepresentableInteger(bytes))
            fuzz::broken("the renamer record took in a whole number beyond 64 bits", QString::fromUtf8(bytes));
        if (snapshot) {
            const QByteArray again = snapshot->encode();
            const auto reread = RenamerModel::Snapshot::decode(again);
            if (!reread || !(*reread == *snapshot))
                fuzz::broken("a renamer record written from what was read reads back different", QString::fromUtf8(again));
        }
        break;
    }
    case 3:
        CardIndexJson::decodeStore(bytes);
        break;
    case 4:
        CardIndexJson::decodeOpenRuns(bytes);
        break;
    case 5: {
        const QString text = QString::fromUtf8(bytes);
        if (const auto drives = CardIndexJson::drives(text)) {
            const QString again = CardIndexJson::drivesText(*drives);
            const auto reread = CardIndexJson::drives(again);
            if (!reread || *reread != *drives)
                fuzz::broken("drives written from what was read read back different", again);
        }
        break;
    }
    case 6: {
        const QString text = QString::fromUtf8(bytes);
        const std::vector<QString> destinations = CardIndexJson::destinations(text);
        const QString again = CardIndexJson::destinationsText(destinations);
        if (CardIndexJson::destinations(again) != destinations)
            fuzz::broken("destinations written from what was read read back different", again);
        break;
    }
    }
    return 0;
}
