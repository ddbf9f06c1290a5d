#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// The built-in vocabulary of project folders: six sections of folder keys,
// ten project presets, and the rules that turn a key and a count into folder
// names. Run control asks it for a folder bank's delivery folders and the
// drive intake asks whether those already stand on a drive.
namespace tolvane::FolderTemplates {

struct Section {
    QString label;
    QStringList keys; // words with underscores, "Crane_or_Jib"
};

struct Preset {
    QString name;
    std::set<QString> keys; // cameras as "Camera_A" … "Camera_D"
};

using Counts = std::map<QString, qint64>;

struct Row {
    QString key;
    qint64 count = 0;
    bool operator==(const Row&) const = default;
};

struct ActiveSection {
    const Section* section = nullptr;
    std::vector<Row> rows;
};

// What a folder bank asks for: a count per key and the user's own words.
struct BankWords {
    Counts counts;
    QStringList custom;
};

struct BankEntry {
    QString key;
    QStringList folders; // relative paths
    bool operator==(const BankEntry&) const = default;
};

const std::vector<Section>& sections();
const std::vector<Preset>& presets();

// The section a key belongs to, none for a key of no section.
const Section* sectionOf(const QString& key);

QStringList names(const QString& key, qint64 count);

// The most folders one word asks for: the folder map's steppers stop there,
// and a count read from the settings (the folder bank's) is held to it, so a
// stray number in a file never plans a drive full of folders.
inline constexpr qint64 mostFolders = 10;
qint64 heldCount(qint64 count); // within 0 … mostFolders
Counts countsForPreset(int index);
std::vector<ActiveSection> activeSections(const Counts& counts);

// The delivery folders of a bank, sorted template keys first, then custom words.
std::vector<BankEntry> bankFolders(const BankWords& bank, bool nested, const std::optional<QString>& tag);
// Whether the bank counts at least one folder or holds a custom word; a bank
// whose every count is zero plans nothing and must not pass for one that does.
bool bankPlansFolders(const BankWords& bank);
// The words said when a bank plans no folder, none when it plans some.
std::optional<QString> emptyBankNote(const BankWords& bank);

// For each entry: whether every folder of it stands as a folder under root
// (prefix text put before each folder); an entry without folders stands.
std::map<QString, bool> keysPresent(const QString& root, const QString& prefix, const std::vector<BankEntry>& plan);

} // namespace tolvane::FolderTemplates
