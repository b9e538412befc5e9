#include "answer_reading.h"

#include "byte_scan.h"
#include "csv_record.h"
#include "https_post.h"
#include "inert_text.h"
#include "out_of_range_numbers.h"
#include "product_row.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

#include <simdjson.h>

#include <algorithm>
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

constexpr std::string_view RESULTS = "results";
constexpr std::string_view PRODUCT_ID = "productId";
constexpr std::string_view LANG_DATA = "productDescriptionsLangData";
constexpr std::array<std::string_view, 2> PRODUCT_MEMBERS = { PRODUCT_ID, LANG_DATA };
// "langId" first, then the texts a language gives the record, in the record's order.
constexpr std::array<std::string_view, 4> ENTRY_MEMBERS
    = { "langId", "productName", "productDescription", "productLongDescription" };

AttemptFailure failure(const QString &description)
{
    return { std::nullopt, description };
}

AttemptFailure out_of_memory(const QString &reason)
{
    return { std::nullopt, u"limit pamięci: %1"_s.arg(reason), true };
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
        return without_utf8_bom(std::move(answer.body.bytes()));
    // Qt's name for "whatever this machine's locale uses" is no charset a server can mean.
    QStringDecoder decoder = encoding == QStringConverter::System
        ? QStringDecoder()
        : QStringDecoder(charset.constData());
    if (!decoder.isValid())
        return failure(u"nieznane kodowanie znaków \"%1\" w Content-Type \"%2\""_s.arg(
            inert_header_text(charset), inert_header_text(answer.content_type)));
    const QString text = decoder.decode(std::exchange(answer.body.bytes(), {}));
    if (decoder.hasError())
        return failure(u"odpowiedź nie jest poprawnym tekstem w kodowaniu %1"_s.arg(
            inert_header_text(charset)));
    return text.toUtf8();
}

std::string_view view(const QByteArray &text)
{
    return { text.constData(), size_t(text.size()) };
}

// The bytes that can stand before a value or a key: an opening bracket, a comma or a colon.
struct ValueStarts
{
    qint64 containers = 0;
    qint64 separators = 0;
};

ValueStarts value_starts(const QByteArray &text)
{
    const auto [containers, separators]
        = count_each(view(text), ByteSet<'[', '{'> {}, ByteSet<',', ':'> {});
    return { qint64(containers), qint64(separators) };
}

// What reading a text costs at most, beyond the records. Each of the four bytes that can stand
// before a value or a key brings the parser at most a value's tape slots (16 B), its index and its
// own (8 B), or a key's tape slot, index and length prefix; an opening bracket adds its closing one
// and a first element. The texts the parser copies are no longer than the answer. The records take
// at most the answer's text (no text or number cell is longer than its JSON) and 26 separators per
// product, each product an object, in the buffer the text came in.
qint64 records_room(qint64 text_bytes, qint64 containers)
{
    return text_bytes + 26 * containers;
}

qint64 parsing_cost(qint64 text_bytes, ValueStarts starts)
{
    constexpr qint64 FIXED_BYTES = qint64(64) * 1024;
    return text_bytes + 24 * (starts.containers + starts.separators + 1) + 20 * starts.containers
        + FIXED_BYTES;
}

