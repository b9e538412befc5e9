#include "answer_judging.h"

#include "https_post.h"
#include "json_value.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

namespace {

// Far deeper than any product answer, so that a hostile depth is refused before it costs much.
constexpr size_t MAX_JSON_DEPTH = 256;
// A parser sized for a document this many times larger than the answer is replaced, so that a
// worker that once read an unusually large page does not hold its buffers for the whole run.
constexpr size_t MAX_PARSER_OVERSIZE = 4;

AttemptFailure failure(const QString &description)
{
    return { std::nullopt, description };
}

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

// Takes the body when it is UTF-8 already, so that the text is its only owner.
Outcome<QByteArray> utf8_text(HttpAnswer &answer)
{
    const QByteArray charset = charset_of(answer.content_type);
    const auto encoding = QStringConverter::encodingForName(charset.constData());
    if (charset.isEmpty() || encoding == QStringConverter::Utf8)
        return without_utf8_bom(std::move(answer.body));
    // Qt's name for "whatever this machine's locale uses" is no charset a server can mean.
    QStringDecoder decoder = encoding == QStringConverter::System
        ? QStringDecoder()
        : QStringDecoder(charset.constData());
    if (!decoder.isValid())
        return failure(
            QStringLiteral("nieznane kodowanie znaków \"%1\" w Content-Type \"%2\"")
                .arg(QString::fromLatin1(charset), QString::fromLatin1(answer.content_type)));
    const QString text = decoder.decode(answer.body);
    if (decoder.hasError())
        return failure(QStringLiteral("odpowiedź nie jest poprawnym tekstem w kodowaniu %1")
                           .arg(QString::fromLatin1(charset)));
    return text.toUtf8();
}

// simdjson grows its buffers to the largest document it has read and never shrinks them.
bool fit_parser(simdjson::dom::parser &parser, size_t size)
{
    if (parser.capacity() > MAX_PARSER_OVERSIZE * size)
        parser = simdjson::dom::parser();
    if (parser.capacity() >= size && parser.max_depth() == MAX_JSON_DEPTH)
        return true;
    return parser.allocate(size, MAX_JSON_DEPTH) == simdjson::SUCCESS;
}

// simdjson says what is wrong but not where; Qt's reader, run only on text that was already
// refused, tells where reading stopped.
AttemptFailure not_json(const QByteArray &text, simdjson::error_code error)
{
    if (text.trimmed().isEmpty())
        return failure(QStringLiteral("odpowiedź nie jest tekstem JSON: jest pusta"));
    QJsonParseError located;
    QJsonDocument::fromJson(text, &located);
    if (located.error == QJsonParseError::NoError) {
        // Too deep, a whole number beyond 64 bits or a lone surrogate: JSON, but not ours.
        return failure(
            QStringLiteral("odpowiedź to tekst JSON, którego ten program nie umie odczytać: %1")
                .arg(QString::fromUtf8(simdjson::error_message(error))));
    }
    return failure(
        QStringLiteral("odpowiedź nie jest tekstem JSON: %1, czytanie przerwane na bajcie %2 z %3")
            .arg(located.errorString(), QString::number(located.offset),
                 QString::number(text.size())));
}

} // namespace

Outcome<simdjson::dom::object> judge_answer(HttpAnswer answer, simdjson::dom::parser &parser)
{
    if (answer.status >= 400 && answer.status <= 599) {
        const QString reason = answer.reason_phrase.isEmpty()
            ? QString()
            : QStringLiteral(" ") + QString::fromLatin1(answer.reason_phrase);
        return AttemptFailure { answer.status,
                                QStringLiteral("status błędu %1%2 z %3")
                                    .arg(QString::number(answer.status), reason, answer.url) };
    }
    Outcome<QByteArray> text = utf8_text(answer);
    if (const auto *problem = std::get_if<AttemptFailure>(&text))
        return *problem;
    QByteArray &json = std::get<QByteArray>(text);
    // simdjson reads up to its padding, 64 bytes, past the end. With that room in the buffer it
    // parses the text where it lies instead of first copying it into one of its own.
    json.reserve(json.size() + qsizetype(simdjson::SIMDJSON_PADDING));

    if (!fit_parser(parser, size_t(json.size())))
        return failure(
            QStringLiteral("brak pamięci: nie da się odczytać odpowiedzi o rozmiarze %1 B")
                .arg(json.size()));
    simdjson::dom::element root;
    if (const auto error = parser.parse(json.constData(), size_t(json.size()), false).get(root))
        return not_json(json, error);
    simdjson::dom::object object;
    if (root.get(object) != simdjson::SUCCESS)
        return failure(QStringLiteral("odpowiedź to %1, a nie obiekt JSON").arg(json_kind(root)));
    return object;
}
