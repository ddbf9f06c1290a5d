/*
 * Passes each line to the attached reader, or queues it while there is none.
 */
#include "app/base/DeckMailbox.h"

namespace tolvane::app {

DeckMailbox& DeckMailbox::shared() {
    static DeckMailbox box;
    return box;
}

void DeckMailbox::post(const QString& line) {
    if (reader_)
        reader_(line);
    else
        pending_.append(line);
}

void DeckMailbox::attach(Reader reader) {
    reader_ = std::move(reader);
    // The queue is emptied before the reader runs, so nothing changes the list being walked.
    const QStringList backlog = std::exchange(pending_, {});
    for (const QString& line : backlog)
        reader_(line);
}

void DeckMailbox::detach() { reader_ = nullptr; }

} // namespace tolvane::app
