#pragma once
#include <QColor>
#include <QLabel>
#include <QString>

namespace tolvane::look {

// A label in a shipped face, colour and tracking; wraps when asked.
QLabel* makeText(const QString& text, const QString& face, double size, const QColor& color, double tracking = 0,
                 bool wrap = false, QWidget* parent = nullptr);
// A thin rule in the hairline colour.
QWidget* makeHairline(QWidget* parent = nullptr);

} // namespace tolvane::look
