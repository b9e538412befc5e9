/*
 * Turns records into UTF-8 CSV and writes them to a QIODevice. Both write_record overloads start
 * from an emptied buffer and a reset encoder, join the fields with commas and hand over to
 * write_record_bytes, which checks for encoding errors and sends the bytes. The device may still
 * hold them in a buffer of its own until flush is called.
 */
#include "csv_writer.h"

#include <QFileDevice>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Searched one character at a time with Qt's vectorised search: the long descriptions make
// this the writer's hottest loop.
bool needs_quotes(QStringView text)
{
    return text.contains(u',') || text.contains(u'"') || text.contains(u'\r')
        || text.contains(u'\n');
}

// Merges several lambdas into one callable, so that std::visit picks the one matching the type
// held.
template<class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};

} // namespace

CsvWriter::CsvWriter(QIODevice *device)
    : m_device(device)
    , m_encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
{ }

bool CsvWriter::write_record(std::span<const CellValue> fields)
{
    m_record.resize(0);
    // Clears an encoding error left by an earlier record, which would otherwise make this one fail
    // too.
    m_encoder.resetState();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            m_record += ',';
        append_field(fields[i]);
    }
    return write_record_bytes();
}

bool CsvWriter::write_record(const QStringList &fields)
{
    m_record.resize(0);
    m_encoder.resetState();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            m_record += ',';
        append_text(fields[i]);
    }
    return write_record_bytes();
}

bool CsvWriter::flush()
{
    // A device that is not a file has nothing flushed here and counts as success.
    auto *file = qobject_cast<QFileDevice *>(m_device);
    if (!file || file->flush())
        return true;
    // A write cut short (a file size limit reached, a disk filling up) fails without a reason.
    // Trying once more either writes the rest or meets the system's refusal, which names it.
    file->unsetError();
    if (!file->flush())
        return fail(file->errorString());
    return true;
}

void CsvWriter::append_field(const CellValue &value)
{
    std::visit(Overloaded {
                   [](std::monostate) {},
                   [this](const QString &text) { append_text(text); },
                   [this](qint64 number) { m_record += QByteArray::number(number); },
                   [this](quint64 number) { m_record += QByteArray::number(number); },
                   [this](const JsonText &json) { append_text(json.text); },
               },
               value);
}

void CsvWriter::append_text(QStringView text)
{
    if (!needs_quotes(text)) {
        append_encoded(text);
        return;
    }
    m_record += '"';
    qsizetype from = 0;
    for (qsizetype quote = text.indexOf(u'"'); quote >= 0; quote = text.indexOf(u'"', from)) {
        append_encoded(text.sliced(from, quote + 1 - from));
        m_record += '"';
        from = quote + 1;
    }
    append_encoded(text.sliced(from));
    m_record += '"';
}

void CsvWriter::append_encoded(QStringView text)
{
    const qsizetype used = m_record.size();
    // requiredSpace() is an upper bound, so the buffer grows first and is then cut back to the end
    // actually written: with 10 bytes used, "ż" takes 2 and leaves a size of 12.
    m_record.resize(used + m_encoder.requiredSpace(text.size()));
    char *end = m_encoder.appendToBuffer(m_record.data() + used, text);
    m_record.resize(end - m_record.constData());
}

bool CsvWriter::write_record_bytes()
{
    // Checked before the device is touched, so a record with a lone surrogate leaves no bytes
    // there.
    if (m_encoder.hasError())
        return fail(u"tekst nie daje się zapisać w UTF-8 (niesparowany surogat)"_s);
    m_record += "\r\n";

    qint64 written = 0;
    while (written < m_record.size()) {
        const qint64 n = m_device->write(m_record.constData() + written, m_record.size() - written);
        // Zero counts as a failure too, or a device that takes nothing could keep this loop
        // spinning.
        if (n <= 0)
            return fail(m_device->errorString());
        written += n;
    }
    return true;
}

bool CsvWriter::fail(const QString &reason)
{
    m_error = reason;
    return false;
}
