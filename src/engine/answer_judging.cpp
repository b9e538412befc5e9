#include "answer_judging.h"

#include "https_post.h"
#include "json_value.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

namespace {

// Far deeper than any product answer, so that a hostile depth is refused before it costs much.
constexpr size_t MAX_JSON_DEPTH = 256;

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
QByteArray without_utf8_bom(const QByteArray &body)
{
    return body.startsWith("\xEF\xBB\xBF") ? body.sliced(3) : body;
}

Outcome<QByteArray> utf8_text(const HttpAnswer &answer)
{
    const QByteArray charset = charset_of(answer.content_type);
    const auto encoding = QStringConverter::encodingForName(charset.constData());
    if (charset.isEmpty() || encoding == QStringConverter::Utf8)
        return without_utf8_bom(answer.body);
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

Outcome<simdjson::dom::object> judge_answer(const HttpAnswer &answer, simdjson::dom::parser &parser)
{
    if (answer.status >= 400 && answer.status <= 599) {
        const QString reason = answer.reason_phrase.isEmpty()
            ? QString()
            : QStringLiteral(" ") + QString::fromLatin1(answer.reason_phrase);
        return AttemptFailure { answer.status,
                                QStringLiteral("status błędu %1%2 z %3")
                                    .arg(QString::number(answer.status), reason, answer.url) };
    }
    const Outcome<QByteArray> text = utf8_text(answer);
    if (const auto *problem = std::get_if<AttemptFailure>(&text))
        return *problem;
    const QByteArray &json = std::get<QByteArray>(text);

    if (parser.allocate(size_t(json.size()), MAX_JSON_DEPTH) != simdjson::SUCCESS)
        return failure(
            QStringLiteral("brak pamięci: nie da się odczytać odpowiedzi o rozmiarze %1 B")
                .arg(json.size()));
    simdjson::dom::element root;
    if (const auto error = parser.parse(json.constData(), size_t(json.size())).get(root))
        return not_json(json, error);
    simdjson::dom::object object;
    if (root.get(object) != simdjson::SUCCESS)
        return failure(QStringLiteral("odpowiedź to %1, a nie obiekt JSON").arg(json_kind(root)));
    return object;
}
