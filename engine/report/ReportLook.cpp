/*
 * Supplies the colours and the studio branding a report is drawn with. ReportTheme turns a paper,
 * a pinstripe and an optional tint into CSS strings for HTML or RGB numbers for print, with a
 * known tint replacing the pinstripe's accent. ReportLookSource takes the studio's name and logo
 * path from an installed provider or else from the user defaults, and ReportLook turns the logo
 * file into a data URL. The provider slot is shared state, guarded by one mutex.
 */
#include "report/ReportLook.h"

#include "foundation/UserDefaults.h"

#include <QFile>

#include <array>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// css is the HTML accent on either paper; light serves white and classic print, dark serves
// charcoal print. In each row css and light spell the same colour, so change them together.
struct Tint {
    const char* name;
    const char* css;
    quint32 light;
    quint32 dark;
};

constexpr std::array<Tint, 7> tints{{
    {"green", "#1fa53a", 0x1FA53A, 0x3DDC5A},
    {"blue", "#1f63d6", 0x1F63D6, 0x4DA3FF},
    {"teal", "#0e9488", 0x0E9488, 0x2AC7BB},
    {"orange", "#e8720c", 0xE8720C, 0xFF9A3C},
    {"red", "#d62b1f", 0xD62B1F, 0xFF5147},
    {"purple", "#7b2fbe", 0x7B2FBE, 0xA96BFF},
    {"gold", "#c9930a", 0xC9930A, 0xE3BE6A},
}};

// The match is exact, including case. An unset or unknown name gives null, and callers then fall
// back to the pinstripe's accent.
const Tint* findTint(const std::optional<QString>& name)
{
    if (!name)
        return nullptr;
    for (const Tint& t : tints)
        if (*name == QLatin1String(t.name))
            return &t;
    return nullptr;
}

quint32 pinstripeAccent(ReportTheme::Pinstripe p, ReportTheme::Paper paper)
{
    const bool white = paper == ReportTheme::Paper::white;
    switch (p) {
    case ReportTheme::Pinstripe::emerald: return white ? 0x2F7A2C : 0x3DAE3A;
    case ReportTheme::Pinstripe::steel: return white ? 0x5A6675 : 0x9AA6B5;
    case ReportTheme::Pinstripe::gold: return white ? 0x9C7A2E : 0xE3BE6A;
    }
    // Reached only by a value outside the enum; it gets the emerald used on charcoal.
    return 0x3DAE3A;
}

// Pads to six digits: 0x047101 becomes "#047101", where unpadded hex would lose the leading zero
// and name another colour.
QString css(quint32 rgb) { return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')); }

std::mutex providerLock;
// Callers must hold providerLock while they use the returned reference.
ReportLookSource::Provider& providerSlot()
{
    static ReportLookSource::Provider slot;
    return slot;
}

// A setting stored as empty text counts as not set.
std::optional<QString> nonEmptySetting(const UserDefaults& settings, const char* key)
{
    const QString v = settings.string(QLatin1String(key)).value_or(QString());
    return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
}

} // namespace

ReportTheme::HTMLTokens ReportTheme::htmlTokens() const
{
    const Tint* t = findTint(tint);
    const QString accent = t ? QLatin1String(t->css) : css(pinstripeAccent(pinstripe, paper));
    if (paper == Paper::white)
        return {"#ffffff", "#1a2230", "#4b5361", "#f2f3f5", "#d3d8df", "#fcecea", accent, "#047101", "#c0392b", "#1c7a37"};
    return {"#141414", "#e8eaee", "#9aa1ac", "#1a1c1f", "#2a2d31", "#2a1c1a", accent, "#2fbf5f", "#ff5147", "#1c7a37"};
}

