// One frame of a slate: how sharp it is, which text lines it shows (through
// Tesseract) and whether it carries a QR slate (through zbar).
#include "clipcheck/SlateReader.h"

#include <QUrl>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <zbar.h>

#include <algorithm>
#include <memory>

namespace tolvane::SlateReader {

namespace {

// One Tesseract per thread, made on first use: loading the English model
// costs far more than reading a frame, and an engine is not shared between
// threads.
tesseract::TessBaseAPI* engine()
{
    // A failed start is remembered as well, so a thread whose model won't load gets null at once
    // on later calls instead of trying the load again for each frame.
    struct Holder {
        std::unique_ptr<tesseract::TessBaseAPI> api;
        bool failed = false;
    };
    thread_local Holder holder;
    if (holder.api || holder.failed)
        return holder.api.get();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Slate words are names and numbers, not dictionary English: the word
    // lists would only pull "12A" towards a word.
    const char* names[] = {"load_system_dawg", "load_freq_dawg"};
    // Paired with the names by index. They go in through Init because Tesseract decides there
    // which word lists it loads; setting them afterwards would come too late.
    const char* values[] = {"0", "0"};
    std::vector<std::string> namesV(std::begin(names), std::end(names));
    std::vector<std::string> valuesV(std::begin(values), std::end(values));
    if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &namesV, &valuesV, false) != 0) {
        holder.failed = true;
        return nullptr;
    }
    api->SetVariable("debug_file", "/dev/null");
    // Sparse mode finds scattered text in no particular order, which is why recognizeLines sorts
    // its boxes through readingOrder.
    api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    holder.api = std::move(api);
    return holder.api.get();
}

QImage grey(const QImage& image)
{
    return image.convertToFormat(QImage::Format_Grayscale8);
}

struct PixelBox {
    int left, top, right, bottom;
};

// Turns pixels into shares of the image and flips the vertical axis: Tesseract counts rows from
// the top, a LineBox from the bottom. In an image 1000 high, a box from row 100 to row 200 gets
// minY 0.8 and maxY 0.9, so a greater y means higher up.
LineBox normalised(const QString& text, double confidence, const PixelBox& b, int width, int height)
{
    LineBox box;
    box.text = text;
    box.confidence = confidence;
    box.minX = double(b.left) / width;
    box.maxX = double(b.right) / width;
    box.minY = 1.0 - double(b.bottom) / height;
    box.maxY = 1.0 - double(b.top) / height;
    return box;
}

QString trimmedLine(const char* utf8)
{
    QString text = QString::fromUtf8(utf8).trimmed();
    return foldLookalikes(text);
}

} // namespace

std::vector<LineBox> readingOrder(std::vector<LineBox> lines)
{
    // Highest centre first; equal centres keep their order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LineBox& a, const LineBox& b) { return a.centreY() > b.centreY(); });
    std::vector<LineBox> ordered;
    ordered.reserve(lines.size());
    std::size_t start = 0;
    while (start < lines.size()) {
        const double top = lines[start].centreY();
        std::size_t end = start + 1;
        // The tiny addition keeps a line that lies exactly on the band's edge from falling out
        // through rounding.
        while (end < lines.size() && top - lines[end].centreY() <= readingBand + 1e-9)
            ++end;
        std::vector<LineBox> band(lines.begin() + std::ptrdiff_t(start), lines.begin() + std::ptrdiff_t(end));
        std::stable_sort(band.begin(), band.end(), [](const LineBox& a, const LineBox& b) { return a.minX < b.minX; });
        ordered.insert(ordered.end(), band.begin(), band.end());
        start = end;
    }
    return ordered;
}

