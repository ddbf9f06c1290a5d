#pragma once

#include "history/MemoraDelivery.h"
#include "history/MemoraDevice.h"
#include "history/MemoraFileTime.h"

#include <QString>

#include <vector>

namespace tolvane {

// What a run leaves besides its files: where each file went, which devices
// took part, and when each file was captured.
struct MemoraRegister {
    QString jobID;
    QString settingsJSON;
    std::vector<MemoraDelivery> deliveries;
    std::vector<MemoraDevice> devices;
    std::vector<MemoraFileTime> fileTimes;

    bool operator==(const MemoraRegister&) const = default;
};

} // namespace tolvane
