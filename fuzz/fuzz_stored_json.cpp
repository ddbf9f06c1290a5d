// JSON records the card history, the sync and the renamer keep, and the old
// files they import: each may come back damaged. The first byte chooses the
// reader; whatever a reader takes in must write back to a record that reads
// the same.

#include "FuzzSupport.h"

#include "history/CardIndexJson.h"
#include "history/MemoraSyncItem.h"
#include "history/PatrolCheck.h"
#include "naming/RenamerModel.h"

using namespace tolvane;

namespace {

template <class Record>
void roundTrip(const std::optional<Record>& record, const char* what)
{
    if (!record)
        return;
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
        roundTrip(MemoraSyncItem::fromJson(bytes), "a sync item written from what was read reads back different");
        break;
    case 1:
        roundTrip(PatrolCheck::fromJson(bytes), "a patrol check written from what was read reads back different");
        break;
    case 2: {
        const auto snapshot = RenamerModel::Snapshot::decode(bytes);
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
