#pragma once

#include "recognition/CardKind.h"

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tolvane {
class UserDefaults;
}

namespace tolvane::ui {

// One flat row of a picker: an optional pictogram, a label and the check
// mark of the current choice; the whole row takes the click.
class PickerRow : public QAbstractButton {
public:
    enum class Glyph { none, video, mic, waveform, plane, camera, unknown };
    PickerRow(const QString& label, Glyph glyph, const QColor& ink, bool checked, bool spacedLabel, QWidget* parent);
    bool isCurrent() const { return current_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    Glyph glyph_;
    QColor ink_;
    bool current_;
    bool hover_ = false;
};

// The card type list of the deck's TYPE key: the six kinds, the current one
// checked; a click hands the kind to pick. Never closes itself.
class CardTypePicker : public QWidget {
public:
    CardTypePicker(std::optional<CardKind> current, std::function<void(CardKind)> pick, QWidget* parent = nullptr);
    const std::vector<PickerRow*>& rows() const { return rows_; }

private:
    std::vector<PickerRow*> rows_;
};

// The role-word list of the deck's ROLE key for one kind: no word, the
// kind's words from the store, a Remove menu per word and a field for a new
// word. Picks go to pick; only a removal writes the store.
class CardLabelPicker : public QWidget {
public:
    CardLabelPicker(CardKind kind, QString current, UserDefaults& settings, std::function<void(const QString&)> pick,
                    QWidget* parent = nullptr);

    static constexpr int rowHeight = 34;
    static constexpr int listCap = 260;
    static QString header(CardKind kind);
    static QString removeTitle(const QString& word);
    static int listHeight(int words);

    const QStringList& words() const { return words_; }
    // The rows: the no-word row first, then one per word.
    const std::vector<PickerRow*>& rows() const { return rows_; }
    QScrollArea* list() const { return list_; }
    QLineEdit* field() const { return field_; }
    // What the Remove item of a word's menu does.
    void removeWord(const QString& word);
    void refill();

protected:
    void showEvent(QShowEvent*) override;

private:
    void rebuild();

    CardKind kind_;
    QString current_;
    UserDefaults& settings_;
    std::function<void(const QString&)> pick_;
    QStringList words_;
    std::vector<PickerRow*> rows_;
    QScrollArea* list_ = nullptr;
    QWidget* listBody_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLineEdit* field_ = nullptr;
};

} // namespace tolvane::ui
