#pragma once
#include <QString>
#include <optional>
#include <vector>

namespace tolvane::ui {

// One component this build of Tolvane is built on or starts, with its
// licence kind, what Tolvane uses it for under which terms, where its source
// or licence is, and the licence text that ships inside the program.
struct Acknowledgement {
    QString name;
    QString license;
    QString body;
    QString url;
    // The licence text's resource name without ".txt"; none when no text ships.
    std::optional<QString> licenseFile;
};

// The fixed list, made once.
const std::vector<Acknowledgement>& acknowledgements();
// The resource path of an entry's licence text (":/licenses/<name>.txt");
// empty when the entry has none or the text is not among the resources.
QString licenseResource(const Acknowledgement& entry);

} // namespace tolvane::ui
