#pragma once

#include <QApplication>
#include <QTest>

#include <curl/curl.h>

// QTEST_MAIN for window tests: headless unless told otherwise, and libcurl initialised before
// any thread starts, as the program's own main does.
#define VELMORA_WIDGET_TEST_MAIN(TestClass)                                                        \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        curl_global_init(CURL_GLOBAL_DEFAULT);                                                     \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
