#pragma once

#include <QApplication>
#include <QTest>

// QTEST_MAIN for widget tests run by hand: without a display they would abort, so they fall
// back to the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#define OFFSCREEN_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))                                         \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        TestObject test_object;                                                                    \
        return QTest::qExec(&test_object, argc, argv);                                             \
    }
