// The menu bar: entries and states at build, and which entries report through triggered
// (user choice only) and which through toggled (every change of the check mark).
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

#include "app/switcher.h"
#include "gui/countdown_widget.h"
#include "gui/log_panel.h"
#include "gui/main_window.h"

namespace morvane {
namespace {

// Recurses into submenus as "Text {…}". Checkable entries get "[x] " or "[ ] ", and a shortcut
// shows only as "(shortcut)", so the check holds whatever key is assigned.
QString menu_text(const QMenu* menu) {
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            entries << "---";
        } else if (action->menu() != nullptr) {
            entries << QStringLiteral("%1 {%2}").arg(action->text(), menu_text(action->menu()));
        } else {
            QString mark = action->isCheckable() ? (action->isChecked() ? "[x] " : "[ ] ") : "";
            entries << mark + action->text() + (action->isEnabled() ? "" : " (disabled)") +
                           (action->shortcut().isEmpty() ? "" : " (shortcut)");
        }
    }
    return entries.join(", ");
}

// Runs the test with a scratch working directory, so a log file lands there.
class MenuTest : public testing::Test {
protected:
    // Members are constructed before this body runs, so app already exists in the original
    // directory. Only files it opens afterwards, such as the log file, land in scratch. The
    // logger's stdout goes to out so the tests can read what was printed.
    MenuTest() {
        previous_dir = QDir::currentPath();
        QDir::setCurrent(scratch.path());
        app.logger->set_stdout(&out);
    }
    // Restores the working directory before the members, scratch among them, are destroyed.
    ~MenuTest() override { QDir::setCurrent(previous_dir); }

    // Everything logged so far, once written.
    std::string printed() {
        // Flushes first so that lines still buffered in the logger reach out.
        app.logger->flush();
        return out.str();
    }
    int count(const std::string& text) {
        const std::string all = printed();
        int n = 0;
        // The search resumes one character after each match, so overlapping matches count: "aa" in
        // "aaa" counts 2. The count covers everything logged since the fixture started, not just
        // the last step.
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            ++n;
        }
        return n;
    }

    QTemporaryDir scratch;
    QString previous_dir;
    std::ostringstream out;
    Application app;
    MainWindow& w = *app.window;
};

TEST_F(MenuTest, EntriesAndStatesAtBuild) {
    QStringList menus;
    for (QAction* action : w.menuBar()->actions()) {
        menus << QStringLiteral("%1: %2").arg(action->text(), menu_text(action->menu()));
    }
    // The startup mark is read back rather than fixed, because it depends on whether a login entry
    // already exists under HOME (see StartupMenu).
    const QString startup = w.startup_action->isChecked() ? "[x]" : "[ ]";
    EXPECT_EQ(menus, QStringList({
                         "File: Save, Load, ---, Export Presets..., Import Presets..., ---, " + startup +
                             " Open at startup",
                         "View: [x] Show Timer, [ ] Show Console, [ ] Log to File, ---, "
                         "Log Level {[ ] DEBUG, [x] INFO, [ ] WARNING, [ ] ERROR}",
                         "MIDI: [ ] Enable MIDI, Select Port..., ---, CC/Note Assignments...",
                         "REST API: [ ] Enable REST API, Set Port..., ---, REST API disabled (disabled)",
                     }));
    QStringList levels;
    // All level actions must share one exclusive group and belong to the window, so checking one
    // unchecks the others.
    for (QAction* action : w.level_actions) {
        levels << action->text();
        EXPECT_EQ(action->actionGroup(), w.level_actions.first()->actionGroup());
        EXPECT_EQ(action->parent(), &w);
    }
    EXPECT_EQ(levels, QStringList({"DEBUG", "INFO", "WARNING", "ERROR"}));
    ASSERT_NE(w.level_actions.first()->actionGroup(), nullptr);
    EXPECT_TRUE(w.level_actions.first()->actionGroup()->isExclusive());
    // Only the first tooltip line is compared in full; the rest is checked by its newline count
    // (three lines) and one phrase.
    EXPECT_EQ(w.midi_enable_action->toolTip().section('\n', 0, 0),
              "Enable MIDI input to control the switcher from physical controllers.");
    EXPECT_EQ(w.midi_enable_action->toolTip().count('\n'), 2);
    EXPECT_TRUE(w.midi_enable_action->toolTip().contains("Sustain pedal (CC 64"));
    EXPECT_EQ(w.rest_enable_action->toolTip(),
              "Start a local HTTP server for external control (scripts, Companion, ProPresenter).\n"
              "Default port: 8765");
    for (QAction* action :
         {w.startup_action, w.show_timer_action, w.show_console_action, w.log_to_file_action,
          w.midi_enable_action, w.rest_enable_action, w.rest_url_action}) {
        EXPECT_EQ(action->parent(), &w) << action->text().toStdString();
    }
    // The address entry can never be chosen.
    w.rest_url_action->trigger();
    // Triggering a disabled action does nothing, so the entry stays disabled. The empty output
    // also shows that building the window logged nothing.
    EXPECT_FALSE(w.rest_url_action->isEnabled());
    EXPECT_EQ(printed(), "") << "building the menu runs no handler";
}

