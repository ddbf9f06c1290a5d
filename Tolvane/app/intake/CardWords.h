#pragma once

#include "recognition/CardKind.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

// The card type the user chose for one card, bound to it by the card's id.
struct CardKindChoice {
    QUuid cardID;
    CardKind kind = CardKind::generic;
    bool operator==(const CardKindChoice&) const = default;
};

// The role word stamped on one card; shown only while the card still has the
// kind that was on show when the word was chosen. The word is never empty.
struct CardWordStamp {
    QUuid cardID;
    CardKind kind = CardKind::generic;
    QString word;
    bool operator==(const CardWordStamp&) const = default;
};

// The user's role words per card kind with how often each was chosen, seeded
// with built-in words, kept under "card.words.v1" as JSON data. A count of -1
// hides a built-in word; 0 is a hidden built-in word chosen again. Every call
// reads the store afresh and every change writes it whole. Deck thread only.
namespace CardWords {

using Store = std::map<QString, std::map<QString, qint64>>;

inline const QString settingsKey = QStringLiteral("card.words.v1");

// The built-in words of a kind, in their table order (none for "Card").
const QStringList& defaultWords(CardKind kind);

// A missing or malformed value reads as an empty store.
Store load(const UserDefaults& settings);
void save(UserDefaults& settings, const Store& store);

// Whitespace runs folded to one space, ends trimmed, capitals.
QString clean(const QString& text);

// Every word of the kind, most used first, hidden words last.
QStringList ranked(const UserDefaults& settings, CardKind kind);
// The ranked words without the hidden ones: what the role list offers.
QStringList visible(const UserDefaults& settings, CardKind kind);
// One more use of the cleaned word; nothing for a word of whitespace alone.
void recordUse(UserDefaults& settings, const QString& word, CardKind kind);
// Hides a built-in word, or forgets a word of the user's own.
void remove(UserDefaults& settings, const QString& word, CardKind kind);

} // namespace CardWords

} // namespace tolvane::app
