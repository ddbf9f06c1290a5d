#pragma once

#include <QString>
#include <QStringList>

// The cleaners every delivered file and folder name goes through. Besides the
// shaping each one does, none of them lets a name become a path: no "/" and
// no NUL survives, and a cleaned name is never "." or "..".
namespace tolvane::NameCleaning {

// A word that goes into a name: runs of white space become one "-", then only
// letters, numbers, "-" and "_" are kept. May come out empty.
QString nameSafeWord(const QString& text);

// A whole file name: drops / \ : * ? " < > | and NUL, then any leading "-",
// "." or white space. The end is left alone.
QString cleanFileName(const QString& text);

// The text cut to at most maxBytes of UTF-8 on whole characters (grapheme
// clusters: a surrogate pair or a letter with its accents is never split),
// then stripped of trailing "_", "-", ".", "·" and white space. A text that
// fits is returned untouched.
QString trimToUTF8Bytes(const QString& text, qint64 maxBytes);
// The size of text in UTF-8, as toUtf8() makes it.
qint64 utf8Size(QStringView text);

// ".mov" for "A001.mov"; empty when the name has no extension (a leading dot
// does not start one). Letter case kept.
QString dottedExtension(const QString& fileName);

// A free word that becomes (part of) a folder name: "/" and ":" become "-",
// "." a blank, white space and leading/trailing "-" or "." trimmed, at most
// 180 characters.
QString folderSafeText(const QString& text);
inline constexpr qsizetype folderTextLimit = 180;
// The longest folder name the file systems we write take, in UTF-8 bytes.
inline constexpr qsizetype folderByteLimit = 255;

// The words of a title joined with " · ", blanks trimmed and empty words
// dropped. Each word is made a safe component first, so a word "/" or ".."
// cannot turn the title into a path. The name fits a folder name
// (fittedFolderName).
QString joinWithDots(const QStringList& texts);
// Words joined with " · " into one folder name of at most folderByteLimit
// bytes of UTF-8: while it is longer, its longest word is cut at whole
// characters (a word cut to nothing drops out).
QString fittedFolderName(QStringList words);
inline constexpr auto titleJoint = u" · ";

// One path component from any text: NUL dropped, "/" turned into "-", and "."
// or ".." given as empty (the caller then falls back as it does for an empty
// value).
QString safeComponent(const QString& text);

// The user-perceived characters of a text, in order.
QStringList graphemes(const QString& text);

} // namespace tolvane::NameCleaning
