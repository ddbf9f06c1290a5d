#pragma once
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QMimeData;

// What a dragged tray chip carries: one text ("SEP:_", "CUSTOM:word") as the
// JSON object {"text": "…"} under the pill's own MIME type. The type is
// declared to the desktop (resources/desktop/app.tolvane.Tolvane-pill.xml), so
// a pill dragged from another window or another running copy of the program
// lands the same way; nothing else (plain text, files) is taken.
namespace tolvane::app::renamer {

namespace PillPayload {

inline const QString mimeType = QStringLiteral("application/x-tolvane-pill");

// {"text": text}; the encoder cannot fail on a string.
QByteArray encode(const QString& text);
// The text of a payload; none when the bytes are not a JSON object whose
// "text" member is a string.
std::optional<QString> decode(const QByteArray& bytes);

// The drag item of a tray chip.
std::unique_ptr<QMimeData> makeMimeData(const QString& text);
// Whether a drag offers a pill at all (the row shows no gap otherwise).
bool offersPill(const QMimeData* data);
// The text of the first pill a drop carries; none when it carries none or it
// does not decode.
std::optional<QString> textOf(const QMimeData* data);

} // namespace PillPayload

} // namespace tolvane::app::renamer
