// Presets in the running program: the configuration applied at start and written at close,
// switching presets with and without input rows, out-of-range values, the File menu's load,
// export and import through answered dialogs, and saves that fail.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QFile>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

#include "config/config_manager.h"
#include "engine_fixture.h"
#include "gui/countdown_widget.h"
#include "gui/log_panel.h"
#include "gui/preset_tab_bar.h"

namespace morvane::test {
namespace {

// Every file dialog the program opens is expected to pass exactly this filter string.
const QString FILTERS = QStringLiteral("JSON files (*.json);;All files (*.*)");

// One recorded request to a file dialog; the defaulted equality lets a test compare a whole call
// with EXPECT_EQ.
struct DialogCall {
    QString kind;  // "open" or "save"
    QString title;
    QString dir;
    QString filter;
    bool operator==(const DialogCall&) const = default;
};

// googletest picks this overload up by lookup to print a DialogCall when an expectation on one
// fails.
void PrintTo(const DialogCall& c, std::ostream* os) {
    *os << c.kind.toStdString() << " \"" << c.title.toStdString() << "\" \"" << c.dir.toStdString() << "\" \""
        << c.filter.toStdString() << '"';
}

// Inputs 1 to 8, every map filled.
Preset eight_input_preset() {
    // Input 2 is disabled, input 1 has priority 9 and the others 4, and input N dwells 30 + N
    // seconds, so input 3 shows 33 later. The never-cut lists name inputs 7 and 8, which the
    // four-input simulator lacks, so a capture from the rows must drop them. The name carries
    // non-ASCII text to check that it survives the round trip.
    Preset p;
    p.name = "Caf\u00e9 \U0001F3AC";
    p.timer_interval = 45;
    for (int id = 1; id <= 8; ++id) {
        p.checkbox_states[id] = id != 2;
        p.priority_states[id] = id == 1 ? 9 : 4;
        p.dwell_times[id] = 30 + id;
        p.min_times[id] = 5;
        p.max_times[id] = 90;
    }
    p.never_cut_to = {{1, {2, 7}}, {3, {1}}, {8, {1}}};
    return p;
}

// The real program with its file dialogs replaced by recorders, so each test can answer them and
// inspect what was asked.
class Presets : public EngineTest {
protected:
    ApplicationOptions preset_options() {
        ApplicationOptions o = options();
        // Gives one dialog function per kind. Each records the request, runs during_dialog while
        // the dialog counts as open, and then returns answer. An empty answer is how the tests
        // cancel a dialog.
        const auto file_dialog = [this](QString kind) {
            return [this, kind](QWidget*, const QString& title, const QString& start, const QString& filter) {
                calls.push_back({kind, title, start, filter});
                if (during_dialog) {
                    during_dialog();
                }
                return answer;
            };
        };
        o.dialogs.open_file = file_dialog(QStringLiteral("open"));
        o.dialogs.save_file = file_dialog(QStringLiteral("save"));
        return o;
    }
    // Like make_app, but keeps the configured log level.
    void start(ApplicationOptions o) {
        app = std::make_unique<Application>(std::move(o));
        out = std::make_unique<std::ostream>(&sink);
        logger = app->logger;
        logger->set_stdout(out.get());
    }
    void start() { start(preset_options()); }

    // Converts through UTF-8 so file names outside ASCII reach the filesystem intact.
    std::filesystem::path path(const char* name) const {
        return path_from_utf8(dir.filePath(name).toStdString());
    }
    std::filesystem::path config() const { return path("switcher_config.json"); }
    // A missing file reads as "(none)", so a byte comparison still fails with something readable.
    static std::string bytes(const std::filesystem::path& file) {
        QFile f(QString::fromStdString(path_to_utf8(file)));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(none)");
    }
    QStringList tab_names() const {
        QStringList names;
        for (int i = 0; i < app->window->preset_tab_bar->count(); ++i) {
            names << app->window->preset_tab_bar->tabText(i);
        }
        return names;
    }
    // Changing the tab bar's index is what a click does, so this drives the program's own preset
    // switch.
    void pick_tab(int index) { app->window->preset_tab_bar->setCurrentIndex(index); }
    // The at() calls throw if either input has no row, which fails the test instead of reading
    // past the map.
    QCheckBox* never_cut_box(int source, int target) {
        return app->input_never_cut_widgets.at(source).at(target);
    }

