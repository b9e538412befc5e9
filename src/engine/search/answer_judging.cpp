#include "answer_judging.h"

#include "answer_pricing.h"
#include "https_post.h"
#include "inert_text.h"

#include <QStringDecoder>

#include <simdjson.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray charset_of(const QByteArray &content_type)
{
    const QList<QByteArray> parts = content_type.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.first(equals).trimmed().compare("charset", Qt::CaseInsensitive))
            continue;
        const QByteArray value = parameter.sliced(equals + 1).trimmed();
        const bool quoted = value.size() >= 2 && value.startsWith('"') && value.endsWith('"');
        return quoted ? value.sliced(1, value.size() - 2) : value;
    }
    return {};
}

// A byte-order mark is no JSON, but a reader may ignore it, and the other charsets' decoders
// drop theirs too.
QByteArray without_utf8_bom(QByteArray body)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    return body;
}

// Takes the body when it is UTF-8 already, so that the text is its only owner; otherwise
// decodes it once into UTF-8.
OrFailure<QByteArray> utf8_text(HttpAnswer &answer)
{
    const QByteArray charset = charset_of(answer.content_type);
    const auto encoding = QStringConverter::encodingForName(charset.constData());
    if (charset.isEmpty() || encoding == QStringConverter::Utf8)
        return without_utf8_bom(std::move(answer.body.bytes()));
    // Qt's name for "whatever this machine's locale uses" is no charset a server can mean.
    QStringDecoder decoder = encoding == QStringConverter::System
        ? QStringDecoder()
        : QStringDecoder(charset.constData());
    if (!decoder.isValid())
        return answer_failure(u"nieznane kodowanie znaków \"%1\" w Content-Type \"%2\""_s.arg(
            inert_header_text(charset), inert_header_text(answer.content_type)));
    const QString text = decoder.decode(std::exchange(answer.body.bytes(), {}));
    if (decoder.hasError())
        return answer_failure(u"odpowiedź nie jest poprawnym tekstem w kodowaniu %1"_s.arg(
            inert_header_text(charset)));
    return text.toUtf8();
}

} // namespace

OrFailure<ReadableAnswer> readable_answer(HttpAnswer answer)
{
    if (answer.status >= 400 && answer.status <= 599) {
        const QString reason = answer.reason_phrase.isEmpty()
            ? QString()
            : u" "_s + inert_header_text(answer.reason_phrase);
        return AttemptFailure { answer.status,
                                u"status błędu %1%2 z %3"_s.arg(QString::number(answer.status),
                                                                reason, inert_text(answer.url)) };
    }
    OrFailure<QByteArray> text = utf8_text(answer);
    if (const auto *problem = std::get_if<AttemptFailure>(&text))
        return *problem;
    ReadableAnswer readable { std::move(answer.body) };
    QByteArray &json = readable.text.bytes();
    json = std::move(std::get<QByteArray>(text));
    // simdjson reads up to its padding, 64 bytes, past the end. With that room in the buffer it
    // parses the text where it lies instead of first copying it into one of its own.
    json.reserve(json.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    const AnswerPrice price = price_of(json);
    readable.records_room = price.records_room;
    if (auto refusal = readable.text.charge_up_to(price.reading_cost))
        return memory_failure(*refusal);
    return readable;
}
