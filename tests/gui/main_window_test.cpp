// The main window as built: every control's kind, text, tooltip, size, value and state, the
// column's layout, the mode handlers and the status line.
#include "gui/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDial>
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

#include <map>

#include "app/switcher.h"
#include "gui/countdown_widget.h"
#include "gui/log_panel.h"
#include "gui/preset_tab_bar.h"

namespace morvane {
namespace {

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
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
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
    if (auto* dial = qobject_cast<const QDial*>(w)) {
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
    if (auto* group = qobject_cast<const QGroupBox*>(w)) {
        return QStringLiteral("'%1'").arg(group->title());
    }
    if (auto* ring = qobject_cast<const CountdownWidget*>(w)) {
        return ring->active() ? QStringLiteral("active") : QStringLiteral("inactive");
    }
    return {};
}

QLabel* label_with_text(const QWidget& root, const QString& text) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

class MainWindowTest : public testing::Test {
protected:
    Application app;
    MainWindow& w = *app.window;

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
            {w.countdown_widget, "countdown_widget"},
            {w.log_panel, "log_panel"},
        };
    }

    // A layout as text: widgets by attribute name (labels by their text), rows in brackets,
    // stretches as "~".
    QString layout_text(QLayout* layout) const {
        const auto known = names();
        QStringList parts;
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* widget = item->widget()) {
                const auto found = known.find(widget);
                if (found != known.end()) {
                    parts << found->second;
                } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                    parts << label->text();
                } else {
                    parts << widget->metaObject()->className();
                }
            } else if (QLayout* inner = item->layout()) {
                parts << QStringLiteral("[%1]").arg(layout_text(inner));
            } else if (item->spacerItem() != nullptr) {
                parts << QStringLiteral("~");
            }
        }
        return parts.join(QStringLiteral(", "));
    }
};

TEST_F(MainWindowTest, BuildsEveryControlWithItsInitialValues) {
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Morvane"));
    EXPECT_EQ(w.minimumWidth(), 380);
    EXPECT_EQ(w.maximumHeight(), QWIDGETSIZE_MAX);

    struct Row {
        QWidget* widget;
        const char* kind;
        QString value;
        QString tooltip;
        QString size;
        bool enabled;
        bool hidden;
    };
    QLabel* organic_label = label_with_text(w, "Organic:");
    QLabel* mode_label = label_with_text(w, "Mode:");
    const Row rows[] = {
        {label_with_text(w, "ATEM IP Address:"), "QLabel", "'ATEM IP Address:'", "", "", true, false},
        {w.ip_entry, "QComboBox", "[] = '' editable, placeholder 'e.g. 192.168.1.100'",
         "IP address of your ATEM switcher on the local network", "", true, false},
        {w.scan_button, "QPushButton", "'Scan'",
         "Scan the local network for ATEM switchers and populate the IP dropdown", "w60", true, false},
        {w.connect_button, "QPushButton", "'Connect'", "Connect to or disconnect from the ATEM switcher",
         "minh32", true, false},
        {w.status_label, "QLabel", "''", "", "", true, false},
        {w.preset_tab_bar, "morvane::PresetTabBar", "[Preset 1|Preset 2|Preset 3|Preset 4] = 0 expanding",
         "Four independent presets sharing the same connection.\n"
         "Each tab saves its own timer, inputs, priorities, and switch mode.\n"
         "Double-click a tab to rename it.",
         "", true, false},
        {label_with_text(w, "Timer Interval (seconds):"), "QLabel", "'Timer Interval (seconds):'", "", "",
         true, false},
        {w.timer_entry, "QLineEdit", "'100'",
         "Global dwell time in seconds between automatic cuts.\n"
         "Individual inputs can override this with their own Dwell setting.",
         "", true, false},
        {organic_label, "QLabel", "'Organic:'",
         "Adds natural timing variance to each countdown.\n"
         "0 = exact timer, no variance\n"
         "2 = \u00b110% (e.g. 9\u201311s on a 10s timer)\n"
         "10 = \u00b150% (e.g. 5\u201315s on a 10s timer)\n"
         "Per-input Min/Max clamps are applied after variance.",
         "", true, false},
        {w.organic_dial, "QDial", "0 in 0..10 notches",
         "Organic variance dial (0\u201310).\n"
         "Each step adds \u00b15% variance to the dwell time.\n"
         "Dial at 0 = no variance. Dial at 10 = \u00b150%.",
         "w56 h56", true, false},
        {mode_label, "QLabel", "'Mode:'",
         "Simple: standard countdown timer.\n"
         "Burst: long dwell followed by a rapid burst of cuts, then back to long dwell.\n"
         "Mimics a more human cutting pattern.",
         "", true, false},
        {w.timer_mode_combo, "QComboBox", "[Simple|Burst] = 'Simple'",
         "Simple: one timer interval, repeat.\n"
         "Burst: main timer \u2192 rapid burst of N shots \u2192 main timer \u2192 ...",
         "w80", true, false},
        {w.burst_settings_widget, "QWidget", "", "", "", true, true},
        {w.burst_count_spin, "QSpinBox", "3 in 2..20 suffix ' shots'",
         "Number of rapid cuts in each burst.\n"
         "After the main timer expires, this many cuts fire at the burst interval.",
         "w90", true, false},
        {label_with_text(w, "at"), "QLabel", "'at'", "", "", true, false},
        {w.burst_interval_edit, "QLineEdit", "'3'",
         "Seconds between cuts during a burst.\n"
         "Organic variance and per-input Min/Max clamps still apply.",
         "w36", true, false},
        {label_with_text(w, "s each"), "QLabel", "'s each'", "", "", true, false},
        {w.switch_mode_combo, "QComboBox", "[Cut|Auto] = 'Cut'",
         "Cut: switch immediately with a hard cut.\n"
         "Auto: execute an ATEM auto-take using the selected transition type and rate.",
         "w60", true, false},
        {w.transition_type_combo, "QComboBox", "[Mix|Dip|Wipe] = 'Mix'",
         "Transition style used for Auto mode.\n"
         "Auto-loaded from the switcher on connect.",
         "w68", false, false},
        {label_with_text(w, "Rate:"), "QLabel", "'Rate:'", "", "", true, false},
        {w.transition_rate_spin, "QSpinBox", "25 in 1..250 suffix ' fr'",
         "Transition duration in frames (e.g. 25 = ~1 second at 25fps).\n"
         "Auto-loaded from the switcher on connect.",
         "w68", false, false},
        {w.checkbox_group, "QGroupBox", "'Program Inputs'", "", "", true, false},
        {label_with_text(w, "Connect to populate inputs"), "QLabel", "'Connect to populate inputs'", "", "",
         true, false},
        {w.countdown_widget, "morvane::CountdownWidget", "inactive",
         "Click to hold the automatic cuts; click again to resume (key: F8)", "w100 h100", true, false},
        {w.log_panel, "morvane::LogPanel", "", "", "", true, true},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.widget, nullptr) << row.kind << " " << row.value.toStdString();
        SCOPED_TRACE(std::string(row.kind) + " " + row.value.toStdString());
        EXPECT_STREQ(row.widget->metaObject()->className(), row.kind);
        EXPECT_TRUE(w.centralWidget()->isAncestorOf(row.widget));
        EXPECT_EQ(value_text(row.widget), row.value);
        EXPECT_EQ(row.widget->toolTip(), row.tooltip);
        EXPECT_EQ(size_text(row.widget), row.size);
        EXPECT_EQ(row.widget->isEnabled(), row.enabled);
        EXPECT_EQ(row.widget->isHidden(), row.hidden);
    }
    EXPECT_EQ(w.status_label->alignment(), Qt::AlignCenter);

    // The column, top to bottom, and the rows' members in order.
    auto* column = w.centralWidget()->layout();
    EXPECT_EQ(column->spacing(), 8);
    EXPECT_EQ(column->contentsMargins(), QMargins(16, 16, 16, 16));
    EXPECT_EQ(layout_text(column),
              "ATEM IP Address:, [ip_entry, scan_button], connect_button, status_label, preset_tab_bar, "
              "Timer Interval (seconds):, timer_entry, [Organic:, organic_dial, ~], "
              "[Mode:, timer_mode_combo, burst_settings_widget, ~], "
              "[switch_mode_combo, transition_type_combo, Rate:, transition_rate_spin, ~], checkbox_group, "
              "[~, countdown_widget, ~], log_panel");
    auto* burst = w.burst_settings_widget->layout();
    EXPECT_EQ(layout_text(burst), "burst_count_spin, at, burst_interval_edit, s each");
    EXPECT_EQ(burst->contentsMargins(), QMargins(10, 0, 0, 0));
    EXPECT_EQ(burst->spacing(), 4);

    // The input area holds only its placeholder until the switcher's inputs arrive.
    EXPECT_EQ(w.checkbox_group->layout(), w.checkbox_layout);
    EXPECT_EQ(w.checkbox_layout->spacing(), 4);
    ASSERT_EQ(w.checkbox_layout->count(), 1);
    int row = -1, col = -1, row_span = 0, col_span = 0;
    w.checkbox_layout->getItemPosition(0, &row, &col, &row_span, &col_span);
    EXPECT_EQ(std::vector<int>({row, col, row_span, col_span}), std::vector<int>({0, 0, 1, 2}));
    auto* placeholder = qobject_cast<QLabel*>(w.checkbox_layout->itemAt(0)->widget());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->styleSheet(), "color: #888888; font-style: italic;");
    EXPECT_EQ(w.log_panel->parentWidget(), w.centralWidget());
}