    std::vector<DialogCall> calls;
    QString answer;
    std::function<void()> during_dialog;
};

TEST_F(Presets, StartAppliesTheConfigurationAndClosingWritesTheSameBytesBack) {
    std::vector<Preset> presets = default_presets();
    presets[2] = eight_input_preset();
    presets[2].organic = 4;
    presets[2].timer_mode = "Burst";
    presets[2].burst_count = 5;
    presets[2].burst_interval = 2;
    presets[2].switch_mode = "Auto";
    presets[2].transition_type = "Wipe";
    presets[2].transition_rate = 50;
    presets[3].name = "Night";
    GlobalSettings settings;
    settings.ip_address = "10.0.0.7";
    settings.active_preset = 2;
    settings.log_level = "WARNING";
    settings.show_timer = false;
    settings.show_console = true;
    settings.midi_enabled = true;
    settings.midi_port = "Port \u00e9";
    settings.midi_cut_note = 36;
    settings.rest_enabled = true;
    settings.rest_port = 9000;
    // Written under the same path that options() gives the program, so start() loads exactly these
    // bytes.
    save_config(config(), presets, settings);
    const std::string before = bytes(config());

    // Loading and then closing must leave the file byte for byte as it was: every field has to
    // round-trip, including the non-ASCII name and MIDI port.
    start();
    MainWindow& w = *app->window;
    EXPECT_EQ(tab_names(),
              QStringList({"Preset 1", "Preset 2", QString::fromUtf8("Caf\u00e9 \U0001F3AC"), "Night"}));
    EXPECT_EQ(w.preset_tab_bar->currentIndex(), 2);
    EXPECT_EQ(app->active_preset, 2);
    EXPECT_EQ(w.ip_entry->currentText(), "10.0.0.7");
    EXPECT_EQ(w.timer_entry->text(), "45");
    EXPECT_EQ(std::vector<int>({app->timer_interval, app->_current_interval, app->countdown}),
              std::vector<int>({45, 45, 45}));
    EXPECT_EQ(w.organic_dial->value(), 4);
    EXPECT_EQ(w.timer_mode_combo->currentText(), "Burst");
    // The burst controls are shown only because the active preset's timer mode is Burst.
    EXPECT_FALSE(w.burst_settings_widget->isHidden());
    EXPECT_EQ(w.burst_count_spin->value(), 5);
    EXPECT_EQ(w.burst_interval_edit->text(), "2");
    EXPECT_EQ(w.switch_mode_combo->currentText(), "Auto");
    EXPECT_TRUE(w.transition_type_combo->isEnabled());
    EXPECT_EQ(w.transition_type_combo->currentText(), "Wipe");
    EXPECT_EQ(w.transition_rate_spin->value(), 50);
    EXPECT_EQ(app->checkbox_states, presets[2].checkbox_states);
    EXPECT_EQ(app->never_cut_to, presets[2].never_cut_to);
    EXPECT_EQ(app->logger->min_level(), "WARNING");
    for (QAction* level : w.level_actions) {
        EXPECT_EQ(level->isChecked(), level->text() == "WARNING") << level->text().toStdString();
    }
    EXPECT_FALSE(w.show_timer_action->isChecked());
    EXPECT_TRUE(w.countdown_widget->isHidden());
    EXPECT_TRUE(w.show_console_action->isChecked());
    EXPECT_FALSE(w.log_panel->isHidden());
    EXPECT_TRUE(w.midi_enable_action->isChecked());
    EXPECT_TRUE(w.rest_enable_action->isChecked());
    EXPECT_EQ(w.rest_url_action->text(), "URL: http://localhost:9000");
    EXPECT_EQ(app->midi_port, QString::fromUtf8("Port \u00e9"));
    EXPECT_EQ(app->midi_cut_note, 36);
    EXPECT_FALSE(ticking()) << "no countdown before a connection";
    EXPECT_EQ(bytes(config()), before) << "loading writes nothing";

    w.close();
    EXPECT_EQ(bytes(config()), before);
}

TEST_F(Presets, SwitchingPresetsBeforeAndAfterAConnection) {
    std::vector<Preset> presets = default_presets();
    presets[0] = eight_input_preset();
    presets[1].timer_interval = 20;
    presets[1].dwell_times = {{1, 15}};
    presets[1].name = "Fast";
    save_config(config(), presets);
    start();

    // Picking the tab that is already active does nothing, not even a save.
    std::filesystem::remove(config());
    pick_tab(0);
    EXPECT_FALSE(std::filesystem::exists(config()));

    // No rows yet: the maps of a preset that is left come from the stored maps, untouched.
    pick_tab(1);
    EXPECT_EQ(app->timer_interval, 20);
    EXPECT_EQ(app->countdown, 20);
    EXPECT_EQ(load_config(config()).active_preset, 1) << "a preset change saves";
    pick_tab(0);
    // With no input rows, leaving preset 0 must not rebuild its maps, so it still equals what was
    // stored, including the never-cut entries for 7 and 8.
    EXPECT_EQ(app->presets[0], presets[0]);
    EXPECT_EQ(load_config(config()).presets[0], presets[0]);
    EXPECT_FALSE(ticking()) << "a stopped countdown stays stopped";
    // 45 is preset 0's timer interval; the stopped countdown takes it without starting.
    EXPECT_EQ(app->countdown, 45);

    connect_app();  // four inputs; rows built from the stored maps
    ASSERT_EQ(app->checkboxes.size(), 4U);
    // Row 1 is input 2, the disabled one; row 0 is input 1 with priority 9; row 2 is input 3 with
    // dwell 33.
    EXPECT_FALSE(app->checkboxes[1].cb->isChecked());
    EXPECT_EQ(app->checkboxes[0].slider->value(), 9);
    EXPECT_EQ(app->checkboxes[2].dwell_edit->text(), "33");
    EXPECT_TRUE(never_cut_box(1, 2)->isChecked());
    EXPECT_FALSE(never_cut_box(1, 3)->isChecked());
    ASSERT_TRUE(ticking());

    // While the countdown runs a preset change restarts it from the new preset: input 1 is live
    // and has its own dwell there.
    app->countdown = 3;
    pick_tab(1);
    EXPECT_TRUE(ticking());
    EXPECT_EQ(app->countdown, 15);
    EXPECT_EQ(app->_current_interval, 15);
    // The preset that was left was captured from the rows: only the four inputs remain.
    const Preset& left = app->presets[0];
    // Captured from the four rows, so the entries for inputs 5 to 8 are gone, the 7 is dropped
    // from input 1's list and the whole entry for 8 disappears.
    EXPECT_EQ(left.checkbox_states, (std::map<int, bool>{{1, true}, {2, false}, {3, true}, {4, true}}));
    EXPECT_EQ(left.dwell_times, (std::map<int, int>{{1, 31}, {2, 32}, {3, 33}, {4, 34}}));
    EXPECT_EQ(left.never_cut_to, (std::map<int, std::vector<int>>{{1, {2}}, {3, {1}}}));
    EXPECT_EQ(app->presets[1].checkbox_states.size(), 4U) << "the new preset is captured back by the save";

    // With the countdown stopped, the switch below only resets the value to the interval and does
    // not restart the timer.
    app->stop_timer();
    pick_tab(0);
    EXPECT_FALSE(ticking());
    EXPECT_EQ(app->countdown, 45) << "the timer interval, not the live input's dwell of 31: no restart";
    EXPECT_EQ(app->checkboxes[0].slider->value(), 9);
    EXPECT_EQ(app->checkboxes[1].dwell_edit->text(), "32");
}

// The speaker settings belong to their preset, are written only once set, and a file that has them
// is written back unchanged.
TEST_F(Presets, SpeakerSettingsStayWithTheirPreset) {
    // Only preset 0 sets speaker fields; attack is left out, so the file carries no value for it.
    std::vector<Preset> presets = default_presets();
    presets[0].follow_speaker = true;
    presets[0].speaker_threshold = -24.0;
    presets[0].wide_shot_input = 3;
    presets[0].microphones = InputMap<int>{{2, 1301}};
    save_config(config(), presets);
    const std::string before = bytes(config());
    start();
    app->window->close();
    EXPECT_EQ(bytes(config()), before);
    // Destroying the first app lets the second start load the file freshly.
    app.reset();

    start();
    MainWindow& w = *app->window;
    EXPECT_TRUE(w.follow_speaker_check->isChecked());
    EXPECT_EQ(w.speaker_threshold_spin->value(), -24);
    EXPECT_DOUBLE_EQ(w.speaker_attack_spin->value(), 0.6) << "the default when the file has none";
    EXPECT_EQ(w.wide_shot_combo->currentData(), QVariant(3));
    // Until a switcher names its inputs, the wide-shot choice is kept under a generic label; after
    // the connection below it reads "Camera 3".
    EXPECT_EQ(w.wide_shot_combo->currentText(), "Input 3") << "kept while no switcher lists it";

    pick_tab(1);
    EXPECT_FALSE(w.follow_speaker_check->isChecked());
    EXPECT_EQ(w.speaker_threshold_spin->value(), -30);
    EXPECT_EQ(w.wide_shot_combo->currentText(), "No wide shot");
    // Switching away from an untouched preset 1 saves it, yet the file still holds nothing for its
    // unset speaker fields.
    Preset unset = load_config(config()).presets[1];
    EXPECT_EQ(unset, presets[1]) << "nothing set, nothing written";
    // Ticking the box stores only follow_speaker; the threshold and attack stay unset because they
    // were never changed.
    w.follow_speaker_check->click();
    pick_tab(0);
    EXPECT_EQ(app->presets[1].follow_speaker, true);
    EXPECT_EQ(app->presets[1].speaker_threshold, std::nullopt);
    EXPECT_EQ(app->presets[1].speaker_attack, std::nullopt);
    pick_tab(1);
    w.speaker_attack_spin->setValue(1.5);
    pick_tab(0);
    // Back on preset 0 the attack shows the default again, so the 1.5 belongs to preset 1 alone.
    EXPECT_DOUBLE_EQ(w.speaker_attack_spin->value(), 0.6);
    EXPECT_EQ(app->presets[1].speaker_attack, 1.5);
    EXPECT_EQ(app->presets[0].speaker_attack, std::nullopt);

    connect_app();
    // One microphone choice per simulator input. Input 2 keeps its stored source 1301, and input
    // 1, having none, sits on the first item, "Own audio".
    ASSERT_EQ(app->input_microphone_combos.size(), 4U);
    QComboBox& microphone = *app->input_microphone_combos.at(2);
    EXPECT_EQ(microphone.currentData(), QVariant(1301));
    EXPECT_EQ(microphone.itemText(0), "Own audio");
    EXPECT_EQ(app->input_microphone_combos.at(1)->currentIndex(), 0);
    EXPECT_EQ(w.wide_shot_combo->currentText(), "Camera 3");
    w.close();
    Preset kept = load_config(config()).presets[0];
    EXPECT_EQ(kept.follow_speaker, true);
    EXPECT_EQ(kept.speaker_threshold, -24.0);
    EXPECT_EQ(kept.wide_shot_input, 3);
    EXPECT_EQ(kept.microphones, (InputMap<int>{{2, 1301}}));
}

TEST_F(Presets, ValuesOutsideTheControlsRangesAreShownAndCapturedAtTheLimits) {
    std::vector<Preset> presets = default_presets();
    Preset& p = presets[0];
    p.burst_count = 50;
    p.organic = 15;
    p.transition_rate = 999;
    p.timer_mode = "Sometimes";
    p.switch_mode = "Auto";
    p.burst_interval = 0;
    p.priority_states = {{1, 15}, {2, 0}};
    save_config(config(), presets);
    start();
    // Builds two input rows without a connection so that the priority sliders exist to show and
    // capture the stored values.
    app->window->populate_inputs({{1, "One"}, {2, "Two"}});

    // The spin box clamps 50 to its maximum of 20, and an unknown timer mode falls back to Simple,
    // which hides the burst controls.
    EXPECT_EQ(app->window->burst_count_spin->value(), 20);
    EXPECT_EQ(app->window->timer_mode_combo->currentText(), "Simple");
    EXPECT_TRUE(app->window->burst_settings_widget->isHidden());
    const Preset captured = app->_collect_preset();
    EXPECT_EQ(captured.burst_count, 20);
    EXPECT_EQ(captured.organic, 10);
    EXPECT_EQ(captured.transition_rate, 250);
    EXPECT_EQ(captured.timer_mode, "Simple");
    EXPECT_EQ(captured.burst_interval, 0) << "no lower bound on capture";
    // Priorities are clamped to the slider's range: 15 becomes 10 and 0 becomes 1. Organic and
    // transition rate are clamped the same way, while a burst interval of 0 passes unchanged.
    EXPECT_EQ(captured.priority_states, (std::map<int, int>{{1, 10}, {2, 1}}));
}

TEST_F(Presets, CaptureReadsNumberFieldsAsWholeNumbersOrNothing) {
    start();
    app->window->populate_inputs({{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}});
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {{" 12 ", 12}, {"abc", {}}, {"   ", {}}, {"-4", -4}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        app->checkboxes[i].dwell_edit->setText(cases[i].text);
        // The minimum-time edits are keyed by input id, while checkboxes is indexed from 0, hence
        // the + 1.
        app->input_min_edits.at(int(i) + 1)->setText(cases[i].text);
    }
    app->window->timer_entry->setText("soon");
    app->window->burst_interval_edit->setText("x");
    const Preset p = app->_collect_preset();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int id = int(i) + 1;
        const auto dwell = p.dwell_times.find(id);
        EXPECT_EQ(dwell == p.dwell_times.end() ? std::nullopt : std::optional<int>(dwell->second),
                  cases[i].value)
            << '"' << cases[i].text << '"';
        EXPECT_EQ(p.min_times.count(id), cases[i].value ? 1U : 0U);
    }
    // An unreadable timer entry is replaced by the program's current interval, and an unreadable
    // burst interval by 3.
    EXPECT_EQ(p.timer_interval, 100) << "the current timer interval";
    EXPECT_EQ(p.burst_interval, 3);
}

TEST_F(Presets, ExportThenImportGivesBackTheSamePresetsAndNames) {
    std::vector<Preset> presets = default_presets();
    presets[0] = eight_input_preset();
    presets[1].name = "Two";
    presets[3].name = "Vier \u00fc";
    save_config(config(), presets);
    start();
    const std::string config_before = bytes(config());

    answer = dir.filePath("exported presets.json");
    app->export_presets();
    // The export dialog is offered "presets.json" as its starting name; the import dialog below
    // gets an empty start.
    EXPECT_EQ(calls.back(), (DialogCall{"save", "Export Presets", "presets.json", FILTERS}));
    EXPECT_EQ(sink.count("Presets exported to " + answer.toStdString()), 1);
    EXPECT_EQ(load_presets_only(path("exported presets.json")), presets);
    EXPECT_EQ(bytes(config()), config_before) << "export writes only the presets file";

    // Change names and values, then import the exported file over them.
    app->window->preset_tab_bar->setTabText(1, "Changed");
    app->window->timer_entry->setText("7");
    pick_tab(3);
    app->import_presets();
    EXPECT_EQ(calls.back(), (DialogCall{"open", "Import Presets", "", FILTERS}));
    EXPECT_EQ(sink.count("Presets imported from " + answer.toStdString()), 1);
    EXPECT_EQ(app->presets, presets);
    EXPECT_EQ(tab_names(), QStringList({QString::fromUtf8("Caf\u00e9 \U0001F3AC"), "Two", "Preset 3",
                                        QString::fromUtf8("Vier \u00fc")}));
    // An import replaces the presets but keeps the active index of 3 and saves the configuration.
    EXPECT_EQ(app->active_preset, 3) << "the active position stays";
    EXPECT_EQ(load_config(config()).presets, presets) << "import saves the configuration";
    EXPECT_EQ(load_config(config()).active_preset, 3);
}

TEST_F(Presets, AFailedImportLogsOneErrorAndChangesNothing) {
    std::vector<Preset> presets = default_presets();
    presets[1].name = "Kept";
    save_config(config(), presets);
    start();
    // The tab switch saves the configuration before its bytes are taken, so the comparisons below
    // see only what the failed imports do.
    pick_tab(1);
    app->window->timer_entry->setText("61");
    const std::string config_before = bytes(config());

    const struct {
        const char* what;
        std::optional<std::string> content;
    } cases[] = {
        {"not JSON", "not json at all"},
        {"no such file", std::nullopt},
        {"a map key that is not a number", R"({"presets": [{"name": "X", "dwell_times": {"cam": 1}}]})"},
        {"a list", R"([{"name": "X"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's description becomes part of the file name. The "no such file" case writes
        // nothing, so its path does not exist.
        const QString file = dir.filePath(QStringLiteral("bad %1.json").arg(c.what));
        if (c.content) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.content->data(), qint64(c.content->size()));
        }
        answer = file;
        const int errors = sink.count("[ERROR]");
        app->import_presets();
        EXPECT_EQ(sink.count("[ERROR]") - errors, 1);
        // The error count grows by one per case, so the running total equals the case's position
        // plus one.
        EXPECT_EQ(sink.count("[ERROR] Failed to import presets: "), int(&c - cases) + 1);
        EXPECT_EQ(tab_names(), QStringList({"Preset 1", "Kept", "Preset 3", "Preset 4"}));
        EXPECT_EQ(app->window->timer_entry->text(), "61");
        EXPECT_EQ(bytes(config()), config_before);
    }
    EXPECT_EQ(sink.count("Presets imported"), 0);
}

