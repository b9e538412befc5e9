#include "answer_parsing.h"

#include "out_of_range_numbers.h"

#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {

// simdjson says what is wrong but not where; Qt's reader, run only on text that was already
// refused, tells where reading stopped.
AttemptFailure not_json(const QByteArray &text, simdjson::error_code error)
{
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

struct Parsed
{
    ParserPool::Lease parser;
    simdjson::dom::element root;
    simdjson::error_code error = simdjson::SUCCESS;
};

Outcome<Parsed> parse(const QByteArray &json, ParserPool &parsers)
{
    Parsed parsed;
    parsed.parser = parsers.borrow(size_t(json.size()));
    if (!parsed.parser)
        return answer_failure(
            u"brak pamięci: nie da się odczytać odpowiedzi o rozmiarze %1 B"_s.arg(json.size()));
    parsed.error
        = parsed.parser->parse(json.constData(), size_t(json.size()), false).get(parsed.root);
    return parsed;
}

// The text refused only for its numbers past 64 bits, parsed again with them quoted; the quoted
// text takes its place once it parses. No parser is held while the copy waits for its room.
Outcome<Parsed> parse_quoted(PageBuffer &text, const std::vector<OutOfRangeNumber> &quoted,
                             ParserPool &parsers)
{
    QByteArray &json = text.bytes();
    const auto padding = qsizetype(simdjson::SIMDJSON_PADDING);
    const qsizetype copy_bytes = json.size() + 2 * qsizetype(quoted.size()) + padding;
    if (auto refusal = text.cover(text.charged() + copy_bytes))
        return memory_failure(*refusal);
    QByteArray with_quotes = with_numbers_quoted(json, quoted, padding);
    Outcome<Parsed> parsed = parse(with_quotes, parsers);
    if (const auto *read = std::get_if<Parsed>(&parsed); read && read->error == simdjson::SUCCESS)
        json = std::move(with_quotes);
    return parsed;
}

} // namespace

Outcome<ParsedAnswer> parse_answer(ReadableAnswer answer, ParserPool &parsers)
{
    QByteArray &json = answer.text.bytes();
    Outcome<Parsed> parsed = parse(json, parsers);
    std::vector<OutOfRangeNumber> quoted;
    if (auto *first = std::get_if<Parsed>(&parsed); first && first->error == simdjson::NUMBER_ERROR)
        quoted = out_of_range_numbers(json);
    if (!quoted.empty()) {
        std::get<Parsed>(parsed).parser.reset();
        parsed = parse_quoted(answer.text, quoted, parsers);
    }
    if (const auto *problem = std::get_if<AttemptFailure>(&parsed))
        return *problem;
    Parsed &read = std::get<Parsed>(parsed);
    if (read.error != simdjson::SUCCESS)
        return not_json(json, read.error);
    AnswerValues values(read.root, quoted);
    simdjson::dom::object root;
    if (read.root.get(root) != simdjson::SUCCESS)
        return answer_failure(
            u"odpowiedź to %1, a nie obiekt JSON"_s.arg(values.kind_name(read.root)));
    return ParsedAnswer { std::move(read.parser), root, std::move(values), std::move(answer.text),
                          answer.records_room };
}
