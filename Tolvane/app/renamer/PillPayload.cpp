/*
 * Packs a pill's text into a small JSON object for drag and drop, and unpacks it again. textOf
 * asks offersPill before it decodes, so a foreign drag, a null pointer and malformed bytes all end
 * as none.
 */
#include "app/renamer/PillPayload.h"

#include <QMimeData>

#include <nlohmann/json.hpp>

namespace tolvane::app::renamer::PillPayload {

QByteArray encode(const QString& text)
{
    const nlohmann::json object{{"text", text.toStdString()}};
    return QByteArray::fromStdString(object.dump());
}

std::optional<QString> decode(const QByteArray& bytes)
{
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, which the
    // next check catches.
    const auto json = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto text = json.find("text");
    if (text == json.end() || !text->is_string())
        return std::nullopt;
    return QString::fromStdString(text->get<std::string>());
}

std::unique_ptr<QMimeData> makeMimeData(const QString& text)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(mimeType, encode(text));
    return data;
}

bool offersPill(const QMimeData* data)
{
    return data && data->hasFormat(mimeType);
}

std::optional<QString> textOf(const QMimeData* data)
{
    if (!offersPill(data))
        return std::nullopt;
    return decode(data->data(mimeType));
}

} // namespace tolvane::app::renamer::PillPayload
