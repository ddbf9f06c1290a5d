#pragma once
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tolvane {
class UserDefaults;
}

// The destination drives of past runs, kept in the user defaults under
// "recent.destinations" as UTF-8 JSON bytes: one array, newest first, of
// {"name", "path", "uuid"} objects ("uuid" left out when unknown). At most
// eight, one per path. An empty lane offers them again; an entry counts as
// mounted only when its path exists and, when a UUID was remembered, the
// volume holding the path now has that same UUID.
namespace tolvane::app::lanes {

struct RecentEntry {
    QString name;
    QString path;
    std::optional<QString> uuid;
    bool operator==(const RecentEntry&) const = default;
};

struct RecentOffer {
    QString name;
    QString path;
    bool mounted = false;
    bool operator==(const RecentOffer&) const = default;
};

class RecentDestinations {
public:
    static constexpr int maxEntries = 8;
    static inline const QString key = QStringLiteral("recent.destinations");

    // The volume UUID of the volume holding a path; none when unreadable.
    using VolumeUuid = std::function<std::optional<QString>(const QString& path)>;
    // Called after every change (remember, forget, clear).
    using Changed = std::function<void()>;

    RecentDestinations(UserDefaults& defaults, VolumeUuid volumeUuid, Changed changed = {});
    // The UUID of the volume holding a path, as this system reads it.
    static VolumeUuid systemVolumeUuid();

    std::vector<RecentEntry> list() const;
    void save(const std::vector<RecentEntry>& entries);
    void remember(const QString& name, const QString& path, const std::optional<QString>& uuid);
    void forget(const QString& path);
    void clear();
    // Touches the file system: call off the main thread.
    std::vector<RecentOffer> offers() const;

    static QByteArray encode(const std::vector<RecentEntry>& entries);
    static std::optional<std::vector<RecentEntry>> decode(const QByteArray& json);

private:
    UserDefaults& defaults_;
    VolumeUuid volumeUuid_;
    Changed changed_;
};

// The lane's copy of the offers. Every change to the list bumps the
// generation; a refresh that started before a change (say a "Forget") is
// dropped when it lands, so it can never bring a forgotten entry back.
class RecentOffersFeed {
public:
    quint64 beginRefresh() const { return generation_; }
    void listChanged() { ++generation_; }
    // True when the offers were taken.
    bool deliver(quint64 generation, std::vector<RecentOffer> offers);
    const std::vector<RecentOffer>& offers() const { return offers_; }
    quint64 generation() const { return generation_; }
private:
    quint64 generation_ = 0;
    std::vector<RecentOffer> offers_;
};

} // namespace tolvane::app::lanes
