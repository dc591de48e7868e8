/*
 * Builds the main window's controls top to bottom in one column: the switcher address with Scan
 * and Connect, the status line, the preset tabs, the timer, the organic dial, the timer and switch
 * modes, the input rows group, and the countdown ring with the speaker rows under it, then a
 * hidden console. Each control holds its own value for Application to read; the window only wires
 * signals to Application's slots and shows, hides or enables related controls. Show, hide and
 * window-state changes ask Application to re-evaluate whether meter levels are wanted. Closing
 * calls Application::on_close and then accepts the close.
 */
#include "gui/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDial>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/switcher.h"
#include "gui/countdown_widget.h"
#include "gui/input_rows.h"
#include "gui/log_panel.h"
#include "gui/preset_tab_bar.h"

namespace morvane {

// The order matters: _build_ui creates countdown_widget, and _build_menu connects the Show Timer
// entry to it, so the menu must be built second.
MainWindow::MainWindow(Application& app_controller) : QMainWindow(), app(app_controller) {
    setWindowTitle(QStringLiteral("Morvane"));
    setMinimumWidth(380);
    _set_icon();
    _build_ui();
    _build_menu();
}

void MainWindow::set_status(const QString& text, const QString& color) {
    status_label->setText(text);
    // The whole style sheet is replaced on each call, so only the colour from the latest call
    // applies.
    status_label->setStyleSheet(QStringLiteral("color: %1;").arg(color));
}

void MainWindow::_set_icon() {
    // The build and the installer put graphics/ beside the executable.
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("graphics/icon.png"));
    // Without the file the window keeps the platform's default icon, and nothing is reported.
    if (QFileInfo::exists(path)) {
        setWindowIcon(QIcon(path));
    }
}

