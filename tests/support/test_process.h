#pragma once

#include "curl_easy.h"
#include "fake_shop.h"

#include <QtGlobal>

// What every test process does first, before a test or a server starts a thread, so that a
// test run by hand from the build tree behaves as under CTest: headless unless told otherwise,
// no proxy between it and the stand-in shop, the test authority as the only one it trusts,
// and libcurl's process-wide set-up, which the returned object holds until main() returns.
[[nodiscard]] inline CurlGlobal prepare_test_process()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    fakeshop::trust_only_the_test_authority();
    return {};
}