// simdjson grows its buffers to the largest document it has read and never shrinks them. Grown
// to the page at hand alone, a parser grew again for nearly every larger page of a run, and each
// time the kernel unmapped its buffers and faulted new ones in; with a quarter to spare it grows
// about once. Room never used is never touched, so it costs no memory.
bool fit_parser(simdjson::dom::parser &parser, size_t size)
{
    if (parser.capacity() >= size && parser.max_depth() == MAX_JSON_DEPTH)
        return true;
    return parser.allocate(size + size / 4, MAX_JSON_DEPTH) == simdjson::SUCCESS;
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
// quoted (out_of_range_numbers.h), and the quoted text takes the text's place. Both are held
// for a moment; the room for that is taken only when it is there at once, since a worker
// holding a parser never waits.
Outcome<element> parse_json(simdjson::dom::parser &parser, PageBuffer &text, NumberStrings &numbers)
{
    QByteArray &json = text.bytes();
    element root;
    auto error = parser.parse(json.constData(), size_t(json.size()), false).get(root);
    std::optional<QuotedNumbers> quoted;
    if (error == simdjson::NUMBER_ERROR)
        quoted = quote_out_of_range_numbers(json, qsizetype(simdjson::SIMDJSON_PADDING));
    if (quoted) {
        if (auto refusal
            = text.cover(text.charged() + quoted->json.size(), PageBuffer::Wait::Never))
            return out_of_memory(*refusal);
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

// The parsed answer object, valid until the parser's next parse, and the text's buffer,
// free once parsed (the parser keeps its own copy of every text) and still holding what reading
// costs: the records are written into it.
struct JudgedAnswer
{
    object root;
    NumberStrings numbers;
    PageBuffer buffer;
    qint64 records_room = 0;
};

Outcome<JudgedAnswer> judge(ReadableAnswer readable, simdjson::dom::parser &parser)
{
    const qsizetype size = readable.text.bytes().size();
    if (!fit_parser(parser, size_t(size)))
        return parser_out_of_memory(size);
    NumberStrings numbers;
    const Outcome<element> root = parse_json(parser, readable.text, numbers);
    if (const auto *problem = std::get_if<AttemptFailure>(&root))
        return *problem;
    object root_object;
    if (std::get<element>(root).get(root_object) != simdjson::SUCCESS)
        return failure(u"odpowiedź to %1, a nie obiekt JSON"_s.arg(
            json_kind(std::get<element>(root), numbers)));
    return JudgedAnswer { root_object, std::move(numbers), std::move(readable.text),
                          readable.records_room };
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

// The values of the named members, each the last of its name as member() takes it, in one pass
// over the object: a product's language entries are looked up for four names each.
template<size_t N>
std::array<std::optional<element>, N> members(const object &owner,
                                              const std::array<std::string_view, N> &names)
{
    std::array<std::optional<element>, N> found;
    for (const simdjson::dom::key_value_pair field : owner) {
        const auto named = std::ranges::find(names, field.key);
        if (named != names.end())
            found[size_t(named - names.begin())] = field.value;
    }
    return found;
}

// The one rule for both lists: an array gives its elements; an absent member, an empty text
// and an empty object give nothing; anything else is malformed. The member's path is made only
// for a failure, not for each of a page's products.
template<typename Path>
Outcome<std::optional<array>> list_value(const std::optional<element> &value, const Path &path_of,
                                         const NumberStrings &numbers)
{
    if (!value)
        return std::optional<array>();
    switch (kind_of(*value, numbers)) {
    case element_type::ARRAY:
        return std::optional<array>(value->get_array().value_unsafe());
    case element_type::STRING:
        if (value->get_string().value_unsafe().empty())
            return std::optional<array>();
        return malformed(u"%1 to niepusty tekst, a nie tablica"_s.arg(path_of()));
    case element_type::OBJECT:
        if (value->get_object().value_unsafe().size() == 0)
            return std::optional<array>();
        return malformed(u"%1 to niepusty obiekt, a nie tablica"_s.arg(path_of()));
    default:
        return malformed(u"%1 to %2, a nie tablica"_s.arg(path_of(), json_kind(*value, numbers)));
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

// lang_map, keeping only the codes of LANGUAGES and the members of their entries: nothing else
// is ever looked up. A later entry with the same code replaces the earlier one whole.
using EntryMembers = std::array<std::optional<element>, ENTRY_MEMBERS.size()>;
using LangMap = std::array<std::optional<EntryMembers>, LANGUAGES.size()>;

Outcome<LangMap> lang_map(const std::optional<element> &lang_data, qsizetype product_index,
                          const NumberStrings &numbers)
{
    const auto entries = list_value(
        lang_data, [product_index] { return lang_data_path(product_index); }, numbers);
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
        const EntryMembers found = members(entry, ENTRY_MEMBERS);
        const std::optional<element> &lang_id = found[0];
        if (!lang_id)
            return malformed(u"%1 nie ma \"langId\""_s.arg(entry_path(product_index, entry_index)));
        if (lang_id->is_array() || lang_id->is_object())
            return malformed(u"%1.langId to %2"_s.arg(entry_path(product_index, entry_index),
                                                      json_kind(*lang_id, numbers)));
        if (const auto index = language_index(*lang_id))
            map[*index] = found;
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

void append_found_cell(QByteArray &csv, const std::optional<element> &found,
                       const NumberStrings &numbers)
{
    if (found)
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
    const auto [id, lang_data] = members(product, PRODUCT_MEMBERS);
    const Outcome<LangMap> map = lang_map(lang_data, product_index, numbers);
    if (const auto *problem = std::get_if<AttemptFailure>(&map))
        return *problem;

    append_found_cell(csv, id, numbers);
    for (const std::optional<EntryMembers> &entry : std::get<LangMap>(map)) {
        for (size_t text = 1; text < ENTRY_MEMBERS.size(); ++text) {
            csv += ',';
            if (entry)
                append_found_cell(csv, (*entry)[text], numbers);
        }
    }
    end_csv_record(csv);
    return std::nullopt;
}

// The records are paid for already, up to their room; a page of array or object cells, whose
// quotes double, may need more, and takes it only when it is there at once: a worker holding a
// parser never waits for room, so that it always gives the parser back.
Outcome<PageRecords> page_records(JudgedAnswer &read)
{
    const auto products = list_value(
        member(read.root, RESULTS), [] { return u"\"results\""_s; }, read.numbers);
    if (const auto *problem = std::get_if<AttemptFailure>(&products))
        return *problem;
    PageRecords page { std::move(read.buffer), 0 };
    QByteArray &csv = page.csv.bytes();
    csv.resize(0);
    csv.reserve(qsizetype(read.records_room));
    const std::optional<array> &list = std::get<std::optional<array>>(products);
    if (list) {
        for (const element value : *list) {
            if (auto problem = append_product_record(csv, value, page.product_count, read.numbers))
                return *problem;
            ++page.product_count;
            if (auto refusal = page.csv.cover(csv.capacity(), PageBuffer::Wait::Never))
                return out_of_memory(*refusal);
        }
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

Outcome<ReadableAnswer> readable_answer(HttpAnswer answer)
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
    ReadableAnswer readable { std::move(answer.body) };
    QByteArray &json = readable.text.bytes();
    json = std::move(std::get<QByteArray>(text));
    // simdjson reads up to its padding, 64 bytes, past the end. With that room in the buffer it
    // parses the text where it lies instead of first copying it into one of its own.
    json.reserve(json.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    const ValueStarts starts = value_starts(json);
    readable.records_room = records_room(json.size(), starts.containers);
    const qint64 cost = readable.records_room + parsing_cost(json.size(), starts);
    if (PageMemory *memory = readable.text.memory())
        memory->learn_cost(cost);
    if (auto refusal = readable.text.cover(cost))
        return out_of_memory(*refusal);
    return readable;
}

Outcome<CellValue> read_results_number_page(ReadableAnswer answer, simdjson::dom::parser &parser)
{
    Outcome<JudgedAnswer> judged = judge(std::move(answer), parser);
    if (const auto *problem = std::get_if<AttemptFailure>(&judged))
        return *problem;
    JudgedAnswer &read = std::get<JudgedAnswer>(judged);
    const std::optional<element> value = member(read.root, "resultsNumberPage");
    CellValue count = value ? cell_value(*value, read.numbers) : CellValue(qint64(0));
    if (PageMemory *memory = read.buffer.memory())
        memory->recycle(std::move(read.buffer));
    return count;
}

Outcome<PageRecords> read_page_records(ReadableAnswer answer, simdjson::dom::parser &parser)
{
    Outcome<JudgedAnswer> judged = judge(std::move(answer), parser);
    if (const auto *problem = std::get_if<AttemptFailure>(&judged))
        return *problem;
    return page_records(std::get<JudgedAnswer>(judged));
}

template<typename Read>
auto read_whole(HttpAnswer answer, simdjson::dom::parser &parser, Read read)
    -> decltype(read(ReadableAnswer {}, parser))
{
    Outcome<ReadableAnswer> readable = readable_answer(std::move(answer));
    if (const auto *problem = std::get_if<AttemptFailure>(&readable))
        return *problem;
    return read(std::get<ReadableAnswer>(std::move(readable)), parser);
}

Outcome<CellValue> read_results_number_page(HttpAnswer answer, simdjson::dom::parser &parser)
{
    return read_whole(std::move(answer), parser, [](ReadableAnswer readable, auto &with) {
        return read_results_number_page(std::move(readable), with);
    });
}

Outcome<PageRecords> read_page_records(HttpAnswer answer, simdjson::dom::parser &parser)
{
    return read_whole(std::move(answer), parser, [](ReadableAnswer readable, auto &with) {
        return read_page_records(std::move(readable), with);
    });
}
