/*
 * Turns the signs of a card into at most one entry of a fixed table. The table is built on the
 * first call of all() and kept for the life of the program, and match() walks it from the top and
 * returns a copy of the first entry that fits. Only the caller's strings are folded at match time:
 * make and extensions to lower case, paths and label to upper case, each in composed form. The
 * words in the table are compared exactly as typed, so a new word in the wrong case for its column
 * can never match.
 */
#include "clipcheck/WantedCameras.h"

#include <QSet>

#include <algorithm>

namespace tolvane::WantedCameras {

namespace {

QStringList L(std::initializer_list<const char*> words)
{
    QStringList out;
    for (const char* w : words)
        out << QString::fromUtf8(w);
    return out;
}

// The arguments follow the field order of Entry. The five word lists share one type, so two lists
// given in the wrong order still compile and merely test the wrong sign.
Entry entry(const char* id, const char* name, std::initializer_list<const char*> makes,
            std::initializer_list<const char*> exts, std::initializer_list<const char*> prefixes,
            std::initializer_list<const char*> contains, std::initializer_list<const char*> labels)
{
    return Entry{QString::fromUtf8(id), QString::fromUtf8(name), L(makes), L(exts), L(prefixes), L(contains), L(labels)};
}

// Order matters where a card fits several entries, since the earlier one wins. Prefixes are
// anchored at the card root while contains pieces match at any depth: "BPAV/CLPR/A" fits the first
// kind, "PRIVATE/BPAV/CLPR/A" only the second, through its leading slash.
std::vector<Entry> build()
{
    return {
        entry("panasonic-p2", "Panasonic P2 / AG-CX", {"aj-", "ag-cx", "ag-hpx", "aj-px"}, {},
              {"CONTENTS/VIDEO/", "CONTENTS/PROXY/", "CONTENTS/CLIP/"}, {}, {}),
        entry("panasonic-vraw", "Panasonic VariCam V-RAW", {"varicam", "au-eva"}, {"vrw"}, {}, {}, {}),
        entry("sony-xdcam-ex", "Sony XDCAM EX (BPAV)", {}, {}, {"BPAV/CLPR/"}, {"/BPAV/CLPR/"}, {}),
        entry("sony-cinealta", "Sony VENICE / BURANO", {"venice", "burano", "mpc-3", "mpc-2"}, {}, {}, {}, {}),
        entry("sony-hvr", "Sony HVR (DV / HDV on CF)", {}, {"dv"}, {"VIDEO/HVR/"}, {}, {}),
        entry("canon-xf-legacy", "Canon XF100 / XF305 / C300 Mk I", {}, {"cif", "sif", "mif"}, {}, {}, {}),
        entry("canon-c500-raw", "Canon C500 RAW", {}, {"rmf"}, {}, {}, {}),
        entry("arri-codex", "ARRI on Codex (HDE)", {}, {"arx"}, {}, {}, {}),
        entry("kinefinity", "Kinefinity KineRAW", {"kinefinity", "kinemax", "kinemini"}, {"krw"}, {}, {}, {}),
        entry("z-cam", "Z CAM E2", {"z cam", "z-cam", "zcam"}, {}, {}, {}, {}),
        entry("jvc", "JVC GY-HM / Everio", {"jvc"}, {"mod", "tod", "moi"}, {"PRIVATE/JVC/", "EXTMOV/"}, {}, {}),
        entry("blackmagic-proxy", "Blackmagic URSA Cine / PYXIS (proxies)", {"ursa cine", "pyxis"}, {}, {"PROXY/"}, {}, {}),
        entry("odyssey", "Convergent Design Odyssey 7Q+", {}, {}, {}, {".}CPOOL{"}, {}),
        entry("atomos", "Atomos Ninja / Shogun", {"atomos", "ninja v", "shogun"}, {}, {"ATOMNJ"}, {}, {}),
        entry("teradek", "Teradek Serv", {"teradek"}, {}, {}, {}, {}),
        entry("aja", "AJA Ki Pro", {"ki pro", "aja "}, {}, {}, {}, {}),
        entry("leica", "Leica Q3 / SL3", {"leica q3", "leica sl3"}, {"lfu"}, {}, {}, {}),
        entry("hasselblad", "Hasselblad", {"hasselblad"}, {"fff"}, {}, {}, {}),
        entry("om-system", "OM System (High Res Shot)", {}, {"ori"}, {}, {}, {}),
        entry("garmin", "Garmin VIRB / Varia", {"garmin", "virb"}, {"glv", "fit"}, {}, {}, {}),
        entry("dji-osmo-360", "DJI Osmo 360", {"osmo 360"}, {"osv"}, {}, {}, {}),
        entry("gopro-firmware", "GoPro (firmware left in UPDATE/)", {}, {}, {"UPDATE/DATA.BIN", "UPDATE/CAMFWV.BIN"}, {}, {}),
        entry("insta360-x5", "Insta360 X5", {"insta360 x5"}, {}, {}, {}, {}),
        entry("kandao", "Kandao QooCam", {"kandao", "qoocam"}, {}, {}, {}, {}),
        entry("akaso", "AKASO", {"akaso"}, {}, {}, {}, {}),
        entry("skydio", "Skydio", {"skydio"}, {}, {}, {}, {}),
        entry("ricoh-theta", "Ricoh THETA", {"ricoh theta", "theta x", "theta z1"}, {}, {}, {}, {}),
        entry("android-phone", "Android phone card", {}, {}, {}, {"DCIM/.THUMBNAILS/"}, {}),
        entry("zaxcom", "Zaxcom", {"zaxcom"}, {"zax"}, {}, {}, {}),
        entry("sound-devices", "Sound Devices MixPre / 8-series", {"mixpre", "sound devices", "scorpio"}, {"prg"}, {}, {}, {}),
        entry("tascam", "Tascam DR / Portacapture", {"tascam", "portacapture"}, {}, {"UTILITY/"}, {}, {}),
        entry("zoom", "Zoom F / H / M", {"zoom f", "zoom h", "zoom m"}, {"zsf", "hprj", "zdt"}, {}, {},
              {"F6_SD", "M4_SD", "F8N", "F3_SD", "H6_SD", "H8_SD"}),
        entry("rode", "RØDE Wireless", {"rode wireless", "wireless go", "wireless pro"}, {}, {}, {}, {}),
    };
}

// Canonical composition first, so that "é" typed either way compares equal.
QString nfc(const QString& s) { return s.normalized(QString::NormalizationForm_C); }

// Cuts to the last path component first, so a dot in a folder name is not taken for an extension:
// "A.B/CLIP" gives an empty string, "A.B/CLIP.X.MOV" gives "MOV".
QString extensionOf(const QString& path)
{
    const QString last = path.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? QString() : last.mid(dot + 1);
}

} // namespace

const std::vector<Entry>& all()
{
    static const std::vector<Entry> table = build();
    return table;
}

std::optional<Entry> match(const QString& make, const QStringList& relativePaths, const QString& volumeLabel)
{
    // Composed again after the case change, because case mapping can expand one character into a
    // base letter with separate marks.
    const QString m = nfc(nfc(make).toLower());
    const QString label = nfc(nfc(volumeLabel).toUpper());
    QStringList paths;
    QSet<QString> exts;
    paths.reserve(relativePaths.size());
    for (const QString& p : relativePaths) {
        const QString n = nfc(p);
        paths << nfc(n.toUpper());
        if (const QString e = nfc(extensionOf(n).toLower()); !e.isEmpty())
            exts.insert(e);
    }
    // An empty list of pieces yields false, so a column left empty in the table matches nothing.
    // An empty string inside a list would match every path.
    const auto anyPath = [&paths](const QStringList& pieces, bool begins) {
        return std::any_of(paths.begin(), paths.end(), [&](const QString& p) {
            return std::any_of(pieces.begin(), pieces.end(),
                               [&](const QString& x) { return begins ? p.startsWith(x) : p.contains(x); });
        });
    };
    // The table is the outer loop, so its order decides and not that of the files: with "X.MOD"
    // listed before "Y.KRW", the "kinefinity" entry is returned, as it stands above "jvc".
    for (const Entry& e : all()) {
        const bool byMake = !m.isEmpty() && std::any_of(e.makes.begin(), e.makes.end(), [&](const QString& w) { return m.contains(w); });
        // One sign of any kind is enough. Extensions must be equal as a whole, while a label needs
        // only the beginning: "F8N_01" fits "F8N", but "MY_F8N" does not.
        if (byMake || std::any_of(e.exts.begin(), e.exts.end(), [&](const QString& x) { return exts.contains(x); })
            || anyPath(e.prefixes, true) || anyPath(e.contains, false)
            || std::any_of(e.labels.begin(), e.labels.end(), [&](const QString& l) { return label.startsWith(l); }))
            return e;
    }
    return std::nullopt;
}

} // namespace tolvane::WantedCameras
