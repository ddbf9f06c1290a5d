#pragma once

#include "naming/FolderMapBuild.h"

#include <QDesktopServices>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tolvane {
class UserDefaults;
}
namespace tolvane::app {
class DeckState;
}
namespace tolvane::look {
class SpineButton;
}

namespace tolvane::ui {

// The folder map: a project's tree of empty folders, designed from the
// templates and made at a chosen location with its marker file. Locked while
// an offload runs; a build under way stops when one starts or the window goes.
class FolderMapWindow : public QWidget {
    Q_OBJECT
public:
    struct Names {
        QString client;
        QString project;
        QString namingDate;
    };
    // chooseFolder asks for a location (empty: dismissed).
    FolderMapWindow(UserDefaults& defaults, app::DeckState& deck, Names names, std::function<QString()> chooseFolder,
                    QWidget* parent = nullptr);
    ~FolderMapWindow() override;

    // ---- what the controls do ---------------------------------------------
    void setClient(const QString& client);
    void setProject(const QString& project);
    void pickPreset(int index);
    void setNested(bool nested);
    void setCount(const QString& key, qint64 count);
    void chooseLocation();
    void setDestination(const std::optional<QString>& path);
    void makeMap();
    void clear();

    // ---- state ---------------------------------------------------------------
    const FolderMapBuild::Choices& choices() const { return c_; }
    std::optional<QString> destination() const { return destination_; }
    QString note() const { return note_; }
    bool building() const { return building_; }
    std::vector<FolderMapBuild::PreviewLine> previewLines() const;
    // Runs the build's finish when the build thread hands it back; tests wait on it.
    void waitForBuild();

    static const QString locationKey;
    // Shows a new project folder in the file manager.
    std::function<void(const QString& folder)> reveal = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };

signals:
    void built();

private:
    void rebuildRows();
    void redraw();
    void refreshBuilt();
    void setNote(const QString& note);
    void finishBuild(int created, const QString& words, const QString& root, bool cancelled);
    void deckChanged();

    UserDefaults& d_;
    app::DeckState& deck_;
    std::function<QString()> choose_;
    FolderMapBuild::Choices c_;
    std::optional<QString> destination_;
    QString note_;
    bool building_ = false;
    std::shared_ptr<std::atomic_bool> cancel_;
    class QThread* worker_ = nullptr;
    QSet<QString> builtPaths_;

    QLineEdit* client_ = nullptr;
    QLineEdit* project_ = nullptr;
    QToolButton* template_ = nullptr;
    look::SpineButton* structure_ = nullptr;
    QPushButton* location_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QVBoxLayout* preview_ = nullptr;
    QLabel* noteLine_ = nullptr;
    QPushButton* makeKey_ = nullptr;
    class TransportKey* clearKey_ = nullptr;
    QWidget* lock_ = nullptr;
};

} // namespace tolvane::ui