ReportTheme::PrintTokens ReportTheme::printTokens() const
{
    const Tint* t = findTint(tint);
    // Classic print takes the white set whatever the paper. The accent is the tint if there is
    // one, then the fixed classic green, then the pinstripe's shade for white.
    if (classicPrint || paper == Paper::white) {
        const quint32 accent = t ? t->light : (classicPrint ? 0x047101 : pinstripeAccent(pinstripe, Paper::white));
        return {0xFFFFFF, 0x1A2230, 0x4B5361, 0xD3D8DF, 0x047101, 0xEEF4EA, 0xC0392B,
                0x9B1C12, 0xFCECEA, 0xF0B9B2, 0xF7F8FA, accent,   0x047101};
    }
    const quint32 accent = t ? t->dark : pinstripeAccent(pinstripe, Paper::charcoal);
    return {0x1B1D20, 0xE8EAEE, 0x9AA1AC, 0x33373C, 0x2FBF5F, 0x14301C, 0xFF5147,
            0xFF7A6E, 0x2A1C1A, 0x5A2A24, 0x232629, accent,   0x1C7A37};
}

// The stripe ignores the tint, which changes only the accent. Classic print overrides the
// pinstripe here, while stripeHex below follows pinstripe and paper alone.
quint32 ReportTheme::stripeColor() const { return classicPrint ? 0x047101 : pinstripeAccent(pinstripe, paper); }

QString ReportTheme::stripeHex() const { return css(pinstripeAccent(pinstripe, paper)); }

QString ReportTheme::paperRaw(Paper p) { return p == Paper::white ? QStringLiteral("WHITE") : QStringLiteral("CHARCOAL"); }

QString ReportTheme::pinstripeRaw(Pinstripe p)
{
    switch (p) {
    case Pinstripe::emerald: return QStringLiteral("EMERALD");
    case Pinstripe::steel: return QStringLiteral("STEEL");
    case Pinstripe::gold: return QStringLiteral("GOLD");
    }
    return {};
}

// Compares against paperRaw, so the spelling lives in one place. A new paper must join this list
// to be readable again; unknown text gives nullopt.
std::optional<ReportTheme::Paper> ReportTheme::paperFromRaw(const QString& raw)
{
    for (Paper p : {Paper::charcoal, Paper::white})
        if (paperRaw(p) == raw)
            return p;
    return std::nullopt;
}

std::optional<ReportTheme::Pinstripe> ReportTheme::pinstripeFromRaw(const QString& raw)
{
    for (Pinstripe p : {Pinstripe::emerald, Pinstripe::steel, Pinstripe::gold})
        if (pinstripeRaw(p) == raw)
            return p;
    return std::nullopt;
}

ReportLook ReportLook::current() { return ReportLookSource::current(); }

std::optional<QString> ReportLook::logoDataURL() const
{
    if (!logoPath || logoPath->isEmpty())
        return std::nullopt;
    // Only a plain file: a device or a pipe named in the settings is never
    // read, and opening without blocking means a pipe cannot hold the page up.
    const int fd = ::open(QFile::encodeName(*logoPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    struct stat st {};
    // The checks use the open descriptor, so they apply to the very file that is read. QFile is
    // opened last because from then on it owns the descriptor and closes it; the manual close is
    // for the paths where it never took over.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > maxLogoBytes
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // Asks for one byte over the limit, so a file that grew after the size check is refused
    // instead of being cut short.
    const QByteArray bytes = file.read(maxLogoBytes + 1);
    if (bytes.isEmpty() || bytes.size() > maxLogoBytes)
        return std::nullopt;
    QString type;
    // The type comes from the leading bytes, not the file name: a JPEG named .png is still
    // labelled image/jpeg. Other formats yield no logo.
    if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        type = QStringLiteral("image/png");
    else if (bytes.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
        type = QStringLiteral("image/jpeg");
    else
        return std::nullopt;
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

ReportLook ReportLookSource::current()
{
    Provider provider;
    {
        // The provider is copied under the lock and called after its release. Called inside, a
        // provider that itself used current or setProvider would deadlock, as std::mutex is not
        // recursive.
        std::lock_guard lock(providerLock);
        provider = providerSlot();
    }
    if (provider)
        return provider();
    ReportLook look;
    const UserDefaults& settings = UserDefaults::standard();
    look.studioName = nonEmptySetting(settings, "studioName");
    look.logoPath = nonEmptySetting(settings, "studioLogoPath");
    return look;
}

// Setting an empty provider brings back the user defaults.
void ReportLookSource::setProvider(Provider provider)
{
    std::lock_guard lock(providerLock);
    providerSlot() = std::move(provider);
}

} // namespace tolvane
