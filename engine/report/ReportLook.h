#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

// The colour theme every paper is drawn in.
struct ReportTheme {
    enum class Paper { charcoal, white };
    enum class Pinstripe { emerald, steel, gold };

    Paper paper = Paper::charcoal;
    Pinstripe pinstripe = Pinstripe::emerald;
    bool classicPrint = true;
    std::optional<QString> tint;

    bool operator==(const ReportTheme&) const = default;

    // CSS colour texts for the HTML page.
    struct HTMLTokens {
        QString ground, ink, dim, zebra, hair, excBG, accent, trust, danger, safeBanner;
        bool operator==(const HTMLTokens&) const = default;
    };
    // 0xRRGGBB colours for the printed pages.
    struct PrintTokens {
        quint32 paper, ink, dim, hair, moss, mossBg, red, redDeep, redBg, redHair, zebra, accent, safeBanner;
        bool operator==(const PrintTokens&) const = default;
    };

    HTMLTokens htmlTokens() const;
    PrintTokens printTokens() const;
    // The pinstripe's own colour; the tint never applies.
    quint32 stripeColor() const;
    QString stripeHex() const;

    static QString paperRaw(Paper p);
    static QString pinstripeRaw(Pinstripe p);
    static std::optional<Paper> paperFromRaw(const QString& raw);
    static std::optional<Pinstripe> pinstripeFromRaw(const QString& raw);
};

// The look of the papers: theme, reconciliation table, studio name and logo.
struct ReportLook {
    ReportTheme theme;
    bool reconciliation = false;
    std::optional<QString> logoPath;
    std::optional<QString> studioName;

    bool operator==(const ReportLook&) const = default;

    // The look in force: the installed provider's, else the default look
    // with the studio's name and logo path from the user's settings.
    static ReportLook current();

    // The logo file as a data URL, only when the file is a PNG or a JPEG by
    // its first bytes and no larger than `maxLogoBytes`: the page carries it
    // inline, and a settings key must not smuggle any other file into a page
    // that leaves the building.
    std::optional<QString> logoDataURL() const;
    static constexpr qint64 maxLogoBytes = 4 * 1024 * 1024;
};

namespace ReportLookSource {
using Provider = std::function<ReportLook()>;
ReportLook current();
void setProvider(Provider provider);
} // namespace ReportLookSource

} // namespace tolvane
