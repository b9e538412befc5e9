#pragma once

#include "curl_easy.h"
#include "fake_shop.h"

#include <QCoreApplication>
#include <QTest>

// QTEST_GUILESS_MAIN with libcurl set up first, before the test or a server starts a thread.
#define CURL_TEST_MAIN(TestObject)                                                                 \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        fakeshop::bypass_proxies();                                                                \
        const CurlGlobal curl;                                                                     \
        QCoreApplication app(argc, argv);                                                          \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