// The variance of a Laplacian over a grey copy 320 pixels wide: edges spread its values, blur
// draws them towards zero. The common width makes clips of different sizes comparable with one
// threshold. A null image, or one too flat to have inner rows, scores 0.
double sharpness(const QImage& image)
{
    if (image.isNull())
        return 0;
    const qint64 width = image.width();
    // Keeps the aspect ratio: 1920 by 1080 becomes 1080 * 320 / 1920 = 180 rows. The 64-bit
    // product cannot overflow, and the divisor is never 0.
    const qint64 rows = qint64(image.height()) * 320 / (width < 2 ? 1 : width);
    if (rows <= 2)
        return 0;
    const QImage small = grey(image).scaled(320, int(rows), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull())
        return 0;
    double sum = 0;
    double squares = 0;
    qint64 n = 0;
    // The outermost rows and columns are left out because each pixel needs all four neighbours.
    for (int y = 1; y < small.height() - 1; ++y) {
        const uchar* above = small.constScanLine(y - 1);
        const uchar* row = small.constScanLine(y);
        const uchar* below = small.constScanLine(y + 1);
        for (int x = 1; x < 319; ++x) {
            // Zero on an even area and on a steady gradient, large where the brightness jumps. A
            // white pixel among four black ones gives 4 * 255 = 1020.
            const double e = 4.0 * row[x] - row[x - 1] - row[x + 1] - above[x] - below[x];
            sum += e;
            squares += e * e;
            ++n;
        }
    }
    if (n == 0)
        return 0;
    const double mean = sum / double(n);
    // Mean of squares less square of the mean, divided by 255 * 255 to take out the 8-bit scale.
    // The score is not capped at 1: a one-pixel checkerboard in the small copy gives 1020 * 1020 /
    // 65025 = 16. Rounding could leave an even picture just below zero, hence the max.
    return std::max(0.0, (squares / double(n) - mean * mean) / 65025.0);
}

bool hasTallText(const QImage& image, double minHeight)
{
    // Only boxes that hold words Tesseract reads with some confidence count:
    // its layout analysis alone calls any sharp stripe of a picture, or the
    // modules of a QR code, a line of text.
    const auto lines = recognizeLines(image, tallTextConfidence, float(minHeight));
    return !lines.empty();
}

// Both limits are shares: minConfidence runs from 0 to 1 and minHeight is a part of the image
// height. The result is in reading order; it is empty when the image is unusable, the engine won't
// start or nothing passes the limits.
std::vector<Line> recognizeLines(const QImage& image, float minConfidence, float minHeight)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return {};
    tesseract::TessBaseAPI* api = engine();
    if (!api)
        return {};
    const QImage g = grey(image);
    // The line length is passed separately from the width because Qt pads its rows; with the width
    // alone the picture would be read skewed.
    api->SetImage(g.constBits(), g.width(), g.height(), 1, int(g.bytesPerLine()));
    // A video frame has no print resolution of its own, so one is stated. It applies to the image
    // already set, so it must follow SetImage.
    api->SetSourceResolution(300);
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        return {};
    }
    std::vector<LineBox> kept;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        // A continue in this loop still runs the Next in its condition, so a rejected line moves
        // the iterator on and cannot hang the loop.
        do {
            if (it->Empty(tesseract::RIL_TEXTLINE))
                continue;
            PixelBox b{};
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &b.left, &b.top, &b.right, &b.bottom))
                continue;
            // Tesseract reports 0 to 100; the rest of the code works with 0 to 1.
            const double confidence = std::clamp(double(it->Confidence(tesseract::RIL_TEXTLINE)) / 100.0, 0.0, 1.0);
            if (confidence < double(minConfidence))
                continue;
            // With minHeight 0.25 and 1000 rows, a box 249 pixels high is dropped and one of 250
            // is kept.
            if (double(b.bottom - b.top) < double(minHeight) * g.height())
                continue;
            // Tesseract hands over an array the caller must free with delete[], hence the array
            // form of the pointer.
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!utf8)
                continue;
            const QString text = trimmedLine(utf8.get());
            if (text.isEmpty())
                continue;
            kept.push_back(normalised(text, confidence, b, g.width(), g.height()));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    // The engine lives as long as its thread, so the frame's results are dropped here. The
    // iterator walks those results and must not be used after this; what is needed has been copied
    // into kept.
    api->Clear();
    std::vector<Line> lines;
    for (const LineBox& box : readingOrder(std::move(kept)))
        lines.push_back({box.text, box.centreY(), box.confidence});
    return lines;
}

// Joins the lines of one frame into texts and the plain mean of their confidences, each line
// counting the same whatever its length. Without lines the reading stays at its defaults.
TextReading recognizeText(const QImage& image, float minConfidence, float minHeight)
{
    TextReading reading;
    const auto lines = recognizeLines(image, minConfidence, minHeight);
    if (lines.empty())
        return reading;
    double sum = 0;
    for (const Line& line : lines) {
        reading.texts << line.text;
        sum += line.confidence;
    }
    reading.meanConfidence = sum / double(lines.size());
    return reading;
}