TEST_F(Presets, AfterFileLoadClosingWritesTheLoadedFile) {
    std::vector<Preset> other = default_presets();
    other[0].name = "Other";
    other[2].timer_interval = 12;
    GlobalSettings settings;
    settings.active_preset = 2;
    save_config(path("other.json"), other, settings);
    start();

    // An empty answer stands for a cancelled dialog: the dialog is still requested, but the
    // presets stay as they were.
    answer.clear();  // cancelled: nothing happens
    app->load_config_from_file();
    EXPECT_EQ(calls.back(), (DialogCall{"open", "Load Config", "", FILTERS}));
    EXPECT_EQ(tab_names()[0], "Preset 1");

    answer = dir.filePath("other.json");
    app->load_config_from_file();
    // After a load, config_file points at the loaded file, and later saves go there instead of the
    // default path.
    EXPECT_EQ(app->config_file, answer);
    EXPECT_EQ(tab_names()[0], "Other");
    EXPECT_EQ(app->active_preset, 2);
    EXPECT_EQ(app->window->timer_entry->text(), "12");
    EXPECT_FALSE(std::filesystem::exists(config())) << "loading writes nothing";

    app->window->timer_entry->setText("77");
    app->window->close();
    // Closing wrote the edited 77 into the loaded file's preset 2 and never created the default
    // configuration.
    EXPECT_EQ(load_config(path("other.json")).presets[2].timer_interval, 77);
    EXPECT_FALSE(std::filesystem::exists(config()));
}

