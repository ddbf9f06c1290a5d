/*
 * Turns a filed run into a title and one or two sentences, and posts them if the setting allows.
 * The verdict picks the wording first; the file and drive numbers only fill it in.
 */
#include "app/RunDoneNotice.h"
#include "foundation/UserDefaults.h"
#include "papers/RunVerdictWords.h"

namespace tolvane::app::RunDoneNotice {

namespace {
QString fileWord(qint64 n) { return n == 1 ? QStringLiteral(" file") : QStringLiteral(" files"); }
QString driveWord(qint64 n) { return QString::number(n) + (n == 1 ? QStringLiteral(" drive") : QStringLiteral(" drives")); }
} // namespace

Notifier::Note compose(const FiledRun& run) {
    Notifier::Note note;
    note.reportPath = run.reportPath;
    if (run.verdict == RunVerdict::safeToFormat || run.verdict == RunVerdict::verifiedCopy) {
        note.title = QStringLiteral("Offload complete");
        note.body = QString::number(run.verified) + fileWord(run.verified) + QStringLiteral(" verified across ") +
                    driveWord(run.drives) + QLatin1Char('.');
        // Only safeToFormat earns a closing sentence, and formatting is mentioned from two drives
        // up: 120 files on 2 drives end in "Safe to format.", on 1 drive in "Card verified."
        if (run.verdict == RunVerdict::safeToFormat)
            note.body += run.drives >= 2 ? QStringLiteral(" Safe to format.") : QStringLiteral(" Card verified.");
        return note;
    }
    note.title = QStringLiteral("Offload finished \u2014 check flagged files");
    const QString headline = RunVerdictWords::deckWord(run.verdict);
    const qint64 missing = run.files - run.verified;
    // A verdict can fall short although every file verified, so the text then asks to keep the
    // source instead of reporting "0 files". With 120 files and 118 verified, missing is 2.
    if (missing <= 0) {
        const QString keep = run.sourceIsCard ? QStringLiteral("keep the card") : QStringLiteral("keep the originals");
        note.body = headline + QStringLiteral(" \u2014 ") + keep + QStringLiteral(" until your edit app confirms the copies.");
    } else {
        note.body = QString::number(missing) + (missing == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
                    QStringLiteral(" didn't verify (") + headline.toLower() + QStringLiteral("). Review the report before formatting.");
    }
    return note;
}

bool announce(const FiledRun& run, const UserDefaults& defaults, Notifier& notifier) {
    // A setting that was never stored counts as off.
    if (!defaults.boolValue(QStringLiteral("notifyOnFinish")).value_or(false))
        return false;
    notifier.post(compose(run));
    return true;
}

} // namespace tolvane::app::RunDoneNotice
