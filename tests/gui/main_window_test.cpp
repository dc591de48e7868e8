// The main window as built (every control's kind, text, tooltip, size, value and state, and
// the layouts, against golden/main_window.txt), the mode handlers and the status line.
#include "gui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QStyle>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "../support/golden_file.h"
#include "app/switcher.h"
#include "gui/countdown_widget.h"
#include "gui/log_panel.h"
#include "gui/preset_tab_bar.h"

namespace morvane {
namespace {

// Reports only the constraints that differ from the defaults. A minimum equal to the maximum is a
// fixed size ("w100"); otherwise a nonzero minimum appears as "minw…". A widget with neither gives
// an empty string, which dump_widget leaves out. The ring, fixed at 100×100, gives "w100 h100".
QString size_text(const QWidget* w) {
    QStringList parts;
    if (w->minimumWidth() == w->maximumWidth()) {
        parts << QStringLiteral("w%1").arg(w->minimumWidth());
    } else if (w->minimumWidth() > 0) {
        parts << QStringLiteral("minw%1").arg(w->minimumWidth());
    }
    if (w->minimumHeight() == w->maximumHeight()) {
        parts << QStringLiteral("h%1").arg(w->minimumHeight());
    } else if (w->minimumHeight() > 0) {
        parts << QStringLiteral("minh%1").arg(w->minimumHeight());
    }
    return parts.join(' ');
}

// What the user sees of a control, in one line.
QString value_text(const QWidget* w) {
    // Each kind is tried in turn, and the first cast that succeeds decides the text. A widget of
    // none of these kinds gives an empty string, so its line shows only its name, class and flags.
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
        // For example, items A and B with B current give "[A|B] = 'B'". Editable combos also show
        // their line edit's placeholder.
        QString text = QStringLiteral("[%1] = '%2'").arg(items.join('|'), combo->currentText());
        if (combo->isEditable()) {
            text += QStringLiteral(" editable, placeholder '%1'").arg(combo->lineEdit()->placeholderText());
        }
        return text;
    }
    if (auto* spin = qobject_cast<const QSpinBox*>(w)) {
        return QStringLiteral("%1 in %2..%3 suffix '%4'")
            .arg(spin->value())
            .arg(spin->minimum())
            .arg(spin->maximum())
            .arg(spin->suffix());
    }
    if (auto* spin = qobject_cast<const QDoubleSpinBox*>(w)) {
        // text() is the spin box as displayed, so the value keeps its decimals. The bounds and the
        // step go through QString::number, which drops trailing zeros, so 10.0 prints as 10.
        return QStringLiteral("%1 in %2..%3 step %4 suffix '%5'")
            .arg(spin->text(), QString::number(spin->minimum()), QString::number(spin->maximum()),
                 QString::number(spin->singleStep()), spin->suffix());
    }
    if (auto* dial = qobject_cast<const QDial*>(w)) {
        // The two flags print as words only when set, so "0 in 0..100" means a dial with neither
        // notches nor wrapping.
        return QStringLiteral("%1 in %2..%3%4%5")
            .arg(dial->value())
            .arg(dial->minimum())
            .arg(dial->maximum())
            .arg(dial->notchesVisible() ? " notches" : "")
            .arg(dial->wrapping() ? " wrapping" : "");
    }
    if (auto* tabs = qobject_cast<const QTabBar*>(w)) {
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i) {
            texts << tabs->tabText(i);
        }
        // Prints the tab texts, then the current index; two expanding tabs with the first current
        // give "[A|B] = 0 expanding".
        return QStringLiteral("[%1] = %2%3")
            .arg(texts.join('|'))
            .arg(tabs->currentIndex())
            .arg(tabs->expanding() ? " expanding" : "");
    }
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        return QStringLiteral("'%1'").arg(label->text());
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
        return QStringLiteral("'%1'").arg(edit->text());
    }
    if (auto* button = qobject_cast<const QPushButton*>(w)) {
        return QStringLiteral("'%1'").arg(button->text());
    }
    if (auto* box = qobject_cast<const QCheckBox*>(w)) {
        return QStringLiteral("'%1' %2").arg(box->text(), box->isChecked() ? "checked" : "unchecked");
    }
    if (auto* group = qobject_cast<const QGroupBox*>(w)) {
        return QStringLiteral("'%1'").arg(group->title());
    }
    // The ring reports only whether it is active; its drawing is covered by countdown_widget_test.
    if (auto* ring = qobject_cast<const CountdownWidget*>(w)) {
        return ring->active() ? QStringLiteral("active") : QStringLiteral("inactive");
    }
    return {};
}

