#include "answer_reading.h"

#include "byte_scan.h"
#include "csv_record.h"
#include "https_post.h"
#include "inert_text.h"
#include "out_of_range_numbers.h"
#include "page_buffers.h"
#include "product_row.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

#include <simdjson.h>

#include <array>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// Far deeper than any product answer, so that a hostile depth is refused before it costs much.
constexpr size_t MAX_JSON_DEPTH = 256;
// A parser sized for a document this many times larger than the answer is replaced, so that a
// worker that once read an unusually large page does not hold its buffers for the whole run.
constexpr size_t MAX_PARSER_OVERSIZE = 4;
// Beyond this a parser is let go after its answer: what it touched stays resident otherwise,
// outside the budget, in every worker that once met a large answer.
constexpr size_t MAX_KEPT_PARSER_BYTES = size_t(16) * 1024 * 1024;

constexpr std::string_view RESULTS = "results";
constexpr std::string_view LANG_DATA = "productDescriptionsLangData";
constexpr std::string_view LANG_ID = "langId";
constexpr std::array<std::string_view, 3> TEXT_MEMBERS
    = { "productName", "productDescription", "productLongDescription" };

AttemptFailure failure(const QString &description)
{
    return { std::nullopt, description };
}

AttemptFailure out_of_budget(const MemoryShare &share)
{
    return failure(
        u"za duża odpowiedź: %1"_s.arg(memory_budget_exhausted(share.budget()->limit())));
}

// ---- Judging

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
        return failure(u"nieznane kodowanie znaków \"%1\" w Content-Type \"%2\""_s.arg(
            inert_header_text(charset), inert_header_text(answer.content_type)));
    const QString text = decoder.decode(std::exchange(answer.body, {}));
    if (decoder.hasError())
        return failure(u"odpowiedź nie jest poprawnym tekstem w kodowaniu %1"_s.arg(
            inert_header_text(charset)));
    return text.toUtf8();
}

// How many bytes of `text` are one of the four characters that can stand before a JSON value
// or key: every value costs the parser its tape slots and indexes, so their count bounds what
// parsing costs beyond the texts themselves.
qint64 value_starts(const QByteArray &text)
{
    return qint64(
        count_bytes<',', ':', '[', '{'>(std::string_view(text.constData(), size_t(text.size()))));
}

// An upper bound of what the parser touches for `text`: its copy of the texts, and per value
// two tape slots, two indexes, a text's length prefix and a container's end.
qint64 parsing_cost(const QByteArray &text)
{
    constexpr qint64 BYTES_PER_VALUE = 48;
    constexpr qint64 FIXED_BYTES = qint64(64) * 1024;
    return text.size() + BYTES_PER_VALUE * (value_starts(text) + 1) + FIXED_BYTES;
}

// simdjson grows its buffers to the largest document it has read and never shrinks them. Grown
// to the page at hand alone, a parser grew again for nearly every larger page of a run, and each
// time the kernel unmapped its buffers and faulted new ones in; with a quarter to spare it grows
// about once. Room never used is never touched, so it costs no memory.
bool fit_parser(simdjson::dom::parser &parser, size_t size)
{
    if (parser.capacity() > MAX_PARSER_OVERSIZE * size)
        parser = simdjson::dom::parser();
    if (parser.capacity() >= size && parser.max_depth() == MAX_JSON_DEPTH)
        return true;
    return parser.allocate(size + size / 4, MAX_JSON_DEPTH) == simdjson::SUCCESS;
}

void let_go_if_large(simdjson::dom::parser &parser)
{
    if (parser.capacity() > MAX_KEPT_PARSER_BYTES)
        parser = simdjson::dom::parser();
}

// The value's kind; a quoted number's is a number's.
element_type kind_of(const element &value, const NumberStrings &numbers)
{
    const std::optional<std::string_view> number = numbers.number_text(value);
    if (!number)
        return value.type();
    return number->find_first_of(".eE") == std::string_view::npos ? element_type::INT64
                                                                  : element_type::DOUBLE;
}

QString json_kind(const element &value, const NumberStrings &numbers)
{
    switch (kind_of(value, numbers)) {
    case element_type::NULL_VALUE:
        return u"null"_s;
    case element_type::BOOL:
        return u"wartość logiczna"_s;
    case element_type::INT64:
    case element_type::UINT64:
        return u"liczba całkowita"_s;
    case element_type::DOUBLE:
        return u"liczba zmiennoprzecinkowa"_s;
    case element_type::STRING:
        return u"tekst"_s;
    case element_type::ARRAY:
        return u"tablica"_s;
    case element_type::OBJECT:
        return u"obiekt"_s;
    }
    return u"nieznana wartość"_s;
}