// trigger reports a choice through triggered, while setChecked only moves the mark. The level
// handler must follow the former alone.
TEST_F(MenuTest, LogLevelsReportOnlyTheUsersChoice) {
    QAction* debug = w.level_actions[0];
    QAction* info = w.level_actions[1];
    QAction* warning = w.level_actions[2];

    debug->trigger();
    EXPECT_TRUE(debug->isChecked());
    EXPECT_FALSE(info->isChecked());
    EXPECT_EQ(app.logger->min_level(), "DEBUG");
    EXPECT_EQ(count("[INFO] Log level set to DEBUG\n"), 1);

    // A program call only moves the check mark.
    warning->setChecked(true);
    // The exclusive group unchecks DEBUG, yet the level stays DEBUG and no new confirmation is
    // logged.
    EXPECT_FALSE(debug->isChecked());
    EXPECT_EQ(app.logger->min_level(), "DEBUG");
    EXPECT_EQ(count("Log level set to"), 1);

    // Choosing the level that is already checked sets it again.
    info->trigger();
    // Triggering the checked entry of an exclusive group keeps it checked and still reports, hence
    // the two INFO confirmations.
    info->trigger();
    EXPECT_TRUE(info->isChecked());
    EXPECT_EQ(count("[INFO] Log level set to INFO\n"), 2);

    // A level above INFO drops its own confirmation.
    warning->trigger();
    EXPECT_EQ(app.logger->min_level(), "WARNING");
    // The confirmation is logged at INFO, which a WARNING minimum filters out, so its count stays
    // 0.
    EXPECT_EQ(count("Log level set to WARNING"), 0);

    // A desktop that adds an accelerator to the entry's text changes nothing.
    debug->setText(QStringLiteral("&DEBUG"));
    debug->trigger();
    // The level is still DEBUG, the confirmation count reaches 2 including the first one, and the
    // ampersand never reaches the log.
    EXPECT_EQ(app.logger->min_level(), "DEBUG");
    EXPECT_EQ(count("[INFO] Log level set to DEBUG\n"), 2);
    EXPECT_EQ(count("&DEBUG"), 0);
}

TEST_F(MenuTest, ViewTogglesFollowEveryChangeOfTheirMark) {
    CountdownWidget& ring = *w.countdown_widget;
    ring.set_progress(4.2, 10);
    // Show Timer starts checked, so trigger unchecks it and hides the ring. The later
    // setChecked(true) shows the ring again because this entry follows every toggle. The label 5
    // is 4.2 rounded up, kept across hiding.
    w.show_timer_action->trigger();
    EXPECT_TRUE(ring.isHidden());
    EXPECT_TRUE(ring.active()) << "hiding does not touch the countdown";
    w.show_timer_action->setChecked(true);  // a program call, like the configuration's
    EXPECT_FALSE(ring.isHidden());
    EXPECT_EQ(ring.label(), 5);

    // The window is shown so that isVisible and the re-fit after hiding the console mean
    // something.
    w.show();
    w.show_console_action->setChecked(true);
    EXPECT_TRUE(w.log_panel->isVisible());
    // The window is enlarged first so the later shrink can be seen; the size holds until
    // processEvents runs the posted re-fit.
    w.resize(w.width() + 200, w.height() + 300);
    const QSize enlarged = w.size();
    w.show_console_action->trigger();
    EXPECT_TRUE(w.log_panel->isHidden());
    EXPECT_EQ(w.size(), enlarged) << "the re-fit is posted";
    QCoreApplication::processEvents();
    EXPECT_LT(w.height(), enlarged.height());

    // Log to File also follows every toggle. trigger enables it, a program call to
    // setChecked(false) disables it, and each change prints its confirmation once.
    w.log_to_file_action->trigger();
    EXPECT_TRUE(app.logger->log_to_file());
    w.log_to_file_action->setChecked(false);
    EXPECT_FALSE(app.logger->log_to_file());
    EXPECT_EQ(count("[INFO] Log to file enabled (switcher.log)\n"), 1);
    EXPECT_EQ(count("[INFO] Log to file disabled (switcher.log)\n"), 1);
    // The switch changes first: the "enabled" line is in the file, the "disabled" one is not.
    QFile file(QDir(scratch.path()).filePath("switcher.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(written.contains("Log to file enabled (switcher.log)"));
    EXPECT_FALSE(written.contains("disabled"));
}

#ifdef __linux__
// The login entry lives under the home directory; a scratch home keeps the user's own alone.
TEST(StartupMenu, CheckMarkComesFromTheLoginEntryAndTogglesIt) {
    // Each block builds its own Application, so the check mark is read from the scratch HOME at
    // construction. HOME is restored at the end.
    QTemporaryDir home;
    const QByteArray previous_home = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString entry = home.path() + "/.config/autostart/Morvane.desktop";
    {
        Application app;
        EXPECT_FALSE(app.window->startup_action->isChecked());
        // With no entry at the start the action is unchecked, and each trigger creates or removes
        // the file.
        app.window->startup_action->trigger();
        EXPECT_TRUE(QFile::exists(entry));
        app.window->startup_action->trigger();
        EXPECT_FALSE(QFile::exists(entry));
    }
    {
        // An entry present at start: checked, and building leaves the file alone.
        ASSERT_TRUE(QDir().mkpath(home.path() + "/.config/autostart"));
        // Any content counts as present: the mark must be checked even though the file holds just
        // "stale".
        QFile stale(entry);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        stale.close();
        Application app;
        EXPECT_TRUE(app.window->startup_action->isChecked());
        ASSERT_TRUE(stale.open(QIODevice::ReadOnly));
        EXPECT_EQ(stale.readAll(), "stale");
    }
    qputenv("HOME", previous_home);
}
#endif

}  // namespace
}  // namespace morvane