// Centre alignment is named; anything else prints as hex, so AlignRight | AlignVCenter (0x2 |
// 0x80) prints as "align 0x82".
QString alignment_text(Qt::Alignment alignment) {
    return alignment == Qt::AlignCenter ? QStringLiteral("centered")
                                        : QStringLiteral("align 0x%1").arg(int(alignment), 0, 16);
}

// Each test gets a fresh Application. app must be declared before w: members are initialised in
// declaration order, and w binds to the window that app owns.
class MainWindowTest : public testing::Test {
protected:
    Application app;
    MainWindow& w = *app.window;

    // The map is rebuilt on every call from the window's current pointers. Layouts are keys too,
    // so dump_layout can name checkbox_layout, and any control not listed appears by class name
    // only.
    std::map<const QObject*, QString> names() const {
        return {
            {w.ip_entry, "ip_entry"},
            {w.scan_button, "scan_button"},
            {w.connect_button, "connect_button"},
            {w.status_label, "status_label"},
            {w.preset_tab_bar, "preset_tab_bar"},
            {w.timer_entry, "timer_entry"},
            {w.organic_dial, "organic_dial"},
            {w.timer_mode_combo, "timer_mode_combo"},
            {w.burst_settings_widget, "burst_settings_widget"},
            {w.burst_count_spin, "burst_count_spin"},
            {w.burst_interval_edit, "burst_interval_edit"},
            {w.switch_mode_combo, "switch_mode_combo"},
            {w.transition_type_combo, "transition_type_combo"},
            {w.transition_rate_spin, "transition_rate_spin"},
            {w.checkbox_group, "checkbox_group"},
            {w.checkbox_layout, "checkbox_layout"},
            {w.countdown_widget, "countdown_widget"},
            {w.log_panel, "log_panel"},
            {w.follow_speaker_check, "follow_speaker_check"},
            {w.speaker_threshold_spin, "speaker_threshold_spin"},
            {w.speaker_attack_spin, "speaker_attack_spin"},
            {w.wide_shot_combo, "wide_shot_combo"},
        };
    }

    // One widget: its name (when the window names it), kind, what the user sees of it, fixed
    // sizes, state and style, then its tooltip line by line; a widget with a layout of its own
    // is followed by that layout.
    void dump_widget(QWidget* widget, const QString& indent, QStringList& out) const {
        const auto known = names();
        const auto found = known.find(widget);
        QStringList parts;
        if (found != known.end()) {
            parts << found->second;
        }
        parts << widget->metaObject()->className();
        for (const QString& part : {value_text(widget), size_text(widget)}) {
            if (!part.isEmpty()) {
                parts << part;
            }
        }
        // isHidden reports only widgets hidden explicitly, so the dump does not depend on whether
        // the window itself has been shown.
        if (!widget->isEnabled()) {
            parts << QStringLiteral("disabled");
        }
        if (widget->isHidden()) {
            parts << QStringLiteral("hidden");
        }
        // Left alignment with vertical centring is QLabel's default and is omitted, so only other
        // alignments are printed.
        if (auto* label = qobject_cast<const QLabel*>(widget);
            label != nullptr && label->alignment() != (Qt::AlignLeft | Qt::AlignVCenter)) {
            parts << alignment_text(label->alignment());
        }
        if (!widget->styleSheet().isEmpty()) {
            parts << QStringLiteral("style '%1'").arg(widget->styleSheet());
        }
        out << indent + parts.join(' ');
        if (!widget->toolTip().isEmpty()) {
            // A multi-line tooltip becomes one "tip:" line per line, so a golden diff points at
            // the line that changed.
            for (const QString& line : widget->toolTip().split('\n')) {
                out << indent + QStringLiteral("  tip: ") + line;
            }
        }
        if (widget->layout() != nullptr) {
            dump_layout(widget->layout(), indent + QStringLiteral("  "), out);
        }
    }

