// The domain field holds whatever the user typed or pasted: endpoint_url must turn every text
// into an https address of the search path.
#include "endpoint.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

// The first byte picks how the rest becomes text: as UTF-8, which is what typing gives, or as
// raw UTF-16 code units, which reach lone surrogates and NULs as well.
QString domain_text(const uint8_t *data, size_t size)
{
    const auto *bytes = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    if (data[0] % 2 == 0)
        return QString::fromUtf8(bytes, length);
    QString units(length / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < units.size(); ++i)
        units[i] = QChar(char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
    return units;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString prefix = u"https://"_s;
    const QString path = u"/api/admin/v7/products/products/search"_s;

    const QString url = endpoint_url(domain_text(data, size));

    FUZZ_CHECK(url.startsWith(prefix));
    FUZZ_CHECK(url.endsWith(path));
    FUZZ_CHECK(url.size() >= prefix.size() + path.size());
    const QStringView clean_domain
        = QStringView(url).sliced(prefix.size(), url.size() - prefix.size() - path.size());
    FUZZ_CHECK(!clean_domain.startsWith(u'/') && !clean_domain.endsWith(u'/'));
    return 0;
}
