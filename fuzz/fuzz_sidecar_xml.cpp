// Camera sidecar XML read by the format probe (Sony M01.XML, Canon NewsML,
// Panasonic P2 clip XML): each scanner must capture what its pattern does.

#include "FuzzSupport.h"

#include "history/SidecarText.h"

#include <QRegularExpression>

using namespace tolvane;

namespace {

// An absent match gives nullopt, never an empty string: group 1 of each pattern used here needs at
// least one character.
std::optional<QString> firstCapture(const QString& text, const QRegularExpression& pattern)
{
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

void same(const std::optional<QString>& got, const std::optional<QString>& expected, const char* what,
          const QString& text)
{
    // The three-argument arg() fills all places in one pass, so a "%1" inside the fuzzed text is
    // printed as it stands.
    if (got != expected)
        fuzz::broken(what, QStringLiteral("got [%1] expected [%2] in:\n%3")
                               .arg(got.value_or(QStringLiteral("<none>")), expected.value_or(QStringLiteral("<none>")), text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The patterns backtrack: compare only where they finish quickly.
    if (size > 2048)
        return 0;
    const QString text = fuzz::textOf(data, size);
    // Static, so each pattern is built once and reused for later inputs in the process.
    static const QRegularExpression serial(QStringLiteral("serialNo=\"([^\"]+)\""));
    static const QRegularExpression news(QStringLiteral("<infoSource[^>]*isrol:origcont[^>]*>\\s*<name>([^<]+)</name>"));
    // Stops at the first character outside ASCII letters and digits: "Device_AB-12" gives "AB".
    static const QRegularExpression device(QStringLiteral("Device_([0-9A-Za-z]+)"));
    // The lazy group leaves trailing white space to the second \s*, so " X 1 " gives "X 1". An
    // element of two spaces still matches: the first \s* hands one back and the capture is a
    // single space.
    static const QRegularExpression model(QStringLiteral("<ModelName>\\s*([^<]+?)\\s*</ModelName>"));
    same(SidecarText::quotedAttribute(text, QLatin1StringView("serialNo")), firstCapture(text, serial),
         "serialNo differs from its pattern", text);
    same(SidecarText::newsMLSourceName(text), firstCapture(text, news), "the NewsML name differs from its pattern", text);
    same(SidecarText::deviceWord(text), firstCapture(text, device), "the device word differs from its pattern", text);
    same(SidecarText::elementText(text, QLatin1StringView("ModelName")), firstCapture(text, model),
         "the P2 model differs from its pattern", text);
    return 0;
}