// A dialog runs a nested event loop: the program acts on what holds when it returns.
TEST_F(Presets, DialogAnswersMeetTheStateOfTheMomentTheDialogCloses) {
    start();
    answer = dir.filePath("p.json");
    // Changing the timer while the save dialog is open shows that the preset is captured only
    // after the dialog returns.
    during_dialog = [this] { app->window->timer_entry->setText("33"); };
    app->export_presets();
    EXPECT_EQ(load_presets_only(path("p.json"))[0].timer_interval, 33);

    // Four copies of the named preset, so a successful import or load would rename the first tab.
    save_presets_only(path("p.json"), std::vector<Preset>(4, eight_input_preset()));
    // Closing the window inside the dialog must make both the import and the load give up when
    // their dialogs return.
    during_dialog = [this] { app->window->close(); };
    app->import_presets();
    app->load_config_from_file();
    EXPECT_EQ(tab_names()[0], "Preset 1") << "nothing is imported or loaded after the close";
    EXPECT_EQ(app->config_file, dir.filePath("switcher_config.json"));
}

TEST_F(Presets, FailedSavesAreLoggedWithTheFileAndTheShutdownGoesOn) {
    ApplicationOptions o = preset_options();
    // The folder does not exist, so every save to this path fails.
    o.config_path = dir.filePath("no such folder/switcher_config.json");
    start(std::move(o));
    app->start_timer();
    ASSERT_TRUE(ticking());

    answer = dir.filePath("no such folder/p.json");
    app->export_presets();
    EXPECT_EQ(sink.count("[ERROR] Failed to export presets: "), 1);
    EXPECT_EQ(sink.count("Presets exported"), 0);

    app->window->close();
    EXPECT_EQ(sink.count("[ERROR] Failed to save configuration: "), 1);
    // The path appears exactly once, in the save error; the export error names p.json, not this
    // file.
    EXPECT_EQ(sink.count("no such folder/switcher_config.json"), 1) << sink.text();
    // Even after the failed save the close went on: the timer stopped and the window was hidden.
    EXPECT_FALSE(ticking()) << "the shutdown went on";
    EXPECT_FALSE(app->window->isVisible());
}

TEST_F(Presets, AnUnreadableConfigurationIsKeptAsideWithAWarning) {
    // The doubled comma makes this invalid JSON.
    const std::string typo = "{\"ip_address\": \"10.0.0.1\",, \"presets\": []}";
    {
        QFile out(dir.filePath("switcher_config.json"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(typo.data(), qint64(typo.size()));
    }
    start();
    EXPECT_EQ(tab_names()[0], "Preset 1");
    app->window->close();
    // The unreadable file is moved aside with its bytes intact, and closing then writes the
    // defaults to the usual path.
    EXPECT_EQ(bytes(path("switcher_config.json.unreadable")), typo);
    EXPECT_EQ(sink.count("[WARNING] Could not read "), 1);
    EXPECT_EQ(sink.count("switcher_config.json.unreadable"), 1);
    EXPECT_EQ(load_config(config()).presets, default_presets());
}

}  // namespace
}  // namespace morvane::test