    // A layout: its kind, spacing and margins, then its items in order (grid items with their
    // cell), stretches and spacers as "~".
    void dump_layout(QLayout* layout, const QString& indent, QStringList& out) const {
        const auto known = names();
        const auto found = known.find(layout);
        const QMargins m = layout->contentsMargins();
        out << indent + QStringLiteral("%1%2 spacing %3 margins %4 %5 %6 %7")
                            .arg(found != known.end() ? found->second + ' ' : QString())
                            .arg(layout->metaObject()->className())
                            .arg(layout->spacing())
                            .arg(m.left())
                            .arg(m.top())
                            .arg(m.right())
                            .arg(m.bottom());
        // In a grid, index i names the same item for getItemPosition as for itemAt. The item's
        // cell line comes first, and the item is indented one step further beneath it.
        auto* grid = qobject_cast<QGridLayout*>(layout);
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            QString item_indent = indent + QStringLiteral("  ");
            if (grid != nullptr) {
                int row = -1, col = -1, row_span = 0, col_span = 0;
                grid->getItemPosition(i, &row, &col, &row_span, &col_span);
                out << item_indent + QStringLiteral("cell %1,%2 span %3x%4")
                                         .arg(row)
                                         .arg(col)
                                         .arg(row_span)
                                         .arg(col_span);
                item_indent += QStringLiteral("  ");
            }
            // An item that is none of widget, layout or spacer prints nothing.
            if (QWidget* widget = item->widget()) {
                dump_widget(widget, item_indent, out);
            } else if (QLayout* inner = item->layout()) {
                dump_layout(inner, item_indent, out);
            } else if (item->spacerItem() != nullptr) {
                out << item_indent + QStringLiteral("~");
            }
        }
    }

    // The header lines are part of the compared text, so the golden file carries its own
    // regeneration instructions. The window line prints maxh "none" when the maximum height is
    // still QWIDGETSIZE_MAX.
    QString window_dump() const {
        QStringList out{
            QStringLiteral(
                "# The main window as built: every control in its layout, top to bottom, with its"),
            QStringLiteral("# text or value, fixed sizes, state, style and tooltip."),
            QStringLiteral(
                "# Regenerate: MORVANE_UPDATE_GOLDEN=1 ctest --test-dir build -R main_window_test"),
            QStringLiteral("window '%1' %2 maxh %3")
                .arg(w.windowTitle(), size_text(&w))
                .arg(w.maximumHeight() == QWIDGETSIZE_MAX ? QStringLiteral("none")
                                                          : QString::number(w.maximumHeight())),
        };
        // The walk starts from the central widget's layout, so the menu bar is not in this dump;
        // menu_test covers it.
        dump_layout(w.centralWidget()->layout(), QStringLiteral("  "), out);
        // The final newline makes the text end the way a saved text file does.
        return out.join('\n') + '\n';
    }
};

TEST_F(MainWindowTest, BuildsEveryControlWithItsInitialValues) {
    // The dump is compared with golden/main_window.txt under GUI_GOLDEN_DIR; the environment
    // variable named in the header rewrites that file instead.
    EXPECT_TRUE(test::matches_golden(std::filesystem::path(GUI_GOLDEN_DIR) / "main_window.txt",
                                     window_dump().toStdString()));
    // What a text form cannot show: which layout is the input area's, whose the console is.
    EXPECT_EQ(w.checkbox_group->layout(), w.checkbox_layout);
    EXPECT_EQ(w.log_panel->parentWidget(), w.centralWidget());
}

