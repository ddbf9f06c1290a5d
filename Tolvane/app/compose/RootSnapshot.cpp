/*
 * Copies the notice line, the clip checks' readout and the stored switches into its own by-value
 * extras, then hands them with the deck and its view to another snapshotOf overload that builds
 * the result.
 */
#include "app/compose/RootSnapshot.h"

#include "app/compose/DeckRoot.h"
#include "app/shell/ShowcaseState.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"

namespace tolvane::app::deck {

DeckSnapshot snapshotOf(const DeckRoot& root, const RenamerModel& renamer, const UserDefaults& settings,
                        const QDateTime& now, DeckExtras extras)
{
    extras.glassNotice = root.notices.notice.get();
    extras.glassNoticeTone = root.notices.tone();
    const auto flag = [&](const char* key) { return SettingsKeys::flag(settings, QString::fromLatin1(key)); };
    extras.scanwiseOn = flag("scanwise");
    // The clip checks under way, of this run's card or an earlier one.
    const ScanwiseActivity& reads = root.clipCheck().activity();
    extras.scanwise.count = reads.count();
    // With no progress to report, whatever progress the caller's extras carried stays in place.
    if (const auto progress = reads.progress())
        extras.scanwise.progress = Count{progress->done, progress->total};
    extras.scanwise.waiting = reads.waiting();
    extras.scanwise.isDeep = reads.isDeep();
    extras.scanwise.finishAt = reads.finishAt();
    extras.scanwise.cardName = reads.cardName();
    extras.doubleCheckSource = flag("doubleCheckSource");
    extras.reportingOn = flag("reportingOn");
    // Unlike the flags above, a count that is not stored leaves the caller's value standing.
    extras.launchCount = settings.integer(QStringLiteral("launchCount")).value_or(extras.launchCount);
    // Pictures of the deck in screenshot mode show it as a new one.
    extras.screenshotMode = extras.screenshotMode || ShowcaseState::shared().screenshotMode();
    // Passing root.deck and root.view picks the other overload, so this is no recursion.
    return snapshotOf(root.deck, root.view, renamer, now, extras);
}

} // namespace tolvane::app::deck
