#include "csv_writer.h"

#include <QFileDevice>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool needs_quotes(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c == u',' || c == u'"' || c == u'\r' || c == u'\n'; });
}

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
    m_record.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            m_record += u',';
        append_field(fields[i]);
    }
    return write_encoded_record();
}

bool CsvWriter::write_record(const QStringList &fields)
{
    m_record.clear();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            m_record += u',';
        append_text(fields[i]);
    }
    return write_encoded_record();
}

bool CsvWriter::flush()
{
    auto *file = qobject_cast<QFileDevice *>(m_device);
    if (file && !file->flush())
        return fail(file->errorString());
    return true;
}

void CsvWriter::append_field(const CellValue &value)
{
    std::visit(Overloaded {
                   [](std::monostate) {},
                   [this](const QString &text) { append_text(text); },
                   [this](qint64 number) { m_record += QString::number(number); },
                   [this](quint64 number) { m_record += QString::number(number); },
                   [this](const JsonText &json) { append_text(json.text); },
               },
               value);
}

void CsvWriter::append_text(const QString &text)
{
    if (!needs_quotes(text)) {
        m_record += text;
        return;
    }
    m_record += u'"';
    for (QChar c : text) {
        if (c == u'"')
            m_record += u'"';
        m_record += c;
    }
    m_record += u'"';
}

bool CsvWriter::write_encoded_record()
{
    m_record += u"\r\n"_s;
    m_encoder.resetState();
    const QByteArray bytes = m_encoder.encode(m_record);
    if (m_encoder.hasError())
        return fail(u"tekst nie daje się zapisać w UTF-8 (niesparowany surogat)"_s);

    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = m_device->write(bytes.constData() + written, bytes.size() - written);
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
