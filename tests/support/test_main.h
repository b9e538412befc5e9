#pragma once

#include "test_process.h"

#include <QTest>

// QTEST_MAIN after prepare_test_process(), with `Application` (QCoreApplication, or
// QApplication for a test that shows widgets, which then includes it) made first.
#define VELMORA_TEST_MAIN(TestClass, Application)                                                  \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        const CurlGlobal curl = prepare_test_process();                                            \
        Application app(argc, argv);                                                               \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