// Cyrillic and Greek capitals and some small Cyrillic letters, each with the Latin letter it looks
// like. Several map to the same letter (U+0410 and U+0391 both give A), so folding cannot be
// undone.
const std::map<char16_t, char16_t>& lookalikes()
{
    static const std::map<char16_t, char16_t> table = {
        {u'\u0410', u'A'}, {u'\u0412', u'B'}, {u'\u0421', u'C'}, {u'\u0415', u'E'}, {u'\u041D', u'H'},
        {u'\u0406', u'I'}, {u'\u0408', u'J'}, {u'\u041A', u'K'}, {u'\u041C', u'M'}, {u'\u041E', u'O'},
        {u'\u0420', u'P'}, {u'\u0405', u'S'}, {u'\u0422', u'T'}, {u'\u0425', u'X'}, {u'\u0423', u'Y'},
        {u'\u0396', u'Z'}, {u'\u0391', u'A'}, {u'\u0392', u'B'}, {u'\u0395', u'E'}, {u'\u0397', u'H'},
        {u'\u0399', u'I'}, {u'\u039A', u'K'}, {u'\u039C', u'M'}, {u'\u039D', u'N'}, {u'\u039F', u'O'},
        {u'\u03A1', u'P'}, {u'\u03A4', u'T'}, {u'\u03A5', u'Y'}, {u'\u03A7', u'X'}, {u'\u0430', u'a'},
        {u'\u0435', u'e'}, {u'\u043E', u'o'}, {u'\u0440', u'p'}, {u'\u0441', u'c'}, {u'\u0445', u'x'},
        {u'\u0443', u'y'}, {u'\u043A', u'k'}, {u'\u0456', u'i'}, {u'\u0458', u'j'},
    };
    return table;
}

// Makes frames that read the same word in different alphabets vote for one text in
// Read::consensus. Each replacement is one UTF-16 unit for one, so the length stays; characters
// outside the table are left alone.
QString foldLookalikes(const QString& text)
{
    const auto& table = lookalikes();
    QString folded = text;
    for (QChar& c : folded) {
        const auto it = table.find(c.unicode());
        if (it != table.end())
            c = QChar(it->second);
    }
    return folded;
}

// Gives the fields of the first code that parses as a slate link with at least one value. Foreign
// codes and slate links without values are passed over, so another code in the same picture can
// still answer.
std::optional<QRFields> detectQR(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const QImage g = grey(image);
    // zbar wants the rows packed: copy them out of Qt's padded lines.
    std::vector<unsigned char> pixels(std::size_t(g.width()) * std::size_t(g.height()));
    for (int y = 0; y < g.height(); ++y)
        std::copy_n(g.constScanLine(y), g.width(), pixels.data() + std::size_t(y) * std::size_t(g.width()));
    zbar::ImageScanner scanner;
    // The first call switches every kind of code off, the second QR on again. In the other order
    // nothing would be left to scan for.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // Y800 is one grey byte per pixel. The image refers to the buffer rather than copying it, so
    // pixels must outlive frame.
    zbar::Image frame(unsigned(g.width()), unsigned(g.height()), "Y800", pixels.data(), pixels.size());
    if (scanner.scan(frame) <= 0)
        return std::nullopt;
    for (auto symbol = frame.symbol_begin(); symbol != frame.symbol_end(); ++symbol) {
        const std::string data = symbol->get_data();
        if (data.empty())
            continue;
        const auto fields = QRSlate::parse(QString::fromStdString(data));
        if (fields && !fields->empty())
            return fields;
    }
    return std::nullopt;
}