// simdjson says what is wrong but not where; Qt's reader, run only on text that was already
// refused, tells where reading stopped.
AttemptFailure not_json(const QByteArray &text, simdjson::error_code error)
{
    if (text.trimmed().isEmpty())
        return failure(u"odpowiedź nie jest tekstem JSON: jest pusta"_s);
    QJsonParseError located;
    QJsonDocument::fromJson(text, &located);
    if (located.error == QJsonParseError::NoError) {
        // Too deep or a lone surrogate: JSON, but not ours.
        return failure(u"odpowiedź to tekst JSON, którego ten program nie umie odczytać: %1"_s.arg(
            QString::fromUtf8(simdjson::error_message(error))));
    }
    return failure(
        u"odpowiedź nie jest tekstem JSON: %1, czytanie przerwane na bajcie %2 z %3"_s.arg(
            located.errorString(), QString::number(located.offset), QString::number(text.size())));
}

AttemptFailure parser_out_of_memory(qsizetype size)
{
    return failure(u"brak pamięci: nie da się odczytać odpowiedzi o rozmiarze %1 B"_s.arg(size));
}

// A text that simdjson refused for a number it cannot hold is read again with such numbers
// quoted (out_of_range_numbers.h), and the quoted text, paid as the text was, takes its place.
Outcome<element> parse_json(simdjson::dom::parser &parser, QByteArray &json, MemoryShare &text,
                            MemoryShare &parsing, NumberStrings &numbers)
{
    element root;
    auto error = parser.parse(json.constData(), size_t(json.size()), false).get(root);
    std::optional<QuotedNumbers> quoted;
    if (error == simdjson::NUMBER_ERROR)
        quoted = quote_out_of_range_numbers(json, qsizetype(simdjson::SIMDJSON_PADDING));
    if (quoted) {
        if (!text.cover(quoted->json.size()) || !parsing.cover(parsing_cost(quoted->json)))
            return out_of_budget(parsing);
        if (!fit_parser(parser, size_t(quoted->json.size())))
            return parser_out_of_memory(quoted->json.size());
        error
            = parser.parse(quoted->json.constData(), size_t(quoted->json.size()), false).get(root);
        if (error == simdjson::SUCCESS) {
            json = std::move(quoted->json);
            numbers = NumberStrings(root, quoted->string_indexes);
        }
    }
    if (error != simdjson::SUCCESS)
        return not_json(json, error);
    return root;
}

// The parsed answer object, valid until the parser's next parse, and what the parser holds of
// the budget meanwhile.
struct JudgedAnswer
{
    object root;
    NumberStrings numbers;
    MemoryShare parsing;
    // The JSON text's buffer, no longer needed once parsed, and its share of the budget: the
    // records take about as much, so they are written into it.
    QByteArray spare;
    MemoryShare spare_share;
};

Outcome<JudgedAnswer> judge(HttpAnswer &answer, simdjson::dom::parser &parser)
{
    if (answer.status >= 400 && answer.status <= 599) {
        const QString reason = answer.reason_phrase.isEmpty()
            ? QString()
            : u" "_s + inert_header_text(answer.reason_phrase);
        return AttemptFailure { answer.status,
                                u"status błędu %1%2 z %3"_s.arg(QString::number(answer.status),
                                                                reason, inert_text(answer.url)) };
    }
    Outcome<QByteArray> text = utf8_text(answer);
    if (const auto *problem = std::get_if<AttemptFailure>(&text))
        return *problem;
    QByteArray json = std::move(std::get<QByteArray>(text));
    MemoryShare parsing(answer.share.budget());
    if (!answer.share.cover(json.size()) || !parsing.cover(parsing_cost(json)))
        return out_of_budget(parsing);
    // simdjson reads up to its padding, 64 bytes, past the end. With that room in the buffer it
    // parses the text where it lies instead of first copying it into one of its own.
    json.reserve(json.size() + qsizetype(simdjson::SIMDJSON_PADDING));

    if (!fit_parser(parser, size_t(json.size())))
        return parser_out_of_memory(json.size());
    NumberStrings numbers;
    const Outcome<element> root = parse_json(parser, json, answer.share, parsing, numbers);
    if (const auto *problem = std::get_if<AttemptFailure>(&root))
        return *problem;
    object root_object;
    if (std::get<element>(root).get(root_object) != simdjson::SUCCESS)
        return failure(u"odpowiedź to %1, a nie obiekt JSON"_s.arg(
            json_kind(std::get<element>(root), numbers)));
    // The parser keeps its own copy of every text, so the body's buffer is free from now on.
    return JudgedAnswer { root_object, std::move(numbers), std::move(parsing), std::move(json),
                          std::move(answer.share) };
}

