#pragma once

#include "curl_easy.h"
#include "curl_test_main.h"
#include "fake_shop.h"

#include <QApplication>
#include <QTest>

// QTEST_MAIN for window tests: headless unless told otherwise, trusting the stand-in shop's
// authority with no proxy in between, and libcurl set up before any thread starts, as the
// program's own main does.
#define VELMORA_WIDGET_TEST_MAIN(TestClass)                                                        \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        fakeshop::trust_only_the_test_authority();                                                 \
        const CurlGlobal curl;                                                                     \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
