/*
 * Tests renaming a PresetTabBar tab by double-click. Each test builds a Fixture: a bar with four
 * tabs named "Preset 1" to "Preset 4", a rename callback that only counts its calls, and a text
 * prompt swapped for a lambda. That lambda records the text it was opened with and returns one
 * fixed answer. A synthetic double-click event is then sent to the bar. The checks cover the
 * prompt's pre-filled text, the tab text that results, how often the callback ran, names that hold
 * "&", and clicks that land on no tab.
 */
#include "gui/preset_tab_bar.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "painted_text.h"

namespace morvane {
namespace {

struct Fixture {
    PresetTabBar bar;
    std::vector<QString> prompted;  // the pre-filled texts the prompt was opened with
    // Counts calls of the rename callback; tests expect 0 whenever the tab text is left unchanged.
    int renames = 0;

    // Every prompt call returns this same answer; std::nullopt plays the part of a cancelled
    // prompt.
    explicit Fixture(std::optional<QString> answer) {
        for (int n = 1; n <= 4; ++n) {
            bar.addTab(QStringLiteral("Preset %1").arg(n));
        }
        bar.resize(400, 30);
        bar.set_rename_callback([this] { ++renames; });
        bar.set_text_prompt([this, answer](QWidget* parent, const QString& current) {
            // The prompt must be opened with the bar itself as its parent widget.
            EXPECT_EQ(parent, &bar);
            prompted.push_back(current);
            return answer;
        });
    }

    void double_click(QPoint at) {
        // Delivered through sendEvent, so the prompt and any rename have already run when
        // double_click returns.
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(at), bar.mapToGlobal(QPointF(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&bar, &event);
    }
};

TEST(PresetTabBar, DoubleClickRenamesThroughThePrompt) {
    struct Case {
        std::optional<QString> answer;
        QString tab_text;
        int renames;
    };
    // Each case double-clicks tab index 2 ("Preset 3"). Only non-blank answers rename it, trimmed
    // of surrounding whitespace, and fire the callback once. Whitespace-only, empty and cancelled
    // answers leave the tab and the count untouched.
    const Case cases[] = {
        {QStringLiteral("  Worship \t"), QStringLiteral("Worship"), 1},  // trimmed
        {QStringLiteral("Band"), QStringLiteral("Band"), 1},
        {QStringLiteral("   "), QStringLiteral("Preset 3"), 0},  // blank: nothing changes
        {QString(), QStringLiteral("Preset 3"), 0},
        {std::nullopt, QStringLiteral("Preset 3"), 0},  // cancelled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer->toStdString() : "cancelled");
        Fixture f(c.answer);
        f.double_click(f.bar.tabRect(2).center());
        EXPECT_EQ(f.prompted, std::vector<QString>{QStringLiteral("Preset 3")});
        EXPECT_EQ(f.bar.tabText(2), c.tab_text);
        // The rename must touch only the clicked tab.
        EXPECT_EQ(f.bar.tabText(1), QStringLiteral("Preset 2"));
        EXPECT_EQ(f.renames, c.renames);
    }
}

// An "&" in a name is shown, makes no Alt shortcut, and is what the next rename starts from.
TEST(PresetTabBar, AmpersandInANameIsShownAsTyped) {
    Fixture f(QStringLiteral("Q&A"));
    f.double_click(f.bar.tabRect(2).center());
    // The second double-click shows that the next prompt starts from the name as typed, "Q&A", not
    // from any escaped form.
    f.double_click(f.bar.tabRect(2).center());
    EXPECT_EQ(f.prompted, (std::vector<QString>{QStringLiteral("Preset 3"), QStringLiteral("Q&A")}));
    EXPECT_EQ(f.bar.preset_name(2), QStringLiteral("Q&A"));
    EXPECT_EQ(test::painted_text(f.bar.tabText(2)), QStringLiteral("Q&A"));
    // painted_text treats each single "&" as a shortcut marker, so a painted "Q&A" means tabText
    // stores the "&" doubled, and that leaves no mnemonic.
    EXPECT_TRUE(QKeySequence::mnemonic(f.bar.tabText(2)).isEmpty());
}

TEST(PresetTabBar, DoubleClickOffAnyTabOpensNoPrompt) {
    Fixture f(QStringLiteral("Never"));
    // Without expanding, tabs keep their natural width, which leaves empty space to the right of
    // the last tab inside the 400-pixel bar; the assertion checks that this space exists.
    f.bar.setExpanding(false);
    const QRect last = f.bar.tabRect(3);
    ASSERT_LT(last.right() + 10, f.bar.width());
    f.double_click(QPoint(last.right() + 10, last.center().y()));
    EXPECT_TRUE(f.prompted.empty());
    EXPECT_EQ(f.renames, 0);
}

TEST(PresetTabBar, RenameWithoutCallbackStillRenames) {
    Fixture f(QStringLiteral("Solo"));
    // An empty callback only skips the notification; the tab text still changes.
    f.bar.set_rename_callback({});
    f.double_click(f.bar.tabRect(0).center());
    EXPECT_EQ(f.bar.tabText(0), QStringLiteral("Solo"));
    EXPECT_EQ(f.renames, 0);
}

}  // namespace
}  // namespace morvane
