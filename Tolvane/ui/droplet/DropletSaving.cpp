/*
 * Freezes the deck's present set-up into a droplet and writes it to disk as a bundle with a
 * desktop launcher beside it. saveDeckAsDroplet settles both paths and checks the launcher's place
 * first, then has freezeDeck read the seats, naming and settings, and writes the bundle before the
 * launcher. A refusal from freezeDeck comes back as a write error carrying the same line. The
 * launcher text passes through two layers of escaping in a fixed order: first the rules for Exec
 * arguments, then those for desktop entry strings.
 */
#include "ui/droplet/DropletSaving.h"

#include "app/compose/DeckRoot.h"
#include "app/droplet/DropletLocalMemory.h"
#include "foundation/AtomicFile.h"
#include "foundation/DriveIdentity.h"
#include "foundation/UserDefaults.h"
#include "foundation/VolumeFacts.h"
#include "history/MacIdentity.h"
#include "naming/RenamerModel.h"
#include "ui/DeckApplication.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace tolvane::ui {

namespace {

QString settingText(UserDefaults& d, const char* key, const QString& fallback)
{
    return d.string(QString::fromLatin1(key)).value_or(fallback);
}

// The droplet's icon: a drop of the run teal on the deck's black.
QByteArray dropletIcon()
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the corners outside the rounded square are transparent
    // only because of this fill.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(20, 20, 21));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    QPainterPath drop;
    drop.moveTo(128, 40);
    drop.cubicTo(128, 40, 196, 120, 196, 156);
    // The arc's circle has its centre at (128, 156) and a radius of 68, so it starts at (196,
    // 156), where the curve before it ended. The negative sweep runs clockwise through the bottom
    // at y 224 to (60, 156), and the last curve climbs from there back to the tip.
    drop.arcTo(QRectF(60, 88, 136, 136), 0, -180);
    drop.cubicTo(60, 120, 128, 40, 128, 40);
    p.setBrush(QColor(0x17, 0xC7, 0xDE));
    p.drawPath(drop);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString desktopValue(QString text)
{
    // Desktop entry strings: a backslash, a line break or a tab written as an escape.
    text.replace(u'\\', QStringLiteral("\\\\"));
    // Backslashes must be doubled before these lines run. Doubled afterwards, the backslash of
    // each new escape would be doubled too, and a line break would read back as a backslash and an
    // n.
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}

} // namespace

// The droplet's name stays unset here; saveDeckAsDroplet takes it from the bundle's file name.
std::variant<app::DropletFile, app::DropletRefusal> freezeDeck(DeckApplication& deck)
{
    const app::RootView& road = deck.root().deck;
    if (road.go.state() == app::GoState::running)
        return app::DropletRefusal{QStringLiteral("A run is going — save the droplet when it has finished")};
    app::DropletFile d;
    for (int i = 0; i < 2; ++i) {
        // An empty seat is skipped, not stored blank, so the list closes up: with only COPY 2
        // seated, its drive becomes the first destination.
        const auto& drive = road.seats.copies[size_t(i)];
        if (!drive)
            continue;
        // A droplet finds its drives only on drives: a folder of the system's
        // own disk would be asked for at every opening.
        if (DriveIdentity::onSystemRoot(drive->path))
            return app::DropletRefusal{
                QStringLiteral("COPY %1 is a folder on this computer's own disk · a droplet copies only to drives").arg(i + 1)};
        // The folder is kept below its drive's root as well, so the droplet
        // finds it wherever the drive is mounted when it opens.
        std::optional<QString> relative;
        // The relative folder stays empty when the volume's facts can't be read; the full path is
        // stored either way.
        if (const auto facts = VolumeFactsReader::system().facts(drive->path))
            relative = app::DropletLocate::relativeOnDrive(
                drive->path, {app::DropletVolume{drive->name, app::DropletLocate::standardized(facts->mountPoint()), {}}});
        d.destinations.push_back({drive->name, drive->path, drive->volumeUUID.value_or(QString()), relative});
    }
    if (d.destinations.empty())
        return app::DropletRefusal{QStringLiteral("Seat a drive first — a droplet copies to one or two drives")};
    UserDefaults& settings = deck.defaults();
    const RenamerModel& n = deck.naming();
    // The naming is copied field by field, so a setting added to the snapshot must be copied here
    // as well or the droplet keeps the snapshot's default for it.
    RenamerModel::Snapshot s;
    s.scheme = n.scheme();
    s.renameOn = n.renameOn();
    s.startNumber = n.startNumber();
    s.pad = n.pad();
    s.alpha = n.alpha();
    s.client = n.client();
    s.project = n.project();
    s.dateFormatIndex = n.dateFormatIndex();
    d.renamer = s.encode();
    // What the UNWRAP key shows: this card's switch, or on an empty deck the
    // one set for the cards to come.
    d.unwrap = road.seats.unwrap.lit(road.seats.card.has_value());
    d.report.mode = settingText(settings, "reportMode", QStringLiteral("pdf"));
    // Two settings fold into one value: with reportPicons unset or true the stored size counts,
    // "small" if there is none; with it false the mode is "off" whatever size is stored.
    d.report.picons = settings.boolValue(QStringLiteral("reportPicons")).value_or(true)
                          ? settingText(settings, "reportPiconMode", QStringLiteral("small"))
                          : QStringLiteral("off");
    d.report.ascMHL = settings.boolValue(QStringLiteral("ascManifest")).value_or(false);
    d.report.mhl = settings.boolValue(QStringLiteral("pref.mhlManifest")).value_or(false);
    d.createdBy = QStringLiteral("Tolvane ") + QCoreApplication::applicationVersion() + QStringLiteral(" on ") +
                  MacIdentity::hostName();
    d.createdAt = QDateTime::currentDateTimeUtc();
    d.madeOn = MacIdentity::installID(settings);
    return d;
}