// ---- Conversion

// The member's value, the last one when a name repeats, as most JSON readers take it.
std::optional<element> member(const object &owner, std::string_view name)
{
    std::optional<element> found;
    for (const simdjson::dom::key_value_pair field : owner) {
        if (field.key == name)
            found = field.value;
    }
    return found;
}

AttemptFailure malformed(const QString &what)
{
    return failure(u"błędne dane produktu: %1"_s.arg(what));
}

QString product_path(qsizetype product)
{
    return u"results[%1]"_s.arg(product);
}

QString lang_data_path(qsizetype product)
{
    return u"results[%1].productDescriptionsLangData"_s.arg(product);
}

QString entry_path(qsizetype product, qsizetype entry)
{
    return u"%1[%2]"_s.arg(lang_data_path(product)).arg(entry);
}

// The one rule for both lists: an array gives its elements; an absent member, an empty text
// and an empty object give nothing; anything else is malformed.
Outcome<std::optional<array>> list_member(const object &owner, std::string_view name,
                                          const QString &path, const NumberStrings &numbers)
{
    const std::optional<element> value = member(owner, name);
    if (!value)
        return std::optional<array>();
    switch (kind_of(*value, numbers)) {
    case element_type::ARRAY:
        return std::optional<array>(value->get_array().value_unsafe());
    case element_type::STRING:
        if (value->get_string().value_unsafe().empty())
            return std::optional<array>();
        return malformed(u"%1 to niepusty tekst, a nie tablica"_s.arg(path));
    case element_type::OBJECT:
        if (value->get_object().value_unsafe().size() == 0)
            return std::optional<array>();
        return malformed(u"%1 to niepusty obiekt, a nie tablica"_s.arg(path));
    default:
        return malformed(u"%1 to %2, a nie tablica"_s.arg(path, json_kind(*value, numbers)));
    }
}

std::optional<size_t> language_index(const element &lang_id)
{
    static const auto codes = [] {
        std::array<QByteArray, LANGUAGES.size()> utf8;
        for (size_t i = 0; i < LANGUAGES.size(); ++i)
            utf8[i] = LANGUAGES[i].toUtf8();
        return utf8;
    }();
    std::string_view code;
    if (lang_id.get(code) != simdjson::SUCCESS)
        return std::nullopt;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (code == std::string_view(codes[i].constData(), size_t(codes[i].size())))
            return i;
    }
    return std::nullopt;
}

// lang_map, keeping only the codes of LANGUAGES: nothing else is ever looked up. A later entry
// with the same code replaces the earlier one whole.
using LangMap = std::array<std::optional<object>, LANGUAGES.size()>;

Outcome<LangMap> lang_map(const object &product, qsizetype product_index,
                          const NumberStrings &numbers)
{
    const auto entries = list_member(product, LANG_DATA, lang_data_path(product_index), numbers);
    if (const auto *problem = std::get_if<AttemptFailure>(&entries))
        return *problem;
    LangMap map;
    const std::optional<array> &list = std::get<std::optional<array>>(entries);
    if (!list)
        return map;
    qsizetype entry_index = 0;
    for (const element value : *list) {
        object entry;
        if (value.get(entry) != simdjson::SUCCESS)
            return malformed(u"%1 to %2, a nie obiekt"_s.arg(entry_path(product_index, entry_index),
                                                             json_kind(value, numbers)));
        const std::optional<element> lang_id = member(entry, LANG_ID);
        if (!lang_id)
            return malformed(u"%1 nie ma \"langId\""_s.arg(entry_path(product_index, entry_index)));
        if (lang_id->is_array() || lang_id->is_object())
            return malformed(u"%1.langId to %2"_s.arg(entry_path(product_index, entry_index),
                                                      json_kind(*lang_id, numbers)));
        if (const auto index = language_index(*lang_id))
            map[*index] = entry;
        ++entry_index;
    }
    return map;
}

