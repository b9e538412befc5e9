#pragma once

#include "test_process.h"

#include <QApplication>
#include <QTest>

// QTEST_MAIN for window tests, after prepare_test_process().
#define VELMORA_WIDGET_TEST_MAIN(TestClass)                                                        \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        const CurlGlobal curl = prepare_test_process();                                            \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
