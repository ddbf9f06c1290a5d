#pragma once

#include <QString>
#include <QUuid>

namespace tolvane {

// The 36-character upper-case form every record and paper uses.
QString uuidText(const QUuid& id);
// The same 36 characters written at `into`, for a key made of several.
inline constexpr qsizetype uuidTextSize = 36;
void writeUuidText(QChar* into, const QUuid& id);
QString newUuidText();

// A version 4 (random) UUID, as QUuid::createUuid gives, from a generator
// each thread seeds once from the system's entropy: the system generator
// costs microseconds a call on some machines, and a plan asks for one id
// per file of the card. These ids need to be unique, not secret: nothing
// that must not be guessed is made with it.
QUuid newUuid();

// True for the 36-character form of a UUID (8-4-4-4-12 hexadecimal digits,
// either case) and nothing else: identifiers read from files, papers or sync
// records must pass it before they become part of a file name.
bool isUuidText(const QString& text);

} // namespace tolvane
