// Countdown, cuts and input rows of the real Application: driven directly through _on_tick,
// _update_countdown_display and on_timer_expired rather than waiting on timers.
#include <QCheckBox>
#include <QDial>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>

#include "engine_fixture.h"
#include "gui/countdown_widget.h"

namespace morvane::test {
namespace {

using EngineCuts = EngineTest;

QLineEdit* row_field(Application& app, int id, const char* which) {
    const auto& map = std::string(which) == "min" ? app.input_min_edits : app.input_max_edits;
    return map.at(id);
}

InputRow& row(Application& app, int id) {
    for (InputRow& r : app.checkboxes) {
        if (r.value == id) return r;
    }
    throw std::out_of_range("no row");
}

TEST_F(EngineCuts, CountdownTicksDownAndFeedsTheRing) {
    make_app(options());
    app->window->timer_entry->setText(QStringLiteral(" 5 "));
    app->start_timer();
    EXPECT_EQ(app->timer_interval, 5);
    EXPECT_EQ(app->countdown, 5);
    EXPECT_TRUE(ticking());

    CountdownWidget* ring = app->window->countdown_widget;
    now += 0.25;
    app->_update_countdown_display();
    EXPECT_EQ(ring->label(), 5);
    EXPECT_DOUBLE_EQ(ring->fraction(), 4.75 / 5);
    now += 3;  // a late tick: the ring holds at the next whole second
    app->_update_countdown_display();
    EXPECT_DOUBLE_EQ(ring->fraction(), 4.0 / 5);

    for (int i = 0; i < 4; ++i) app->_on_tick();
    EXPECT_EQ(app->countdown, 1);
    // Expiry with no switcher: the line is logged and the countdown starts again.
    app->_on_tick();
    EXPECT_EQ(sink.count("Timer expired, switching input"), 1);
    EXPECT_EQ(app->countdown, 5);
    EXPECT_TRUE(ticking());

    // The same value logs nothing; a new one restarts the running countdown.
    app->on_timer_interval_changed();
    EXPECT_EQ(sink.count("Timer interval updated"), 0);
    app->window->timer_entry->setText(QStringLiteral("8"));
    app->on_timer_interval_changed();
    EXPECT_EQ(sink.count("Timer interval updated to 8s"), 1);
    EXPECT_EQ(app->countdown, 8);

    // Letters: a warning, the previous value in force, the letters left in the field.
    app->window->timer_entry->setText(QStringLiteral("abc"));
    app->on_timer_interval_changed();
    app->start_timer();
    EXPECT_EQ(sink.count("[WARNING] Invalid timer value, using 8s"), 1);
    EXPECT_EQ(app->countdown, 8);
    EXPECT_EQ(app->window->timer_entry->text(), "abc");

    // Stopped: a new value is stored and logged, the countdown stays stopped.
    app->stop_timer();
    app->window->timer_entry->setText(QStringLiteral("12"));
    app->on_timer_interval_changed();
    EXPECT_EQ(app->timer_interval, 12);
    EXPECT_FALSE(ticking());
}

TEST_F(EngineCuts, LengthFollowsDwellClampsAndBursts) {
    sim->operator_cut(1);
    connect_app();
    app->window->timer_entry->setText(QStringLiteral("10"));
    app->on_timer_interval_changed();
    EXPECT_EQ(app->_current_interval, 10);

    row(*app, 1).dwell_edit->setText(QStringLiteral(" 7 "));
    app->reset_timer();
    EXPECT_EQ(app->_current_interval, 7);
    row_field(*app, 1, "max")->setText(QStringLiteral("5"));
    row_field(*app, 1, "min")->setText(QStringLiteral("6"));
    app->reset_timer();
    EXPECT_EQ(app->_current_interval, 5) << "the maximum wins over a larger minimum";
    row_field(*app, 1, "max")->setText(QStringLiteral("0"));
    app->reset_timer();
    EXPECT_EQ(app->_current_interval, 1);
    row_field(*app, 1, "max")->clear();
    row_field(*app, 1, "min")->setText(QStringLiteral("1.5"));
    app->reset_timer();
    EXPECT_EQ(app->_current_interval, 7) << "a field that is not a number is not set";

    // Burst of 3 at 3 s: three cuts 3 s apart, then the main interval again.
    row_field(*app, 1, "min")->clear();
    for (int id : {1, 2, 3, 4}) row(*app, id).dwell_edit->setText(QStringLiteral("10"));
    app->window->timer_mode_combo->setCurrentText(QStringLiteral("Burst"));
    app->window->burst_count_spin->setValue(3);
    app->window->burst_interval_edit->setText(QStringLiteral("3"));
    const auto cut_and_wait = [&] {
        const int before = sim->program();
        app->on_timer_expired();
        ASSERT_TRUE(eventually_pumping([&] { return moved_from(before) && !app->_auto_cut_in_progress; }));
    };
    cut_and_wait();
    EXPECT_EQ(sink.count("Burst started: 3 shots at 3s each"), 1);
    EXPECT_EQ(app->_current_interval, 3);
    cut_and_wait();
    EXPECT_EQ(app->_current_interval, 3);
    cut_and_wait();
    EXPECT_EQ(sink.count("Burst complete, returning to main timer"), 1);
    EXPECT_EQ(app->_current_interval, 10);

    // An operator's cut during a burst ends it; the countdown restarts for the new live input.
    cut_and_wait();
    EXPECT_EQ(app->_burst_remaining, 2);
    const int other = sim->program() == 4 ? 3 : 4;
    row(*app, other).dwell_edit->setText(QStringLiteral("42"));
    sim->operator_cut(static_cast<uint16_t>(other));
    ASSERT_TRUE(
        eventually_pumping([&] { return app->_burst_remaining == 0 && app->_current_interval == 42; }));
    EXPECT_EQ(row(*app, other).tally->styleSheet(), TALLY_LIT_STYLE);
}

TEST_F(EngineCuts, NeverCutToAndItsFallBack) {
    sim->operator_cut(1);
    connect_app();
    auto& never = app->input_never_cut_widgets;
    // Live 1 excludes 2 and 3: only 4 is left.
    never.at(1).at(2)->setChecked(true);
    never.at(1).at(3)->setChecked(true);
    app->on_timer_expired();
    ASSERT_TRUE(eventually_pumping([&] { return live_everywhere(4); }));
    EXPECT_EQ(sink.count("Picked input 4 (current=1, excluded={2, 3})"), 1);

    // Live 4, enabled, excludes every other enabled input: the cut is skipped and marked.
    for (int target : {1, 2, 3}) never.at(4).at(target)->setChecked(true);
    EXPECT_TRUE(app->input_warn_labels.at(4)->isVisibleTo(app->window.get()));
    const auto sent = sim->received_count();
    app->on_timer_expired();
    EXPECT_EQ(sink.count("Only one input available after filters — skipping switch"), 1);
    EXPECT_TRUE(ticking());
    // Live 4 disabled: its list excludes every enabled input, so the constraint is dropped.
    row(*app, 4).cb->setChecked(false);
    EXPECT_FALSE(app->input_warn_labels.at(4)->isVisibleTo(app->window.get()));
    app->on_timer_expired();
    ASSERT_TRUE(eventually_pumping([&] { return sim->program() != 4; }));
    EXPECT_GT(sim->received_count(), sent);

    // Nothing enabled.
    for (InputRow& r : app->checkboxes) r.cb->setChecked(false);
    app->on_timer_expired();
    EXPECT_EQ(sink.count("[WARNING] No inputs selected — nothing to switch to"), 1);
    EXPECT_TRUE(ticking());
}

// The switcher answers a cut on the network thread while the expiry is still on the GUI
// thread: the expiry's lines must still come first, in every output.
TEST_F(EngineCuts, ExpiryLinesComeBeforeTheSwitchersAnswer) {
    sim->operator_cut(1);
    connect_app();
    auto& never = app->input_never_cut_widgets;
    never.at(1).at(2)->setChecked(true);
    never.at(1).at(3)->setChecked(true);
    for (int cut = 0; cut < 5; ++cut) {
        const int target = cut % 2 == 0 ? 4 : 1;
        const std::string answer = "Program input changed to " + std::to_string(target);
        // Earlier cuts (and the connect) logged the same answer: wait for this cut's own.
        const int answers_before = sink.count(answer);
        app->on_timer_expired();
        ASSERT_TRUE(eventually_pumping([&] { return live_everywhere(target); }));
        ASSERT_TRUE(eventually_pumping([&] { return sink.count(answer) > answers_before; }));
        const std::string text = sink.text();
        const auto expired = text.rfind("Timer expired, switching input");
        const auto switching = text.rfind("Switching to input " + std::to_string(target));
        const auto answered = text.rfind(answer);
        ASSERT_NE(switching, std::string::npos) << text;
        EXPECT_LT(expired, switching) << text;
        EXPECT_LT(switching, answered) << text;
        // From 4 back to 1: only 1 is left once 4 excludes 2 and 3 as well.
        never.at(4).at(2)->setChecked(true);
        never.at(4).at(3)->setChecked(true);
    }
}

TEST_F(EngineCuts, AutoModeRunsTheTransitionAndWaitsForIt) {
    connect_app();
    app->window->switch_mode_combo->setCurrentText(QStringLiteral("Auto"));
    app->window->transition_type_combo->setCurrentText(QStringLiteral("Wipe"));
    app->window->transition_rate_spin->setValue(50);  // 2 s at 25 frames a second
    const int from = sim->program();

    app->on_timer_expired();
    EXPECT_FALSE(ticking()) << "the countdown waits for the programme change";
    EXPECT_EQ(sink.count("Auto-take: Wipe @ 50 frames"), 1);
    ASSERT_TRUE(eventually([&] { return sim->in_transition(); }));
    EXPECT_EQ(sim->transition_style(), atem::style::WIPE);
    EXPECT_EQ(sim->transition_rate(atem::style::WIPE), 50);
    const int target = sim->preview();

    // A forced cut while the transition runs sends nothing at all.
    pump(100ms);
    const auto sent = sim->received_count();
    app->on_timer_expired();
    EXPECT_EQ(sink.count("A transition is still running on the switcher — no cut this time"), 1);
    EXPECT_EQ(sink.count("Switching to input"), 1);
    pump(100ms);
    EXPECT_EQ(sim->received_count(), sent);

    ASSERT_TRUE(eventually_pumping([&] { return sim->program() == target && !sim->in_transition(); }));
    EXPECT_NE(target, from);
    ASSERT_TRUE(eventually_pumping([&] { return !app->_auto_cut_in_progress; }));
    EXPECT_TRUE(ticking());
}

TEST_F(EngineCuts, RowsAreBuiltFromTheStoredSettings) {
    make_app(options());
    app->checkbox_states = {{2, false}};
    app->priority_states = {{1, 15}, {3, 0}};
    app->dwell_times = {{1, 30}};
    app->min_times = {{3, 4}};
    app->never_cut_to = {{1, {2, 9}}};
    app->window->populate_inputs({{1, "A"}, {2, "B"}, {3, "C"}});
    QGridLayout* grid = app->window->checkbox_layout;

    ASSERT_EQ(app->checkboxes.size(), 3U);
    EXPECT_EQ(grid->itemAtPosition(2, 2)->widget(), app->checkboxes[1].cb);
    EXPECT_EQ(grid->itemAtPosition(2, 0)->widget(), app->checkboxes[1].tally);
    EXPECT_NE(grid->itemAtPosition(3, 0), nullptr) << "the second row's panel";
    EXPECT_EQ(grid->columnStretch(3), 1);
    EXPECT_TRUE(app->checkboxes[0].cb->isChecked());
    EXPECT_FALSE(app->checkboxes[1].cb->isChecked());
    EXPECT_EQ(app->checkboxes[0].slider->value(), 10);
    EXPECT_EQ(app->checkboxes[1].slider->value(), 5);
    EXPECT_EQ(app->checkboxes[2].slider->value(), 1);
    auto* value_label = qobject_cast<QLabel*>(grid->itemAtPosition(0, 4)->widget());
    ASSERT_NE(value_label, nullptr);
    EXPECT_EQ(value_label->text(), "10");
    app->checkboxes[0].slider->setValue(3);
    EXPECT_EQ(value_label->text(), "3");
    EXPECT_EQ(app->checkboxes[0].dwell_edit->text(), "30");
    EXPECT_EQ(app->checkboxes[1].dwell_edit->text(), "");
    EXPECT_EQ(app->checkboxes[1].dwell_edit->placeholderText(), "–");
    EXPECT_EQ(app->input_min_edits.at(3)->text(), "4");
    ASSERT_EQ(app->input_never_cut_widgets.at(1).size(), 2U);
    EXPECT_TRUE(app->input_never_cut_widgets.at(1).at(2)->isChecked());
    EXPECT_FALSE(app->input_never_cut_widgets.at(1).at(3)->isChecked());
    EXPECT_EQ(app->input_never_cut_widgets.at(2).count(2), 0U);

    // Warning marks: 1 excludes 2 (disabled) but not 3; excluding 3 too marks it.
    QLabel* mark = app->input_warn_labels.at(1);
    EXPECT_TRUE(mark->isHidden());
    app->input_never_cut_widgets.at(1).at(3)->setChecked(true);
    EXPECT_FALSE(mark->isHidden());
    app->checkboxes[0].cb->setChecked(false);
    EXPECT_TRUE(mark->isHidden());

    // The expand toggle.
    auto* expand = qobject_cast<QPushButton*>(grid->itemAtPosition(0, 1)->widget());
    QWidget* panel = grid->itemAtPosition(1, 0)->widget();
    ASSERT_NE(expand, nullptr);
    EXPECT_EQ(expand->text(), "▶");
    EXPECT_TRUE(panel->isHidden());
    expand->click();
    EXPECT_EQ(expand->text(), "▼");
    EXPECT_FALSE(panel->isHidden());
    expand->click();
    EXPECT_EQ(expand->text(), "▶");

    // A rebuild leaves nothing of the old rows; a single input has no never-cut-to targets.
    const QPointer<QCheckBox> old = app->checkboxes[0].cb;
    app->window->populate_inputs({{5, "E"}});
    pump();
    EXPECT_TRUE(old.isNull());
    ASSERT_EQ(app->checkboxes.size(), 1U);
    EXPECT_TRUE(app->input_never_cut_widgets.at(5).empty());
    EXPECT_EQ(app->input_min_edits.size(), 1U);
    app->window->populate_inputs({});
    EXPECT_TRUE(app->checkboxes.empty());
    EXPECT_EQ(grid->count(), 0);
}

}  // namespace
}  // namespace morvane::test
