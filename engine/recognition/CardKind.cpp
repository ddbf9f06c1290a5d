/*
 * Proposes a kind for a scanned card and turns kinds into words and symbols for display. decide
 * works from a CardProfile and the SourceCard, looking for drone footage first and falling back on
 * the profile's emblem. The words given by raw are also the ones fromRaw reads back, by trying the
 * kinds listed in all.
 */
#include "recognition/CardKind.h"

namespace tolvane::CardKinds {

const std::vector<CardKind>& all()
{
    // Built once on first use, so the returned reference stays valid. fromRaw searches this list:
    // a kind left out of it could not be read back from its word.
    static const std::vector<CardKind> kinds{CardKind::camera, CardKind::audio, CardKind::multitrack,
                                             CardKind::drone, CardKind::photo, CardKind::generic};
    return kinds;
}

QString raw(CardKind kind)
{
    switch (kind) {
    case CardKind::camera: return QStringLiteral("Camera");
    case CardKind::audio: return QStringLiteral("Audio");
    case CardKind::multitrack: return QStringLiteral("Multitrack");
    case CardKind::drone: return QStringLiteral("Drone");
    case CardKind::photo: return QStringLiteral("Photo");
    case CardKind::generic: return QStringLiteral("Card");
    }
    return QStringLiteral("Card");
}

std::optional<CardKind> fromRaw(const QString& text)
{
    for (CardKind kind : all())
        if (raw(kind) == text)
            return kind;
    return std::nullopt;
}

QString symbolName(CardKind kind)
{
    switch (kind) {
    case CardKind::camera: return QStringLiteral("video.fill");
    case CardKind::audio: return QStringLiteral("mic.fill");
    case CardKind::multitrack: return QStringLiteral("waveform");
    case CardKind::drone: return QStringLiteral("paperplane.fill");
    case CardKind::photo: return QStringLiteral("camera.fill");
    case CardKind::generic: return QStringLiteral("questionmark.square.dashed");
    }
    return {};
}

std::optional<QString> roleWord(CardKind kind)
{
    switch (kind) {
    case CardKind::camera:
    case CardKind::drone: return QStringLiteral("Video");
    case CardKind::audio:
    case CardKind::multitrack: return QStringLiteral("Audio");
    case CardKind::photo: return QStringLiteral("Stills");
    case CardKind::generic: return std::nullopt;
    }
    return std::nullopt;
}

CardKind decide(const CardProfile& profile, const SourceCard& card)
{
    if (profile.videoCount >= 1) {
        QStringList words = card.identity;
        words << card.name;
        const QString cardWords = words.join(QLatin1Char(' ')).toLower();
        QStringList clipPaths;
        for (const MediaClip& clip : card.clips)
            if (clip.sourceURL)
                clipPaths << clip.sourceURL->toLower();
        const auto anyPathHas = [&](const QString& fragment) {
            for (const QString& p : clipPaths)
                if (p.contains(fragment))
                    return true;
            return false;
        };
        // An osmo match rules out drone before the other signs count. A clip named DJI_0001.MP4
        // alone gives drone, but on a card named "Osmo Pocket" the same clip goes on to the emblem
        // and, with a profile from build, ends as camera. One SRT file is enough for drone without
        // any name match.
        const bool osmo = cardWords.contains(QLatin1String("osmo")) || anyPathHas(QStringLiteral("osmo"));
        if (!osmo && (card.srtCount >= 1 || anyPathHas(QStringLiteral("dji")) || cardWords.contains(QLatin1String("dji"))))
            return CardKind::drone;
    }
    switch (profile.emblem) {
    case CardProfile::Emblem::photo: return CardKind::photo;
    // The empty emblem stands for no clips and no stills, which a card of sound files also
    // matches, so the audio count settles it.
    case CardProfile::Emblem::empty: return card.audioCount >= 1 ? CardKind::audio : CardKind::generic;
    default: return CardKind::camera;
    }
}

} // namespace tolvane::CardKinds
