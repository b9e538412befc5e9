// Any cells, texts of any characters included, must come back from the product file as they
// went in, read by a reader that accepts the dialect and nothing looser.
#include "cell_value.h"
#include "csv_record.h"
#include "field_text.h"
#include "fuzz_check.h"
#include "strict_csv.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using Record = QList<CellValue>;

// Reads the input as a list of records. Each cell starts with a byte whose low three bits give
// its kind; a text's length follows in two bytes in the machine's order, 0xFFFF meaning the
// rest of the input. make_fuzz_seeds writes the same format.
class CellReader
{
public:
    CellReader(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    { }

    QList<Record> records()
    {
        QList<Record> records;
        Record record;
        while (m_at < m_size) {
            switch (m_data[m_at++] % 8) {
            case 0:
                record.append(CellValue {});
                break;
            case 1:
                // An empty record is no record: the run always writes 25 or 3 fields.
                if (!record.isEmpty())
                    records.append(std::exchange(record, {}));
                break;
            case 2:
            case 3:
                record.append(utf8_text());
                break;
            case 4:
                record.append(utf16_text());
                break;
            case 5:
                record.append(number<qint64>());
                break;
            case 6:
                record.append(number<quint64>());
                break;
            case 7:
                record.append(JsonText { utf8_text() });
                break;
            }
        }
        if (!record.isEmpty())
            records.append(record);
        return records;
    }

private:
    size_t length(size_t unit)
    {
        const size_t wanted = number<quint16>();
        const size_t available = (m_size - m_at) / unit;
        return wanted == 0xFFFF ? available : std::min(wanted, available);
    }

    // Bytes that are no UTF-8 become replacement characters, as they do in a JSON reader.
    QString utf8_text()
    {
        const size_t n = length(1);
        QString text
            = QString::fromUtf8(reinterpret_cast<const char *>(m_data + m_at), qsizetype(n));
        m_at += n;
        return text;
    }

    // Raw UTF-16 code units: lone surrogates and NULs too, which no valid UTF-8 can carry.
    QString utf16_text()
    {
        const size_t n = length(2);
        QString text(qsizetype(n), Qt::Uninitialized);
        for (size_t i = 0; i < n; ++i, m_at += 2)
            text[qsizetype(i)] = QChar(char16_t(m_data[m_at] | m_data[m_at + 1] << 8));
        return text;
    }

    template<typename Number> Number number()
    {
        Number value = 0;
        const size_t n = std::min(sizeof(Number), m_size - m_at);
        std::memcpy(&value, m_data + m_at, n);
        m_at += n;
        return value;
    }

    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

const QString *text_of(const CellValue &cell)
{
    if (const auto *text = std::get_if<QString>(&cell))
        return text;
    if (const auto *json = std::get_if<JsonText>(&cell))
        return &json->text;
    return nullptr;
}

bool encodable(const Record &record)
{
    for (const CellValue &cell : record) {
        const QString *text = text_of(cell);
        if (text && !QStringView(*text).isValidUtf16())
            return false;
    }
    return true;
}

QList<QByteArray> expected_fields(const Record &record)
{
    QList<QByteArray> fields;
    for (const CellValue &cell : record)
        fields.append(field_text(cell).toUtf8());
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray file;
    QList<QList<QByteArray>> written;

    for (const Record &record : CellReader(data, size).records()) {
        const std::optional<QByteArray> bytes = csv_record(record);
        // Only a text that UTF-8 cannot carry may fail a record, and then it gives no bytes.
        FUZZ_CHECK(bytes.has_value() == encodable(record));
        if (bytes) {
            file += *bytes;
            written.append(expected_fields(record));
        }
    }

    const StrictCsv read = read_strict_csv(file);
    if (!read.error.isEmpty())
        std::fprintf(stderr, "strict reader: %s\n", qPrintable(read.error));
    FUZZ_CHECK(read.error.isEmpty());
    FUZZ_CHECK(read.records == written);
    return 0;
}
