#pragma once

#include "curl_easy.h"
#include "fake_shop.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <curl/curl.h>

#include <chrono>

inline constexpr char SEARCH_PATH[] = "/api/admin/v7/products/products/search";

// The product search request for one page, as a run sends it.
inline QByteArray search_request_body(int page)
{
    return R"({"params": {"returnProducts": "active", "resultsPage": )" + QByteArray::number(page)
        + "}}";
}

struct ShopAnswer
{
    CURLcode code = CURLE_OK;
    // 0 unless the whole answer arrived.
    long status = 0;
    QByteArray content_type;
    QByteArray redirect_url;
    QByteArray body;
};

// A bare client of the stand-in shop's search endpoint, trusting the test authority only, for
// tests of the shop itself. One easy handle, reused like a run's worker's, so its connection
// is kept alive between posts.
class ShopClient
{
public:
    ShopAnswer post(const QString &host_and_port, const QByteArray &body,
                    const QList<QByteArray> &headers = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        CURL *curl = m_curl.get();
        const QByteArray url = "https://" + host_and_port.toLatin1() + SEARCH_PATH;
        const QByteArray ca = fakeshop::test_ca_bundle_path().toLocal8Bit();
        curl_slist *list = nullptr;
        for (const QByteArray &header : headers)
            list = curl_slist_append(list, header.constData());
        ShopAnswer answer;
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeout.count()));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ShopClient::append);
        answer.code = curl_easy_perform(curl);
        if (answer.code == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        const char *content_type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
        answer.content_type = content_type;
        const char *redirect_url = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect_url);
        answer.redirect_url = redirect_url;
        curl_slist_free_all(list);
        return answer;
    }

private:
    static size_t append(char *data, size_t size, size_t count, void *body)
    {
        const size_t bytes = size * count;
        static_cast<QByteArray *>(body)->append(data, qsizetype(bytes));
        return bytes;
    }

    CurlEasy m_curl;
};
