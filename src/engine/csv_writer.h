#pragma once

#include "cell_value.h"

#include <QString>
#include <QStringEncoder>
#include <QStringList>

#include <span>

class QIODevice;

// Writes records in the export files' dialect: UTF-8 without a byte-order mark, comma
// separated, CR LF after every record, a field quoted only when it holds a comma, a double
// quote, CR or LF. Every failure is kept in error_string(), never ignored: a full disk must end
// the run rather than leave a short file behind.
class CsvWriter
{
public:
    explicit CsvWriter(QIODevice *device);

    [[nodiscard]] bool write_record(std::span<const CellValue> fields);
    [[nodiscard]] bool write_record(const QStringList &fields);
    // Hands buffered bytes to the system, so that what was written survives the process.
    [[nodiscard]] bool flush();

    QString error_string() const { return m_error; }

private:
    void append_field(const CellValue &value);
    void append_text(QStringView text);
    void append_encoded(QStringView text);
    bool write_record_bytes();
    bool fail(const QString &reason);

    QIODevice *m_device;
    QStringEncoder m_encoder;
    // The record being built, already UTF-8; reused so that its capacity stays.
    QByteArray m_record;
    QString m_error;
};
