#include "answer_parsing.h"

#include "out_of_range_numbers.h"

#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {

// simdjson reads up to this many bytes past the end of a text.
constexpr auto PADDING = qsizetype(simdjson::SIMDJSON_PADDING);

// simdjson says what is wrong but not where; Qt's reader, run only on text that was already
// refused, tells where reading stopped.
AttemptFailure refusal(const QByteArray &text, simdjson::error_code error)
{
    if (error == simdjson::MEMALLOC)
        return answer_failure(
            u"brak pamięci: nie da się odczytać odpowiedzi o rozmiarze %1 B"_s.arg(text.size()));
    if (text.trimmed().isEmpty())
        return answer_failure(u"odpowiedź nie jest tekstem JSON: jest pusta"_s);
    QJsonParseError located;
    QJsonDocument::fromJson(text, &located);
    if (located.error == QJsonParseError::NoError) {
        // Too deep or a lone surrogate: JSON, but not ours.
        return answer_failure(
            u"odpowiedź to tekst JSON, którego ten program nie umie odczytać: %1"_s.arg(
                QString::fromUtf8(simdjson::error_message(error))));
    }
    return answer_failure(
        u"odpowiedź nie jest tekstem JSON: %1, czytanie przerwane na bajcie %2 z %3"_s.arg(
            located.errorString(), QString::number(located.offset), QString::number(text.size())));
}

// A text parsed, with the parser that holds its document; MEMALLOC when no parser could have
// room for it.
struct Parsed
{
    ParserPool::Lease parser;
    simdjson::dom::element root;
    simdjson::error_code error = simdjson::SUCCESS;
};

Parsed parse(const QByteArray &json, ParserPool &parsers)
{
    Parsed parsed { parsers.borrow(size_t(json.size())), {}, simdjson::MEMALLOC };
    if (parsed.parser)
        parsed.error
            = parsed.parser->parse(json.constData(), size_t(json.size()), false).get(parsed.root);
    return parsed;
}

// The text parsed again with its numbers past 64 bits quoted; the quoted text takes its place
// once it parses.
Parsed parse_quoted(QByteArray &json, const std::vector<OutOfRangeNumber> &quoted,
                    ParserPool &parsers)
{
    QByteArray with_quotes = with_numbers_quoted(json, quoted, PADDING);
    Parsed parsed = parse(with_quotes, parsers);
    if (parsed.error == simdjson::SUCCESS)
        json = std::move(with_quotes);
    return parsed;
}

} // namespace

OrFailure<ParsedAnswer> parse_answer(ReadableAnswer answer, ParserPool &parsers)
{
    QByteArray &json = answer.text.bytes();
    Parsed parsed = parse(json, parsers);
    std::vector<OutOfRangeNumber> quoted;
    if (parsed.error == simdjson::NUMBER_ERROR)
        quoted = out_of_range_numbers(json);
    if (!quoted.empty()) {
        // No parser is held while the quoted copy waits for its room.
        parsed.parser.reset();
        const qsizetype copy_bytes = json.size() + 2 * qsizetype(quoted.size()) + PADDING;
        if (auto refused = answer.text.charge_up_to(answer.text.charged() + copy_bytes))
            return memory_failure(*refused);
        parsed = parse_quoted(json, quoted, parsers);
    }
    if (parsed.error != simdjson::SUCCESS)
        return refusal(json, parsed.error);
    AnswerValues values(parsed.root, quoted);
    simdjson::dom::object root;
    if (parsed.root.get(root) != simdjson::SUCCESS)
        return answer_failure(
            u"odpowiedź to %1, a nie obiekt JSON"_s.arg(values.kind_name(parsed.root)));
    return ParsedAnswer { std::move(parsed.parser), root, std::move(values), std::move(answer.text),
                          answer.records_room };
}
