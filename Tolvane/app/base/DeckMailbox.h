#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace tolvane::app {

// Lines for the deck that may arrive before the deck exists (the card-history
// check at launch runs beside the window's construction). They are kept, in
// order, and handed over when the deck attaches; later lines go straight to it.
class DeckMailbox {
public:
    static DeckMailbox& shared();
    using Reader = std::function<void(const QString& line)>;
    void post(const QString& line);
    void attach(Reader reader);
    void detach();
    QStringList pending() const { return pending_; }

private:
    Reader reader_;
    QStringList pending_;
};

} // namespace tolvane::app
