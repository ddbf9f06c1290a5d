/*
 * Sorts a video height into a coarse class and turns one format group into a JSON object and back.
 * Writing refuses a frame rate that is not finite. Reading checks a value's type before storing it
 * and stops at the first bad key, which the error text names. A missing optional key and a null
 * both leave the field empty.
 */
#include "history/FormatProfile.h"

#include "foundation/JsonNumber.h"

#include <cmath>

namespace tolvane {
namespace {

Error corrupted(const char* key)
{
    return Error{QStringLiteral("The data couldn’t be read because it isn’t in the correct format. (%1)")
                     .arg(QString::fromLatin1(key)),
                 0};
}

bool isWhole(const nlohmann::json& value)
{
    return JsonNumber::wholeNumber(value).has_value();
}

// Call this only after isWhole has accepted the same value; dereferencing the empty optional would
// be undefined.
qint64 wholeOf(const nlohmann::json& value)
{
    return *JsonNumber::wholeNumber(value);
}

} // namespace

std::optional<QString> FormatProfile::resolutionClassFor(qint64 height)
{
    if (height < 1)
        return std::nullopt;
    // The limits must stay ascending, as each test relies on the ones before it. 720 fails here
    // and passes < 1440, giving HD; 2160 gives UHD; 2400 gives 6K+.
    if (height < 720)
        return QStringLiteral("SD");
    if (height < 1440)
        return QStringLiteral("HD");
    if (height < 2400)
        return QStringLiteral("UHD");
    return QStringLiteral("6K+");
}

Result<nlohmann::json> FormatProfile::toJson() const
{
    // nlohmann writes NaN or infinity as null, which fromJson takes as absent, so without this
    // check the rate would vanish unnoticed.
    if (fps && !std::isfinite(*fps))
        return fail(QStringLiteral("The data couldn’t be written because it isn’t in the correct format."));
    nlohmann::json object = nlohmann::json::object();
    if (bitDepth)
        object["bitDepth"] = *bitDepth;
    object["bytes"] = bytes;
    object["clipCount"] = clipCount;
    if (codec)
        object["codec"] = codec->toStdString();
    object["container"] = container.toStdString();
    if (fps)
        object["fps"] = *fps;
    if (resolutionClass)
        object["resolutionClass"] = resolutionClass->toStdString();
    if (scan)
        object["scan"] = scan->toStdString();
    return object;
}

Result<FormatProfile> FormatProfile::fromJson(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::unexpected(corrupted("format"));
    FormatProfile profile;
    auto container = object.find("container");
    if (container == object.end() || !container->is_string())
        return std::unexpected(corrupted("container"));
    profile.container = QString::fromStdString(container->get<std::string>());
    // The pairs point into profile, so an accepted value lands in its field directly. A braced
    // list needs one element type, which is why fps and bitDepth are read separately below.
    for (auto [key, field] : {std::pair{"clipCount", &profile.clipCount}, std::pair{"bytes", &profile.bytes}}) {
        auto it = object.find(key);
        if (it == object.end() || !isWhole(*it))
            return std::unexpected(corrupted(key));
        *field = wholeOf(*it);
    }
    for (auto [key, field] : {std::pair{"codec", &profile.codec}, std::pair{"resolutionClass", &profile.resolutionClass},
                              std::pair{"scan", &profile.scan}}) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null())
            continue;
        if (!it->is_string())
            return std::unexpected(corrupted(key));
        *field = QString::fromStdString(it->get<std::string>());
    }
    if (auto it = object.find("fps"); it != object.end() && !it->is_null()) {
        // Integers pass too: a stored 25 becomes 25.0.
        if (!it->is_number())
            return std::unexpected(corrupted("fps"));
        profile.fps = it->get<double>();
    }
    if (auto it = object.find("bitDepth"); it != object.end() && !it->is_null()) {
        if (!isWhole(*it))
            return std::unexpected(corrupted("bitDepth"));
        profile.bitDepth = wholeOf(*it);
    }
    return profile;
}

} // namespace tolvane
