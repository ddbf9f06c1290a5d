#pragma once
#include <QWidget>

#include <memory>

class QLineEdit;
class QToolButton;

namespace tolvane {
class RenamerModel;
class UserDefaults;
}

namespace tolvane::look {
class RecessedSurface;
}

namespace tolvane::ui::renamer {

// One text well: the field, its recents menu (chosen values, "Forget one…",
// "Clear Recents") and the warning help while its pill waits for it.
class JobWell : public QWidget {
    Q_OBJECT
public:
    JobWell(QString label, UserDefaults& defaults, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    QToolButton* recentsButton() const { return recents_; }
    QString label() const { return label_; }
    void setText(const QString& text);
    void setState(bool waiting, std::optional<bool> lit);
    // Reads the recents again (the menu shows them; none hides the chevron).
    void refreshRecents();

signals:
    void edited(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
    UserDefaults& defaults_;
    QLineEdit* edit_;
    QToolButton* recents_;
    look::RecessedSurface* surface_;
};

// The CLIENT and PROJECT wells side by side, written straight into the
// naming model.
class JobWells : public QWidget {
    Q_OBJECT
public:
    JobWells(RenamerModel& model, UserDefaults& defaults, bool inRenamer, QWidget* parent = nullptr);
    JobWell* client() const { return client_; }
    JobWell* project() const { return project_; }
    void refresh();
    void setLocked(bool locked);

private:
    RenamerModel& model_;
    bool inRenamer_;
    JobWell* client_;
    JobWell* project_;
};

} // namespace tolvane::ui::renamer
