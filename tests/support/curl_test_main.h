#pragma once

#include "curl_easy.h"

#include <QCoreApplication>
#include <QTest>

// The tests talk to servers on the loopback only; a proxy of the machine must not come between.
inline void bypass_proxies()
{
    for (const char *name :
         { "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        qunsetenv(name);
}

// QTEST_GUILESS_MAIN with libcurl set up first, before the test or a server starts a thread.
#define CURL_TEST_MAIN(TestObject)                                                                 \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        bypass_proxies();                                                                          \
        const CurlGlobal curl;                                                                     \
        QCoreApplication app(argc, argv);                                                          \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