TEST_F(MainWindowTest, TimerModeShowsBurstSettingsAndRefitsLater) {
    w.show();
    for (const char* mode : {"Burst", "Simple"}) {
        SCOPED_TRACE(mode);
        w.resize(900, 1000);
        w.timer_mode_combo->setCurrentText(mode);
        EXPECT_EQ(w.burst_settings_widget->isVisible(), QString(mode) == "Burst");
        EXPECT_EQ(w.size(), QSize(900, 1000)) << "the re-fit waits for the layout";
        QCoreApplication::processEvents();
        EXPECT_LT(w.height(), 1000);
        EXPECT_LT(w.width(), 900);
    }
}

TEST_F(MainWindowTest, SwitchModeEnablesTransitionControls) {
    for (const char* mode : {"Auto", "Cut", "Auto"}) {
        w.switch_mode_combo->setCurrentText(mode);
        const bool expected = QString(mode) == "Auto";
        EXPECT_EQ(w.transition_type_combo->isEnabled(), expected) << mode;
        EXPECT_EQ(w.transition_rate_spin->isEnabled(), expected) << mode;
    }
}

TEST_F(MainWindowTest, StatusLineTakesTextAndColour) {
    w.set_status("Connected successfully!", "green");
    EXPECT_EQ(w.status_label->text(), "Connected successfully!");
    EXPECT_EQ(w.status_label->styleSheet(), "color: green;");
    w.set_status("Disconnected.", "#ff6b6b");
    EXPECT_EQ(w.status_label->styleSheet(), "color: #ff6b6b;");
}

TEST(Theme, EveryColourGroupCarriesTheDarkPalette) {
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
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto& [role, rgb] : roles) {
            EXPECT_EQ(palette.color(group, role).rgb() & 0xffffff, rgb) << group << " " << role;
        }
    }
}

}  // namespace
}  // namespace morvane
