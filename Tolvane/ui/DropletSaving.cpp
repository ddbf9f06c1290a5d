/*
 * Turns the deck's present set-up into a droplet bundle and writes a desktop launcher next to it.
 * saveDeckAsDroplet settles both paths, checks what already lies at the launcher's place, freezes
 * the deck, then writes the bundle and last the launcher; a failure at one step returns before the
 * next. The launcher's text comes from dropletLauncher, which escapes its paths twice, once as
 * command arguments and once as entry strings.
 */
#include "ui/DropletSaving.h"

#include "app/compose/DropletDeck.h"
#include "foundation/AtomicFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace tolvane::ui {

namespace {

// The droplet's icon: a drop of the run teal on the deck's black.
QByteArray dropletIcon()
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the corners outside the rounded square must be
    // cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(20, 20, 21));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    QPainterPath drop;
    drop.moveTo(128, 40);
    drop.cubicTo(128, 40, 196, 120, 196, 156);
    // Starts at the box's right edge, (196, 156), where the first curve ended, and sweeps
    // clockwise under the drop to (60, 156), where the last curve begins.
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

// The backslash must be replaced first; done later, it would double the backslashes that the other
// replacements add.
QString desktopValue(QString text)
{
    // Desktop entry strings: a backslash, a line break or a tab written as an escape.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}

} // namespace

QString desktopExecArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument has to be quoted, since without the quotes it would vanish from the
    // command line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString out = argument;
    // A single percent sign starts a field code in an Exec line, so it is doubled whether or not
    // the argument is quoted. For example, /a b/50%$ ends up as "/a b/50%%\$".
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
    // Quoting comes first and string escaping second, the reverse of how a reader undoes them, so
    // \$ is stored as \\$. The %F stays outside desktopExecArgument, which would double its
    // percent sign. saveDeckAsDroplet recognises an earlier launcher by the --droplet word with
    // its surrounding spaces, so the two must change together.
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

app::DropletResult<QString> saveDeckAsDroplet(const app::DeckRoot& root, const RenamerModel& naming,
                                              UserDefaults& settings, const QString& bundleIn, const QString& program)
{
    // The launcher stores this path and may be started from another working directory, so a
    // relative one would not do.
    QString bundle = QFileInfo(bundleIn).absoluteFilePath();
    const QString suffix = QStringLiteral(".") + QLatin1String(app::DropletFile::bundleExtension);
    if (!bundle.endsWith(suffix))
        bundle += suffix;
    const QString launcher = QFileInfo(bundle).absolutePath() + u'/' + QFileInfo(bundle).completeBaseName() +
                             QStringLiteral(".desktop");
    // Only an earlier droplet launcher is replaced beside the bundle.
    if (QFileInfo(launcher).exists() || QFileInfo(launcher).isSymLink()) {
        QFile earlier(launcher);
        // A link is refused even when its target is gone, as is a file that can't be opened or
        // lacks the marker in its first 65,536 bytes. This runs before anything is written, so a
        // refusal leaves the disk as it was.
        if (QFileInfo(launcher).isSymLink() || !earlier.open(QIODevice::ReadOnly) ||
            !earlier.read(1 << 16).contains(" --droplet "))
            return std::unexpected(app::DropletError::writeFailed(
                QStringLiteral("something that isn't a droplet launcher is already at ") + QFileInfo(launcher).fileName()));
    }
    auto frozen = app::DropletDeck::freeze(root, naming, settings);
    if (auto* refusal = std::get_if<app::DropletRefusal>(&frozen))
        return std::unexpected(app::DropletError::writeFailed(refusal->line));
    // A reference into frozen, so the name set below lands in the very object that writes the
    // bundle.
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
