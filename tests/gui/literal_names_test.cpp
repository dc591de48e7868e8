// Names from the switcher and the user shown as given: an "&" in them is painted, makes no
// keyboard shortcut, and goes back out (configuration, HTTP status) unchanged.
#include <QCheckBox>
#include <QGridLayout>
#include <QKeySequence>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/switcher.h"
#include "config/config_manager.h"
#include "gui/input_rows.h"
#include "gui/main_window.h"
#include "gui/preset_tab_bar.h"
#include "painted_text.h"

namespace morvane {
namespace {

using test::painted_text;

// Each name puts "&" where Qt's mnemonic parsing would act on it: before a letter, doubled, and at
// the end.
const QString NAMES[] = {QStringLiteral("Q&A Cam"), QStringLiteral("Wide && Tight"), QStringLiteral("Desk&")};

// Rows are built directly from (value, name) pairs. Each row's check box, and its box in every
// other row's never-cut list, must paint the name as given and carry no shortcut.
TEST(LiteralNames, InputRowsAndNeverCutToListsMakeNoShortcuts) {
    Application app;
    MainWindow& w = *app.window;
    build_input_rows(app, *w.checkbox_layout, w, {{1, NAMES[0]}, {2, NAMES[1]}, {3, NAMES[2]}});

    ASSERT_EQ(app.checkboxes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const InputRow& row = app.checkboxes[i];
        SCOPED_TRACE(NAMES[i].toStdString());
        EXPECT_EQ(painted_text(row.cb->text()), NAMES[i]);
        EXPECT_TRUE(row.cb->shortcut().isEmpty()) << row.cb->shortcut().toString().toStdString();
        for (const auto& [source, targets] : app.input_never_cut_widgets) {
            // The row's own list is skipped. If any other list lacks this row's value, targets.at
            // throws and the test fails.
            if (source == row.value) {
                continue;
            }
            const QCheckBox* box = targets.at(row.value);
            EXPECT_EQ(painted_text(box->text()), NAMES[i]);
            EXPECT_TRUE(box->shortcut().isEmpty());
        }
    }

    // The HTTP inputs list carries the switcher's names, not the check boxes' texts.
    const auto inputs = app.get_inputs(std::chrono::seconds(1), nullptr);
    // get_inputs is called with a one-second limit and nullptr; an empty optional ends the test
    // here.
    ASSERT_TRUE(inputs.has_value());
    ASSERT_EQ(inputs->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*inputs)[i].name, NAMES[i].toStdString());
    }
}

TEST(LiteralNames, PresetNamesFromTheFileShowOnTabsAndGoBackOutUnchanged) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Indexing 0..2 needs default_presets to return at least three presets; the presets after the
    // third keep their default names.
    std::vector<Preset> presets = default_presets();
    for (std::size_t i = 0; i < 3; ++i) {
        presets[i].name = NAMES[i].toStdString();
    }
    const QString file = dir.filePath(QStringLiteral("switcher_config.json"));
    save_config(path_from_utf8(file.toStdString()), presets);

    Application app;
    app.config_file = file;
    app.load_configuration();
    const PresetTabBar& bar = *app.window->preset_tab_bar;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(NAMES[i].toStdString());
        // The tab text must paint as the name and give QKeySequence no mnemonic, while preset_name
        // must still return the name exactly as stored.
        EXPECT_EQ(painted_text(bar.tabText(i)), NAMES[i]);
        EXPECT_TRUE(QKeySequence::mnemonic(bar.tabText(i)).isEmpty());
        EXPECT_EQ(bar.preset_name(i), NAMES[i]);
    }
    // Both the preset collected from the window and the status report must carry the first name
    // unchanged, byte for byte.
    EXPECT_EQ(app._collect_preset().name, NAMES[0].toStdString());
    EXPECT_EQ(app._status_now().preset_name, NAMES[0].toStdString());
}

}  // namespace
}  // namespace morvane
