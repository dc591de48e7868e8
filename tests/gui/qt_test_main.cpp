// Test entry point for the widget tests: one QApplication, themed like the program, for all tests.
#include <QApplication>

#include <gtest/gtest.h>

#include "gui/theme.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    morvane::apply_dark_theme(app);
    return RUN_ALL_TESTS();
}
