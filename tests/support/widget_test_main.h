#pragma once

#include "curl_easy.h"
#include "curl_test_main.h"

#include <QApplication>
#include <QTest>

// QTEST_MAIN for window tests: headless unless told otherwise, no proxy between the run and
// the loopback shop, and libcurl set up before any thread starts, as the program's main does.
#define VELMORA_WIDGET_TEST_MAIN(TestClass)                                                        \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        bypass_proxies();                                                                          \
        const CurlGlobal curl;                                                                     \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
