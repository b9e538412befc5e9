#pragma once

#include "test_process.h"

#include <QCoreApplication>
#include <QTest>

// QTEST_GUILESS_MAIN after prepare_test_process().
#define VELMORA_GUILESS_TEST_MAIN(TestClass)                                                       \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        const CurlGlobal curl = prepare_test_process();                                            \
        QCoreApplication app(argc, argv);                                                          \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