void MainWindow::_build_ui() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setSpacing(8);
    column->setContentsMargins(16, 16, 16, 16);

    column->addWidget(new QLabel(QStringLiteral("ATEM IP Address:"), central));

    auto* ip_row = new QHBoxLayout();
    // Editable so that an address can be typed by hand as well as picked from the list that a scan
    // fills.
    ip_entry = new QComboBox(central);
    ip_entry->setEditable(true);
    ip_entry->lineEdit()->setPlaceholderText(QStringLiteral("e.g. 192.168.1.100"));
    ip_entry->setToolTip(QStringLiteral("IP address of your ATEM switcher on the local network"));
    // A stretch factor of 1 gives the address field all spare width, while the Scan button keeps
    // its fixed 60 pixels.
    ip_row->addWidget(ip_entry, 1);
    scan_button = new QPushButton(QStringLiteral("Scan"), central);
    scan_button->setFixedWidth(60);
    scan_button->setToolTip(
        QStringLiteral("Scan the local network for ATEM switchers and populate the IP dropdown"));
    ip_row->addWidget(scan_button);
    column->addLayout(ip_row);

    connect_button = new QPushButton(QStringLiteral("Connect"), central);
    connect_button->setMinimumHeight(32);
    connect_button->setToolTip(QStringLiteral("Connect to or disconnect from the ATEM switcher"));
    column->addWidget(connect_button);

    status_label = new QLabel(central);
    status_label->setAlignment(Qt::AlignCenter);
    column->addWidget(status_label);

    preset_tab_bar = new PresetTabBar(central);
    // Four tabs with indices 0 to 3. The index is what currentChanged passes to on_preset_changed
    // once it is connected at the end.
    for (int n = 1; n <= 4; ++n) {
        preset_tab_bar->addTab(QStringLiteral("Preset %1").arg(n));
    }
    preset_tab_bar->setExpanding(true);
    // Set before currentChanged is connected, so building switches no preset.
    preset_tab_bar->setCurrentIndex(0);
    preset_tab_bar->setToolTip(
        QStringLiteral("Four independent presets sharing the same connection.\n"
                       "Each tab saves its own timer, inputs, priorities, and switch mode.\n"
                       "Double-click a tab to rename it."));
    column->addWidget(preset_tab_bar);

    column->addWidget(new QLabel(QStringLiteral("Timer Interval (seconds):"), central));
    // Starts from app.timer_interval as it is when the window is built. Later edits reach
    // Application through editingFinished.
    timer_entry = new QLineEdit(QString::number(app.timer_interval), central);
    timer_entry->setToolTip(
        QStringLiteral("Global dwell time in seconds between automatic cuts.\n"
                       "Individual inputs can override this with their own Dwell setting."));
    column->addWidget(timer_entry);

    auto* organic_row = new QHBoxLayout();
    auto* organic_label = new QLabel(QStringLiteral("Organic:"), central);
    organic_label->setToolTip(
        QStringLiteral("Adds natural timing variance to each countdown.\n"
                       "0 = exact timer, no variance\n"
                       "2 = ±10% (e.g. 9–11s on a 10s timer)\n"
                       "10 = ±50% (e.g. 5–15s on a 10s timer)\n"
                       "Per-input Min/Max clamps are applied after variance."));
    organic_row->addWidget(organic_label);
    organic_dial = new QDial(central);
    organic_dial->setRange(0, 10);
    organic_dial->setValue(0);
    organic_dial->setNotchesVisible(true);
    // Without wrapping, turning past 10 stops at 10 instead of jumping back to 0.
    organic_dial->setWrapping(false);
    organic_dial->setFixedSize(56, 56);
    organic_dial->setToolTip(
        QStringLiteral("Organic variance dial (0–10).\n"
                       "Each step adds ±5% variance to the dwell time.\n"
                       "Dial at 0 = no variance. Dial at 10 = ±50%."));
    organic_row->addWidget(organic_dial);
    organic_row->addStretch();
    column->addLayout(organic_row);

    auto* mode_row = new QHBoxLayout();
    auto* mode_label = new QLabel(QStringLiteral("Mode:"), central);
    mode_label->setToolTip(
        QStringLiteral("Simple: standard countdown timer.\n"
                       "Burst: long dwell followed by a rapid burst of cuts, then back to long dwell.\n"
                       "Mimics a more human cutting pattern."));
    mode_row->addWidget(mode_label);
    timer_mode_combo = new QComboBox(central);
    // _on_timer_mode_changed compares these texts literally, so renaming "Burst" here needs the
    // same change there.
    timer_mode_combo->addItems({QStringLiteral("Simple"), QStringLiteral("Burst")});
    timer_mode_combo->setFixedWidth(80);
    timer_mode_combo->setToolTip(
        QStringLiteral("Simple: one timer interval, repeat.\n"
                       "Burst: main timer → rapid burst of N shots → main timer → ..."));
    mode_row->addWidget(timer_mode_combo);

    burst_settings_widget = new QWidget(central);
    auto* burst_row = new QHBoxLayout(burst_settings_widget);
    burst_row->setContentsMargins(10, 0, 0, 0);
    burst_row->setSpacing(4);
    burst_count_spin = new QSpinBox(burst_settings_widget);
    burst_count_spin->setSuffix(QStringLiteral(" shots"));
    // Bursts run from 2 to 20 cuts and start at 3.
    burst_count_spin->setRange(2, 20);
    burst_count_spin->setValue(3);
    burst_count_spin->setFixedWidth(90);
    burst_count_spin->setToolTip(
        QStringLiteral("Number of rapid cuts in each burst.\n"
                       "After the main timer expires, this many cuts fire at the burst interval."));
    burst_row->addWidget(burst_count_spin);
    burst_row->addWidget(new QLabel(QStringLiteral("at"), burst_settings_widget));
    burst_interval_edit = new QLineEdit(QStringLiteral("3"), burst_settings_widget);
    burst_interval_edit->setFixedWidth(36);
    burst_interval_edit->setToolTip(
        QStringLiteral("Seconds between cuts during a burst.\n"
                       "Organic variance and per-input Min/Max clamps still apply."));
    burst_row->addWidget(burst_interval_edit);
    burst_row->addWidget(new QLabel(QStringLiteral("s each"), burst_settings_widget));
    // Hidden to match the initial Simple choice, because no mode-change handler runs while the
    // window is built.
    burst_settings_widget->hide();
    mode_row->addWidget(burst_settings_widget);
    mode_row->addStretch();
    column->addLayout(mode_row);

    auto* switch_row = new QHBoxLayout();
    switch_mode_combo = new QComboBox(central);
    // _on_switch_mode_changed compares the text with "Auto" literally.
    switch_mode_combo->addItems({QStringLiteral("Cut"), QStringLiteral("Auto")});
    switch_mode_combo->setFixedWidth(60);
    switch_mode_combo->setToolTip(
        QStringLiteral("Cut: switch immediately with a hard cut.\n"
                       "Auto: execute an ATEM auto-take using the selected transition type and rate."));
    switch_row->addWidget(switch_mode_combo);
    transition_type_combo = new QComboBox(central);
    transition_type_combo->addItems({QStringLiteral("Mix"), QStringLiteral("Dip"), QStringLiteral("Wipe")});
    transition_type_combo->setFixedWidth(68);
    // Disabled to match the initial Cut choice. Only a switch to Auto enables it and the rate spin
    // box.
    transition_type_combo->setEnabled(false);
    transition_type_combo->setToolTip(
        QStringLiteral("Transition style used for Auto mode.\n"
                       "Auto-loaded from the switcher on connect."));
    switch_row->addWidget(transition_type_combo);
    switch_row->addWidget(new QLabel(QStringLiteral("Rate:"), central));
    transition_rate_spin = new QSpinBox(central);
    transition_rate_spin->setSuffix(QStringLiteral(" fr"));
    transition_rate_spin->setRange(1, 250);
    // 25 frames to start, within the 1 to 250 range.
    transition_rate_spin->setValue(25);
    transition_rate_spin->setFixedWidth(68);
    transition_rate_spin->setEnabled(false);
    transition_rate_spin->setToolTip(
        QStringLiteral("Transition duration in frames (e.g. 25 = ~1 second at 25fps).\n"
                       "Auto-loaded from the switcher on connect."));
    switch_row->addWidget(transition_rate_spin);
    switch_row->addStretch();
    column->addLayout(switch_row);

    checkbox_group = new QGroupBox(QStringLiteral("Program Inputs"), central);
    checkbox_layout = new QGridLayout(checkbox_group);
    checkbox_layout->setSpacing(4);
    auto* placeholder = new QLabel(QStringLiteral("Connect to populate inputs"), checkbox_group);
    placeholder->setStyleSheet(QStringLiteral("color: #888888; font-style: italic;"));
    // A placeholder spanning two columns. It stays until populate_inputs empties the grid and
    // builds the rows.
    checkbox_layout->addWidget(placeholder, 0, 0, 1, 2);
    column->addWidget(checkbox_group);

    auto* ring_row = new QHBoxLayout();
    ring_row->addStretch();
    countdown_widget = new CountdownWidget(central);
    ring_row->addWidget(countdown_widget);
    ring_row->addStretch();
    column->addLayout(ring_row);
    column->addLayout(_build_speaker_rows(central));

    // F8 rather than Ctrl+Space: no field of the window uses it, and input methods do not take it.
    hold_shortcut = new QShortcut(QKeySequence(Qt::Key_F8), this);
    // WindowShortcut context: F8 works while any widget of this window has focus, but not while
    // another top-level window is active.
    hold_shortcut->setContext(Qt::WindowShortcut);
    countdown_widget->setToolTip(
        QStringLiteral("Click to hold the automatic cuts; click again to resume (key: %1)")
            .arg(hold_shortcut->key().toString(QKeySequence::NativeText)));

    // Dereferences app.logger, so Application must have created its logger before it builds the
    // window.
    log_panel = new LogPanel(central, *app.logger);
    // Hidden at start. The panel's timer still drains the logger while it is hidden.
    log_panel->hide();
    column->addWidget(log_panel);

    // Connected last, after every initial value is in place, so building runs no handler.
    connect(timer_mode_combo, &QComboBox::currentTextChanged, this, &MainWindow::_on_timer_mode_changed);
    connect(switch_mode_combo, &QComboBox::currentTextChanged, this, &MainWindow::_on_switch_mode_changed);
    connect(scan_button, &QPushButton::clicked, &app, &Application::start_scan);
    connect(countdown_widget, &CountdownWidget::clicked, &app,
            [this] { app.toggle_hold(HoldSource::Window); });
    connect(hold_shortcut, &QShortcut::activated, &app, [this] { app.toggle_hold(HoldSource::Key); });
    connect(connect_button, &QPushButton::clicked, &app, &Application::toggle_connection);
    // editingFinished fires on Enter or when the field loses focus, not on each keystroke, so a
    // half-typed number is not applied.
    connect(timer_entry, &QLineEdit::editingFinished, &app, &Application::on_timer_interval_changed);
    connect(preset_tab_bar, &QTabBar::currentChanged, &app, &Application::on_preset_changed);
    // Renaming a tab saves the whole configuration at once.
    preset_tab_bar->set_rename_callback([this] { app.save_configuration(); });
}

void MainWindow::populate_inputs(const std::vector<std::pair<int, QString>>& inputs) {
    // The window itself is passed so that expanding or collapsing a row can re-fit it.
    build_input_rows(app, *checkbox_layout, *this, inputs);
}

void MainWindow::_on_timer_mode_changed(const QString& mode) {
    burst_settings_widget->setVisible(mode == QLatin1String("Burst"));
    // The re-fit waits for the layout to take in the visibility change, so the window can shrink
    // when the burst settings hide.
    post_adjust_size(*this);
}

void MainWindow::_on_switch_mode_changed(const QString& mode) {
    const bool auto_mode = mode == QLatin1String("Auto");
    transition_type_combo->setEnabled(auto_mode);
    transition_rate_spin->setEnabled(auto_mode);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only window-state changes such as minimising or restoring affect the meters; other change
    // events go to the base class alone.
    if (event->type() == QEvent::WindowStateChange) app._update_levels_wanted();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Showing, hiding and state changes all lead to the same re-evaluation in Application.
    app._update_levels_wanted();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    app._update_levels_wanted();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close is always accepted after on_close returns; nothing here can cancel it.
    app.on_close();
    event->accept();
}

}  // namespace morvane
