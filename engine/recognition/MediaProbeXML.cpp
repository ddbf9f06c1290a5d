/*
 * Adds camera facts to a clip's MediaInfo from the XML file that lies beside it. readCameraXML
 * finds and decodes the first usable sidecar and hands its text to applyCameraXML, which fills
 * only fields that are still empty, so facts set before the call win. Values are found by plain
 * text search through xmlAttribute and xmlItemValue, not by an XML parser, so a document that is
 * not well formed can still give values; entities such as &amp; stay as written.
 */
#include "recognition/MediaProbe.h"

#include "foundation/PathText.h"
#include "recognition/CaptureTime.h"

#include <QStringDecoder>

namespace tolvane::MediaProbe {
namespace {

QString trimmedAll(const QString& t) { return t.trimmed(); }

QString trimBlanksTabs(const QString& t)
{
    qsizetype a = 0, b = t.size();
    while (a < b && (t[a] == QLatin1Char(' ') || t[a] == QLatin1Char('\t'))) ++a;
    while (b > a && (t[b - 1] == QLatin1Char(' ') || t[b - 1] == QLatin1Char('\t'))) --b;
    return t.mid(a, b - a);
}

// Tries the lookups in the order given and returns the first value, so the preferred key must
// stand first. An empty value counts as not found and lets the next key try.
std::optional<QString> firstOf(std::initializer_list<std::pair<bool, const char*>> lookups, const QString& text)
{
    for (const auto& [attribute, key] : lookups) {
        auto v = attribute ? xmlAttribute(QLatin1String(key), text) : xmlItemValue(QLatin1String(key), text);
        if (v)
            return v;
    }
    return std::nullopt;
}

// Names for the flag in the lookup lists: attr searches for key="value", item for the two forms
// that xmlItemValue knows.
constexpr bool attr = true;
constexpr bool item = false;

} // namespace

// The key's case is ignored, so serialNo="0012" and SERIALNO="0012" both give 0012. Only the first
// place where the key matches is looked at; if its value is blank or has no closing quote the
// answer is none.
std::optional<QString> xmlAttribute(const QString& key, const QString& text)
{
    const QString needle = key + QStringLiteral("=\"");
    const qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + needle.size();
    const qsizetype end = text.indexOf(QLatin1Char('"'), start);
    if (end < 0)
        return std::nullopt;
    const QString value = trimmedAll(text.mid(start, end - start));
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Knows two forms: name="Key" followed by value="V", and <Key>V</Key>. The first form is tried
// first; when it gives no usable value the search goes on with the second.
std::optional<QString> xmlItemValue(const QString& key, const QString& text)
{
    const QString nameNeedle = QStringLiteral("name=\"") + key + QLatin1Char('"');
    const qsizetype at = text.indexOf(nameNeedle, 0, Qt::CaseInsensitive);
    if (at >= 0) {
        // The value must begin and end within 200 characters after the name, which keeps a name
        // without a value from taking one from far down the document.
        const QString window = text.mid(at + nameNeedle.size(), 200);
        const QString valueNeedle = QStringLiteral("value=\"");
        const qsizetype v = window.indexOf(valueNeedle); // case matters here
        if (v >= 0) {
            const qsizetype start = v + valueNeedle.size();
            const qsizetype end = window.indexOf(QLatin1Char('"'), start);
            if (end >= 0) {
                const QString value = trimmedAll(window.mid(start, end - start));
                if (!value.isEmpty())
                    return value;
            }
        }
    }
    // Matches only a bare opening tag: <Key> is found, <Key unit="x"> is not. The text up to the
    // next "<" is the value, and that too must come within 200 characters.
    const QString element = QLatin1Char('<') + key + QLatin1Char('>');
    const qsizetype e = text.indexOf(element, 0, Qt::CaseInsensitive);
    if (e < 0)
        return std::nullopt;
    const QString window = text.mid(e + element.size(), 200);
    const qsizetype lt = window.indexOf(QLatin1Char('<'));
    if (lt < 0)
        return std::nullopt;
    const QString value = trimmedAll(window.left(lt));
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Each block is skipped when its field already has a value. Within a list the more specific key
// stands first, for example the gamma used at capture before a general one.
void applyCameraXML(const QString& text, MediaInfo& info)
{
    if (!info.cameraMake)
        info.cameraMake = firstOf({{attr, "manufacturer"}, {item, "Manufacturer"}}, text);
    if (!info.cameraModel)
        info.cameraModel = firstOf({{attr, "modelName"}, {item, "ModelName"}}, text);
    if (!info.cameraSerial) {
        // The first serial found decides; a placeholder there means none.
        auto serial = firstOf({{attr, "serialNo"}, {item, "SerialNo"}, {item, "SerialNumber"}}, text);
        if (serial && MediaInfo::isPlausibleSerial(*serial))
            info.cameraSerial = serial;
    }
    if (!info.gamma)
        info.gamma = firstOf({{item, "CaptureGammaEquation"}, {item, "GammaEquation"}, {item, "Gamma"}}, text);
    if (!info.colorPrimaries)
        info.colorPrimaries = firstOf({{item, "CaptureColorPrimaries"}, {item, "ColorPrimaries"}}, text);
    if (!info.colorMatrix)
        info.colorMatrix = firstOf({{item, "CodingEquations"}}, text);
    if (!info.lens)
        info.lens = firstOf({{item, "LensAttributes"}, {item, "LensModel"}, {item, "Lens"}}, text);
    if (!info.lensSerial)
        info.lensSerial = firstOf({{item, "LensSerialNumber"}, {item, "LensSerialNo"}}, text);
    if (!info.iso) {
        if (auto v = firstOf({{item, "ISOSensitivity"}, {item, "ISO"}}, text)) {
            // Keeps the digits and drops all else, so "ISO 800" and "1,600" become 800 and 1600.
            // Digits of other scripts are mapped to ASCII first. No digits at all, or a number too
            // large for 64 bits, fail the conversion and leave the field empty.
            QString digits;
            for (QChar c : *v)
                if (c.isDigit())
                    digits += QChar(QLatin1Char(char('0' + c.digitValue())));
            bool ok = false;
            const qint64 iso = digits.toLongLong(&ok);
            if (ok && iso > 0)
                info.iso = iso;
        }
    }
    if (!info.shutter) {
        // An exposure time is preferred; the shutter angle is used only without one, and gets a
        // degree sign if it has none, so "180" becomes "180°".
        if (auto t = firstOf({{item, "ShutterSpeed_Time"}, {item, "ShutterSpeed"}}, text))
            info.shutter = t;
        else if (auto a = firstOf({{item, "ShutterSpeed_Angle"}, {item, "ShutterAngle"}}, text))
            info.shutter = a->endsWith(QStringLiteral("\u00B0")) ? *a : *a + QStringLiteral("\u00B0");
    }
    if (!info.fNumber) {
        if (auto v = firstOf({{item, "IrisFNumber"}, {item, "FNumber"}, {item, "Iris"}}, text)) {
            // "F2.8" and "f 2.8" both give 2.8; the trim removes the blank that is left once the
            // letter is gone.
            QString t = *v;
            t.remove(QLatin1Char('F')).remove(QLatin1Char('f'));
            bool ok = false;
            const double f = trimBlanksTabs(t).toDouble(&ok);
            if (ok && f > 0)
                info.fNumber = f;
        }
    }
    if (!info.focalLengthMM) {
        if (auto v = firstOf({{item, "FocalLength"}}, text)) {
            // Only the leading number counts: "35.0 mm" gives 35. Text that starts with something
            // else leaves lead empty, the conversion fails and the field stays unset.
            QString lead;
            for (QChar c : *v) {
                if (!c.isDigit() && c != QLatin1Char('.'))
                    break;
                lead += c.isDigit() ? QChar(QLatin1Char(char('0' + c.digitValue()))) : c;
            }
            bool ok = false;
            const double mm = lead.toDouble(&ok);
            if (ok && mm > 0)
                info.focalLengthMM = mm;
        }
    }
}

// For C0001.MP4 the names tried are C0001M01.XML, C0001M01.xml, C0001.XML and C0001.xml, in the
// clip's own folder. Both cases are listed because a file system may tell them apart. The first
// file that reads and decodes ends the search, even if it holds none of the wanted keys.
void readCameraXML(const QString& clipPath, MediaInfo& info)
{
    const QString folder = PathText::deletingLastComponent(clipPath);
    const QString base = PathText::deletingExtension(PathText::lastComponent(clipPath));
    for (const char* suffix : {"M01.XML", "M01.xml", ".XML", ".xml"}) {
        auto bytes = CaptureTime::readHead(PathText::appending(folder, base + QLatin1String(suffix)), sidecarMaxBytes);
        if (!bytes)
            continue;
        // Stateless makes a UTF-8 sequence cut off at the end count as an error instead of being
        // held back for a next call. hasError is meaningful only after the text has been decoded.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(*bytes);
        if (decoder.hasError())
            continue;
        applyCameraXML(text, info);
        return;
    }
}

} // namespace tolvane::MediaProbe
