#include "gui/theme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyleFactory>

#include <array>
#include <utility>

namespace morvane {

void apply_dark_theme(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Roles not listed keep Qt's own values; the listed ones look the same whether the
    // window is active, inactive or the control is disabled.
    const std::array<std::pair<QPalette::ColorRole, QColor>, 13> roles{{
        {QPalette::Window, QColor(43, 43, 43)},
        {QPalette::WindowText, QColor(240, 240, 240)},
        {QPalette::Base, QColor(60, 63, 65)},
        {QPalette::AlternateBase, QColor(53, 53, 53)},
        {QPalette::ToolTipBase, QColor(43, 43, 43)},
        {QPalette::ToolTipText, QColor(240, 240, 240)},
        {QPalette::Text, QColor(240, 240, 240)},
        {QPalette::Button, QColor(76, 80, 82)},
        {QPalette::ButtonText, QColor(240, 240, 240)},
        {QPalette::BrightText, QColor(Qt::red)},
        {QPalette::Link, QColor(76, 158, 222)},
        {QPalette::Highlight, QColor(76, 158, 222)},
        {QPalette::HighlightedText, QColor(Qt::black)},
    }};
    QPalette palette;
    for (const auto& [role, colour] : roles) {
        palette.setColor(QPalette::All, role, colour);
    }
    app.setPalette(palette);
}

}  // namespace morvane