TEST_F(MainWindowTest, TimerModeShowsBurstSettingsAndRefitsLater) {
    // The window must be shown; until then isVisible is false for every child, and there is
    // nothing on screen to re-fit.
    w.show();
    for (const char* mode : {"Burst", "Simple"}) {
        SCOPED_TRACE(mode);
        // Each pass starts from an oversize 900×1000 window, so the shrink after processEvents can
        // be seen for both modes: first Burst, where the settings appear, then Simple, where they
        // go.
        w.resize(900, 1000);
        w.timer_mode_combo->setCurrentText(mode);
        EXPECT_EQ(w.burst_settings_widget->isVisible(), QString(mode) == "Burst");
        // processEvents runs the posted re-fit, after which both dimensions must drop below the
        // forced size.
        EXPECT_EQ(w.size(), QSize(900, 1000)) << "the re-fit waits for the layout";
        QCoreApplication::processEvents();
        EXPECT_LT(w.height(), 1000);
        EXPECT_LT(w.width(), 900);
    }
}

TEST_F(MainWindowTest, SwitchModeEnablesTransitionControls) {
    // Going Auto, Cut, Auto checks both directions, including that the controls come back on after
    // being turned off.
    for (const char* mode : {"Auto", "Cut", "Auto"}) {
        w.switch_mode_combo->setCurrentText(mode);
        const bool expected = QString(mode) == "Auto";
        EXPECT_EQ(w.transition_type_combo->isEnabled(), expected) << mode;
        EXPECT_EQ(w.transition_rate_spin->isEnabled(), expected) << mode;
    }
}

TEST_F(MainWindowTest, StatusLineTakesTextAndColour) {
    // set_status writes the colour into the label's style sheet as "color: <value>;", whether the
    // value is a colour name or a hex code.
    w.set_status("Connected successfully!", "green");
    EXPECT_EQ(w.status_label->text(), "Connected successfully!");
    EXPECT_EQ(w.status_label->styleSheet(), "color: green;");
    w.set_status("Disconnected.", "#ff6b6b");
    EXPECT_EQ(w.status_label->styleSheet(), "color: #ff6b6b;");
}

TEST(Theme, EveryColourGroupCarriesTheDarkPalette) {
    // The theme is application-wide: the Fusion style and one dark palette.
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(QApplication::style()->name(), "fusion");
    const std::pair<QPalette::ColorRole, QRgb> roles[] = {
        {QPalette::Window, 0x2b2b2b},
        {QPalette::WindowText, 0xf0f0f0},
        {QPalette::Base, 0x3c3f41},
        {QPalette::AlternateBase, 0x353535},
        {QPalette::ToolTipBase, 0x2b2b2b},
        {QPalette::ToolTipText, 0xf0f0f0},
        {QPalette::Text, 0xf0f0f0},
        {QPalette::Button, 0x4c5052},
        {QPalette::ButtonText, 0xf0f0f0},
        {QPalette::BrightText, 0xff0000},
        {QPalette::Link, 0x4c9ede},
        {QPalette::Highlight, 0x4c9ede},
        {QPalette::HighlightedText, 0x000000},
    };
    // All three colour groups are checked, so inactive and disabled widgets keep the dark colours
    // too. The alpha byte is masked off because the table lists RGB only. Highlight 0x4c9ede is
    // the arc colour that countdown_widget_test expects.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto& [role, rgb] : roles) {
            EXPECT_EQ(palette.color(group, role).rgb() & 0xffffff, rgb) << group << " " << role;
        }
    }
}

}  // namespace
}  // namespace morvane