// A value as received: null as an empty field, text and 64-bit whole numbers as such, any
// other kind as its JSON text; a number beyond 64 bits, quoted, is written as the text it is.
void append_cell(QByteArray &csv, const element &value, const NumberStrings &numbers)
{
    switch (value.type()) {
    case element_type::NULL_VALUE:
        return;
    case element_type::STRING:
        append_csv_text(csv, value.get_string().value_unsafe());
        return;
    case element_type::INT64:
        append_csv_number(csv, qint64(value.get_int64().value_unsafe()));
        return;
    case element_type::UINT64:
        append_csv_number(csv, quint64(value.get_uint64().value_unsafe()));
        return;
    default:
        append_csv_text(csv, numbers.json_text(value));
        return;
    }
}

void append_member_cell(QByteArray &csv, const object &owner, std::string_view name,
                        const NumberStrings &numbers)
{
    if (const std::optional<element> found = member(owner, name))
        append_cell(csv, *found, numbers);
}

std::optional<AttemptFailure> append_product_record(QByteArray &csv, const element &value,
                                                    qsizetype product_index,
                                                    const NumberStrings &numbers)
{
    object product;
    if (value.get(product) != simdjson::SUCCESS)
        return malformed(u"%1 to %2, a nie obiekt"_s.arg(product_path(product_index),
                                                         json_kind(value, numbers)));
    const Outcome<LangMap> map = lang_map(product, product_index, numbers);
    if (const auto *problem = std::get_if<AttemptFailure>(&map))
        return *problem;

    append_member_cell(csv, product, "productId", numbers);
    for (const std::optional<object> &entry : std::get<LangMap>(map)) {
        for (const std::string_view name : TEXT_MEMBERS) {
            csv += ',';
            if (entry)
                append_member_cell(csv, *entry, name, numbers);
        }
    }
    end_csv_record(csv);
    return std::nullopt;
}

Outcome<PageRecords> page_records(JudgedAnswer &read)
{
    const auto products = list_member(read.root, RESULTS, u"\"results\""_s, read.numbers);
    if (const auto *problem = std::get_if<AttemptFailure>(&products))
        return *problem;
    // Records as large as the text fit without moving; the buffer's memory is in use already.
    PageRecords page { std::move(read.spare), 0, std::move(read.spare_share) };
    page.csv.resize(0);
    const std::optional<array> &list = std::get<std::optional<array>>(products);
    if (!list)
        return page;
    for (const element value : *list) {
        if (auto problem = append_product_record(page.csv, value, page.product_count, read.numbers))
            return *problem;
        ++page.product_count;
        if (!page.share.cover(page.csv.size()))
            return out_of_budget(page.share);
    }
    return page;
}

CellValue cell_value(const element &value, const NumberStrings &numbers)
{
    if (const std::optional<std::string_view> number = numbers.number_text(value))
        return JsonText { QString::fromUtf8(number->data(), qsizetype(number->size())) };
    switch (value.type()) {
    case element_type::NULL_VALUE:
        return std::monostate {};
    case element_type::STRING: {
        const std::string_view text = value.get_string().value_unsafe();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    case element_type::INT64:
        return qint64(value.get_int64().value_unsafe());
    case element_type::UINT64:
        return quint64(value.get_uint64().value_unsafe());
    default:
        return JsonText { QString::fromStdString(numbers.json_text(value)) };
    }
}

} // namespace

Outcome<CellValue> read_results_number_page(HttpAnswer answer, simdjson::dom::parser &parser)
{
    Outcome<JudgedAnswer> judged = judge(answer, parser);
    if (const auto *problem = std::get_if<AttemptFailure>(&judged))
        return *problem;
    JudgedAnswer &read = std::get<JudgedAnswer>(judged);
    const std::optional<element> value = member(read.root, "resultsNumberPage");
    CellValue count = value ? cell_value(*value, read.numbers) : CellValue(qint64(0));
    PageBuffers::shared().recycle(std::move(read.spare));
    let_go_if_large(parser);
    return count;
}

Outcome<PageRecords> read_page_records(HttpAnswer answer, simdjson::dom::parser &parser)
{
    Outcome<JudgedAnswer> judged = judge(answer, parser);
    if (const auto *problem = std::get_if<AttemptFailure>(&judged))
        return *problem;
    Outcome<PageRecords> page = page_records(std::get<JudgedAnswer>(judged));
    let_go_if_large(parser);
    return page;
}