QString desktopExecArgument(const QString& argument)
{
    // A character from this set forces the whole argument into double quotes, and inside them only
    // the quote, backtick, dollar and backslash get a backslash. So /a b/$x becomes "/a b/\$x",
    // while /usr/bin/tolvane stays bare. An empty argument is quoted too, or it would vanish from
    // the line.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString out = argument;
    // A single percent sign starts a field code in an Exec line, so a literal one is doubled,
    // quoted or not.
    out.replace(u'%', QStringLiteral("%%"));
    if (!quote)
        return out;
    QString quoted;
    for (const QChar c : out) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

QByteArray dropletLauncher(const QString& name, const QString& bundle, const QString& program)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.4\n");
    text += QStringLiteral("Name=") + desktopValue(name) + QStringLiteral(" (Tolvane droplet)\n");
    text += QStringLiteral("Comment=Runs one card through this droplet of Tolvane\n");
    // The %F is joined on outside desktopExecArgument, which would turn it into a literal %%F.
    // desktopValue then wraps the finished command, so the \$ of a quoted path is stored as \\$.
    text += QStringLiteral("Exec=") +
            desktopValue(desktopExecArgument(program) + QStringLiteral(" --droplet ") + desktopExecArgument(bundle) +
                         QStringLiteral(" %F")) +
            u'\n';
    text += QStringLiteral("Icon=") + desktopValue(bundle + u'/' + QLatin1String(app::DropletFile::iconName)) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=AudioVideo;Video;\n");
    text += QStringLiteral("StartupWMClass=tolvane\n");
    return text.toUtf8();
}

app::DropletResult<QString> saveDeckAsDroplet(DeckApplication& deck, const QString& bundleIn, const QString& program)
{
    QString bundle = QFileInfo(bundleIn).absoluteFilePath();
    const QString suffix = QStringLiteral(".") + QLatin1String(app::DropletFile::bundleExtension);
    if (!bundle.endsWith(suffix))
        bundle += suffix;
    // A bundle /x/Wedding.tolvanedroplet gets the launcher /x/Wedding.desktop.
    const QString launcher = QFileInfo(bundle).absolutePath() + u'/' + QFileInfo(bundle).completeBaseName() +
                             QStringLiteral(".desktop");
    // Only an earlier droplet launcher is replaced beside the bundle.
    if (QFileInfo(launcher).exists() || QFileInfo(launcher).isSymLink()) {
        // exists() follows links and is false for a dangling one, hence the separate link test; a
        // link is refused wherever it points. Otherwise the first 64 KiB must hold the " --droplet
        // " that dropletLauncher puts in its Exec line. This runs before anything is written, so a
        // refusal leaves the disk as it was.
        QFile earlier(launcher);
        if (QFileInfo(launcher).isSymLink() || !earlier.open(QIODevice::ReadOnly) ||
            !earlier.read(1 << 16).contains(" --droplet "))
            return std::unexpected(app::DropletError::writeFailed(
                QStringLiteral("something that isn't a droplet launcher is already at ") + QFileInfo(launcher).fileName()));
    }
    auto frozen = freezeDeck(deck);
    if (auto* refusal = std::get_if<app::DropletRefusal>(&frozen))
        return std::unexpected(app::DropletError::writeFailed(refusal->line));
    app::DropletFile& d = std::get<app::DropletFile>(frozen);
    const QString name = QFileInfo(bundle).completeBaseName();
    d.name = name;
    if (auto written = d.writeBundle(bundle, dropletIcon()); !written)
        return std::unexpected(written.error());
    // A file manager runs a launcher only when it may be executed.
    if (auto w = AtomicFile::write(launcher, dropletLauncher(name, bundle, program), 0755); !w)
        return std::unexpected(app::DropletError::writeFailed(w.error().message));
    return launcher;
}

} // namespace tolvane::ui
