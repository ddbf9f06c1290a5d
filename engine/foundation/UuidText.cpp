#include "foundation/UuidText.h"

#include <QRandomGenerator>

#include <array>

namespace tolvane {

void writeUuidText(QChar* into, const QUuid& id)
{
    // Written digit by digit: the deck keys every file's state on each drive
    // by two of these, tens of thousands of times in a run, and QUuid's own
    // text followed by a case change made three strings for each.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    const auto put = [&into](quint64 value, int count) {
        for (int shift = 4 * (count - 1); shift >= 0; shift -= 4)
            *into++ = QChar(digits[(value >> shift) & 0xF]);
    };
    put(id.data1, 8);
    *into++ = QLatin1Char('-');
    put(id.data2, 4);
    *into++ = QLatin1Char('-');
    put(id.data3, 4);
    *into++ = QLatin1Char('-');
    put(quint64(id.data4[0]) << 8 | id.data4[1], 4);
    *into++ = QLatin1Char('-');
    quint64 node = 0;
    for (int i = 2; i < 8; ++i)
        node = node << 8 | id.data4[i];
    put(node, 12);
}

QString uuidText(const QUuid& id)
{
    QString text(uuidTextSize, Qt::Uninitialized);
    writeUuidText(text.data(), id);
    return text;
}

QString newUuidText()
{
    return uuidText(QUuid::createUuid());
}

QUuid newUuid()
{
    thread_local QRandomGenerator generator = [] {
        std::array<quint32, 16> seed{};
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        return QRandomGenerator(seed.data(), seed.data() + seed.size());
    }();
    std::array<quint32, 4> words{};
    generator.fillRange(words.data(), words.size());
    std::array<char, 16> bytes{};
    for (size_t i = 0; i < words.size(); ++i)
        for (size_t b = 0; b < 4; ++b)
            bytes[i * 4 + b] = char(words[i] >> (8 * b));
    bytes[6] = char((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = char((bytes[8] & 0x3f) | 0x80); // the RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

bool isUuidText(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
            continue;
        }
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return false;
    }
    return true;
}

} // namespace tolvane
