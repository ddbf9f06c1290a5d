/*
 * Sums up a scanned card in a label, an emblem and a one-line plan. build counts clips and stills,
 * has SpanDetector group the clip paths into takes and picks the label from the formats found;
 * headline then words the plan from those stored fields. Small helpers translate the stills
 * setting to and from its stored word and name the emblems.
 */
#include "recognition/CardProfile.h"

#include "rewrap/SpanDetector.h"

#include <set>

namespace tolvane {

namespace ImageHandlings {

QString raw(ImageHandling handling)
{
    return handling == ImageHandling::separate ? QStringLiteral("SEPARATE") : QStringLiteral("TOGETHER");
}

// Unlike fromSetting, this gives nothing for the older "KEEP NAMES SPLIT" or an unknown word, so a
// caller can tell a bad word from a real choice.
std::optional<ImageHandling> fromRaw(const QString& text)
{
    if (text == QLatin1String("TOGETHER"))
        return ImageHandling::together;
    if (text == QLatin1String("SEPARATE"))
        return ImageHandling::separate;
    return std::nullopt;
}

ImageHandling fromSetting(const std::optional<QString>& word)
{
    if (word && (*word == QLatin1String("SEPARATE") || *word == QLatin1String("KEEP NAMES SPLIT")))
        return ImageHandling::separate;
    return ImageHandling::together;
}

} // namespace ImageHandlings

QString emblemWord(CardProfile::Emblem emblem)
{
    switch (emblem) {
    case CardProfile::Emblem::avchd: return QStringLiteral("avchd");
    case CardProfile::Emblem::cinema: return QStringLiteral("cinema");
    case CardProfile::Emblem::gopro: return QStringLiteral("gopro");
    case CardProfile::Emblem::video: return QStringLiteral("video");
    case CardProfile::Emblem::photo: return QStringLiteral("photo");
    case CardProfile::Emblem::mixed: return QStringLiteral("mixed");
    case CardProfile::Emblem::empty: return QStringLiteral("empty");
    }
    return {};
}

CardProfile CardProfile::build(const SourceCard& card)
{
    CardProfile p;
    // Counts clip files, with or without a source path, while logicalClips holds takes and is
    // built only from clips that have a path.
    p.videoCount = qint64(card.clips.size());
    p.imageCount = card.imageCount;
    p.hasStills = p.imageCount > 0;

    QStringList urls;
    for (const MediaClip& clip : card.clips)
        if (clip.sourceURL)
            urls << *clip.sourceURL;
    p.logicalClips = SpanDetector::detect(urls);

    std::set<SpanFormat> formats;
    for (const LogicalClip& clip : p.logicalClips)
        formats.insert(clip.format);
    // True as soon as a format other than single is present: {single, avchd} gives 2 > 1, while
    // {single} gives 1 > 1 and an empty set 0 > 0, both false.
    p.hasWrappableVideo = formats.size() > (formats.contains(SpanFormat::single) ? 1u : 0u);

    // The first match names the card, so the order is a ranking: a card with both AVCHD and GoPro
    // takes is labelled AVCHD CAMCORDER. Stills choose the label only when none of these four
    // formats is found.
    if (formats.contains(SpanFormat::avchd)) {
        p.typeLabel = QStringLiteral("AVCHD CAMCORDER");
        p.emblem = Emblem::avchd;
    } else if (formats.contains(SpanFormat::canonXF)) {
        p.typeLabel = QStringLiteral("CINEMA MXF");
        p.emblem = Emblem::cinema;
    } else if (formats.contains(SpanFormat::sonyXDCAM)) {
        p.typeLabel = QStringLiteral("SONY XDCAM");
        p.emblem = Emblem::cinema;
    } else if (formats.contains(SpanFormat::goPro)) {
        p.typeLabel = QStringLiteral("GOPRO");
        p.emblem = Emblem::gopro;
    } else if (p.videoCount > 0) {
        p.typeLabel = p.hasStills ? QStringLiteral("MIXED CARD") : QStringLiteral("VIDEO CARD");
        p.emblem = p.hasStills ? Emblem::mixed : Emblem::video;
    } else {
        // Audio files are not looked at here, so a card holding only sound becomes EMPTY CARD;
        // CardKinds::decide tells it apart by its audio count.
        p.typeLabel = p.hasStills ? QStringLiteral("PHOTO CARD") : QStringLiteral("EMPTY CARD");
        p.emblem = p.hasStills ? Emblem::photo : Emblem::empty;
    }

    // Must stay last, because headline reads the label, counts and flags set above.
    p.actionHeadline = p.headline(true);
    return p;
}

QString CardProfile::headline(bool unwrapOn) const
{
    const auto clipWord = [](qint64 n) { return n == 1 ? QStringLiteral(" CLIP") : QStringLiteral(" CLIPS"); };
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString arrow = QStringLiteral(" \u2192 ");
    // With UNWRAP off the spanned takes are copied file by file, as any
    // other card's clips: the line says so rather than promise a rewrap.
    if (hasWrappableVideo && unwrapOn) {
        // Counts takes, not files: when five files form three takes the line says 3 CLIPS, and
        // with UNWRAP off the branch below says 5 CLIPS.
        const qint64 n = qint64(logicalClips.size());
        QString line = typeLabel + dot + QString::number(n) + clipWord(n) + arrow + QStringLiteral("UNWRAP");
        if (hasStills)
            line += QStringLiteral(" + ") + QString::number(imageCount) + QStringLiteral(" PHOTOS");
        return line;
    }
    if (videoCount > 0) {
        QString line = typeLabel + dot + QString::number(videoCount) + clipWord(videoCount);
        line += hasStills ? QStringLiteral(" + ") + QString::number(imageCount) + QStringLiteral(" PHOTOS") + arrow
                                + QStringLiteral("COPY")
                          : arrow + QStringLiteral("COPY");
        return line;
    }
    if (hasStills)
        return QStringLiteral("PHOTO CARD") + dot + QString::number(imageCount) + QStringLiteral(" PHOTOS") + arrow
               + QStringLiteral("COPY");
    return QStringLiteral("EMPTY CARD");
}

} // namespace tolvane
