/*
 * Turns a camera's identity into a name for people and into a stored JSON object and back. Writing
 * leaves absent fields out, and reading takes a missing or null field as absent, so absence
 * survives the round trip. Reading stops at the first field of the wrong type and returns an error
 * that names its key.
 */
#include "history/CameraIdentity.h"

#include <QStringList>

namespace tolvane {
namespace {

// White space other than line ends, the way the names are trimmed for people.
QString trimBlanks(const QString& text)
{
    qsizetype start = 0, end = text.size();
    // A line end at the edge stops the trimming: in " \nX" only the first space goes. Text of
    // blanks alone ends with start equal to end and gives an empty string.
    const auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

Error corrupted(const char* key)
{
    return Error{QStringLiteral("The data couldn’t be read because it isn’t in the correct format. (%1)")
                     .arg(QString::fromLatin1(key)),
                 0};
}

// Two layers of outcome: the Result fails only for a value of the wrong type, while a missing or
// null key succeeds with an empty optional.
Result<std::optional<QString>> optionalText(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<QString>{};
    if (!it->is_string())
        return std::unexpected(corrupted(key));
    return std::optional<QString>{QString::fromStdString(it->get<std::string>())};
}

void putText(nlohmann::json& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object[key] = value->toStdString();
}

} // namespace

std::optional<QString> CameraIdentity::displayName() const
{
    const QString m = trimBlanks(make.value_or(QString()));
    const QString n = trimBlanks(model.value_or(QString()));
    if (n.isEmpty())
        return m.isEmpty() ? std::nullopt : std::optional<QString>(m);
    if (m.isEmpty())
        return n;
    const QString lowerModel = n.toLower();
    if (lowerModel.startsWith(m.toLower()))
        return n;
    // Covers a make longer than the model's prefix: make "Acme Corp" with model "ACME X1" gives
    // "ACME X1", not "Acme Corp ACME X1".
    const QStringList words = m.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty() && lowerModel.startsWith(words.first().toLower()))
        return n;
    return m + QLatin1Char(' ') + n;
}

nlohmann::json CameraIdentity::toJson() const
{
    // nlohmann::json keeps object keys sorted, so the order of the calls below does not affect the
    // stored text.
    nlohmann::json object = nlohmann::json::object();
    putText(object, "bodyID", bodyID);
    putText(object, "cameraLetter", cameraLetter);
    putText(object, "make", make);
    putText(object, "model", model);
    object["source"] = source.toStdString();
    return object;
}

Result<CameraIdentity> CameraIdentity::fromJson(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::unexpected(corrupted("camera"));
    auto sourceIt = object.find("source");
    if (sourceIt == object.end() || !sourceIt->is_string())
        return std::unexpected(corrupted("source"));
    CameraIdentity identity;
    identity.source = QString::fromStdString(sourceIt->get<std::string>());
    // The pointers lead into the local identity, which is returned only after all four fields were
    // read.
    for (auto [key, field] : {std::pair{"make", &identity.make}, std::pair{"model", &identity.model},
                              std::pair{"bodyID", &identity.bodyID}, std::pair{"cameraLetter", &identity.cameraLetter}}) {
        auto value = optionalText(object, key);
        if (!value)
            return std::unexpected(value.error());
        *field = *value;
    }
    return identity;
}

} // namespace tolvane