namespace QRSlate {

namespace {

bool isSchemeChar(QChar c, bool first)
{
    const char16_t u = c.unicode();
    const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (first)
        return letter;
    return letter || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

// Characters a link may hold as they stand; anything else must be
// percent-encoded, or the text is no link.
bool isLinkChar(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    // The percent sign passes here by itself; whether two hex digits follow is checked in decoded.
    return QStringView(u"-._~:/?#[]@!$&'()*+,;=%").contains(c);
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Percent-decoding; "+" stays a plus. None for a broken escape or bytes
// that are not UTF-8.
std::optional<QString> decoded(QStringView text)
{
    // Bytes are gathered first and read as UTF-8 only at the end, because one character may span
    // several escapes: "%C3%A9" is a single é. The conversion to Latin-1 loses nothing, as parse
    // has let only ASCII through.
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            bytes += text[i].toLatin1();
            continue;
        }
        // An escape needs two more characters: "%41" gives 4 * 16 + 1 = 65, the letter A, while
        // "%4" at the end of the text is broken.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    // Bytes that are not UTF-8 make no text.
    const QString out = QString::fromUtf8(bytes);
    // Qt puts a replacement character where bytes are invalid, so only valid input comes back
    // unchanged: "%FF" returns as three other bytes and is refused.
    if (out.toUtf8() != bytes)
        return std::nullopt;
    return out;
}

} // namespace

// None means the text is no slate link; an empty map means it is one but carries no values. The
// pieces are cut off in a fixed order: scheme, fragment, authority, query.
std::optional<QRFields> parse(const QString& text)
{
    for (const QChar c : text)
        if (!isLinkChar(c))
            return std::nullopt;
    const qsizetype colon = text.indexOf(u':');
    if (colon < 1)
        return std::nullopt;
    for (qsizetype i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i], i == 0))
            return std::nullopt;
    if (text.left(colon) != QLatin1String(scheme))
        return std::nullopt;
    QStringView rest = QStringView(text).mid(colon + 1);
    if (!rest.startsWith(u"//"))
        return std::nullopt;
    rest = rest.mid(2);
    // The fragment goes before the query is looked for, so a question mark behind the # does not
    // start one.
    const qsizetype fragment = rest.indexOf(u'#');
    if (fragment >= 0) {
        if (rest.mid(fragment + 1).contains(u'#'))
            return std::nullopt;
        rest = rest.left(fragment);
    }
    qsizetype authorityEnd = rest.size();
    for (qsizetype i = 0; i < rest.size(); ++i)
        if (rest[i] == u'/' || rest[i] == u'?') {
            authorityEnd = i;
            break;
        }
    QStringView authority = rest.left(authorityEnd);
    // The user part must go before the port. In "a:b@name" cutting at the last colon first would
    // leave "a" as the host. A host in square brackets has colons of its own and is left whole.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (const qsizetype port = authority.lastIndexOf(u':'); port >= 0 && !authority.startsWith(u'['))
        authority = authority.left(port);
    const auto hostText = decoded(authority);
    if (!hostText || *hostText != QLatin1String(host))
        return std::nullopt;
    QRFields fields;
    // Searched from the end of the authority; a path in between is skipped without being looked
    // at.
    const qsizetype question = rest.indexOf(u'?', authorityEnd);
    if (question < 0)
        return fields;
    // Cut at the first equals sign only, so "a=b=c" gives a the value "b=c". From
    // "scene=12A&take=&note" only scene remains, but a broken escape in any name or value refuses
    // the whole link.
    for (QStringView item : rest.mid(question + 1).split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const auto name = decoded(equals < 0 ? item : item.left(equals));
        if (!name)
            return std::nullopt;
        if (equals < 0)
            continue; // no value: ignored
        const auto value = decoded(item.mid(equals + 1));
        if (!value)
            return std::nullopt;
        if (value->isEmpty())
            continue;
        // A repeated name keeps its last value that is not empty, since empty ones never get this
        // far.
        fields[*name] = *value;
    }
    return fields;
}

// Writes what parse reads back, with values trimmed and blank ones left out. Encoding turns & and
// = inside a value into escapes, so they cannot split it, and a space into %20, which suits a
// decoder that leaves "+" as a plus.
QString link(const QRFields& fields)
{
    QString text = QStringLiteral("tolvane://slate");
    QStringList items;
    for (const auto& [name, value] : fields) {
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty())
            continue;
        items << QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=')
                     + QString::fromLatin1(QUrl::toPercentEncoding(trimmed));
    }
    if (!items.isEmpty())
        text += QLatin1Char('?') + items.join(QLatin1Char('&'));
    return text;
}

} // namespace QRSlate

} // namespace tolvane::SlateReader
