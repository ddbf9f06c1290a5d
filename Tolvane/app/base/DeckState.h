#pragma once
#include "app/base/AppCommand.h"
#include <QObject>
#include <QString>

namespace tolvane::app {

// The few deck facts the menus need. The deck writes them; a write that does
// not change a value tells nobody, so menus re-evaluate only on real change.
class DeckState : public QObject {
    Q_OBJECT
public:
    static DeckState& shared();
    DeckState() = default;

    bool hasCard() const { return hasCard_; }
    QString cardVolume() const { return cardVolume_; } // empty: none
    bool running() const { return running_; }
    bool stopLive() const { return stopLive_; }
    bool hasReport() const { return hasReport_; }

    void setHasCard(bool value);
    void setCardVolume(const QString& value);
    void setRunning(bool value);
    void setStopLive(bool value);
    void setHasReport(bool value);

    bool isEnabled(AppCommand command) const;

signals:
    void changed();

private:
    bool hasCard_ = false;
    QString cardVolume_;
    bool running_ = false;
    bool stopLive_ = false;
    bool hasReport_ = false;
};

} // namespace tolvane::app
