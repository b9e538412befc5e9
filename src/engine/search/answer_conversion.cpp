#include "answer_conversion.h"

#include "answer_parsing.h"
#include "csv_record.h"
#include "product_row.h"

#include <algorithm>
#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

constexpr std::string_view RESULTS = "results";
constexpr std::string_view RESULTS_NUMBER_PAGE = "resultsNumberPage";
constexpr std::string_view PRODUCT_ID = "productId";
constexpr std::string_view LANG_DATA = "productDescriptionsLangData";
constexpr std::array<std::string_view, 2> PRODUCT_MEMBERS = { PRODUCT_ID, LANG_DATA };
// "langId" first, then the texts a language gives the record, in the record's order.
constexpr std::array<std::string_view, 4> ENTRY_MEMBERS
    = { "langId", "productName", "productDescription", "productLongDescription" };

AttemptFailure malformed(const QString &what)
{
    return answer_failure(u"błędne dane produktu: %1"_s.arg(what));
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

// The values of the named members, each the last of its name as most JSON readers take it, in
// one pass over the object: a product's language entries are looked up for four names each.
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

// The conversion of one parsed answer, whose values' reader tells numbers past 64 bits from
// texts.
class Conversion
{
public:
    explicit Conversion(const AnswerValues &values)
        : m_values(values)
    { }

    // The one rule for both lists: an array gives its elements; an absent member, an empty
    // text and an empty object give nothing; anything else is malformed. The member's path is
    // made only for a failure, not for each of a page's products.
    template<typename Path>
    OrFailure<std::optional<array>> list_value(const std::optional<element> &value,
                                               const Path &path_of) const
    {
        if (!value)
            return std::optional<array>();
        switch (m_values.kind(*value)) {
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
            return malformed(
                u"%1 to %2, a nie tablica"_s.arg(path_of(), m_values.kind_name(*value)));
        }
    }

    OrFailure<LangMap> lang_map(const std::optional<element> &lang_data,
                                qsizetype product_index) const
    {
        const auto entries
            = list_value(lang_data, [product_index] { return lang_data_path(product_index); });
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
                return malformed(u"%1 to %2, a nie obiekt"_s.arg(
                    entry_path(product_index, entry_index), m_values.kind_name(value)));
            const EntryMembers found = members(entry, ENTRY_MEMBERS);
            const std::optional<element> &lang_id = found[0];
            if (!lang_id)
                return malformed(
                    u"%1 nie ma \"langId\""_s.arg(entry_path(product_index, entry_index)));
            if (lang_id->is_array() || lang_id->is_object())
                return malformed(u"%1.langId to %2"_s.arg(entry_path(product_index, entry_index),
                                                          m_values.kind_name(*lang_id)));
            if (const auto index = language_index(*lang_id))
                map[*index] = found;
            ++entry_index;
        }
        return map;
    }

    // A value as received: null as an empty field, text and 64-bit whole numbers as such, any
    // other kind as its JSON text; a number beyond 64 bits, quoted, is written as the text it is.
    void append_cell(QByteArray &csv, const std::optional<element> &found) const
    {
        if (!found)
            return;
        switch (found->type()) {
        case element_type::NULL_VALUE:
            return;
        case element_type::STRING:
            append_csv_text(csv, found->get_string().value_unsafe());
            return;
        case element_type::INT64:
            append_csv_number(csv, qint64(found->get_int64().value_unsafe()));
            return;
        case element_type::UINT64:
            append_csv_number(csv, quint64(found->get_uint64().value_unsafe()));
            return;
        default:
            append_csv_text(csv, m_values.json_text(*found));
            return;
        }
    }

    std::optional<AttemptFailure> append_product_record(QByteArray &csv, const element &value,
                                                        qsizetype product_index) const
    {
        object product;
        if (value.get(product) != simdjson::SUCCESS)
            return malformed(u"%1 to %2, a nie obiekt"_s.arg(product_path(product_index),
                                                             m_values.kind_name(value)));
        const auto [id, lang_data] = members(product, PRODUCT_MEMBERS);
        const OrFailure<LangMap> map = lang_map(lang_data, product_index);
        if (const auto *problem = std::get_if<AttemptFailure>(&map))
            return *problem;

        append_cell(csv, id);
        for (const std::optional<EntryMembers> &entry : std::get<LangMap>(map)) {
            for (size_t text = 1; text < ENTRY_MEMBERS.size(); ++text) {
                csv += ',';
                if (entry)
                    append_cell(csv, (*entry)[text]);
            }
        }
        end_csv_record(csv);
        return std::nullopt;
    }

    CellValue cell_value(const element &value) const
    {
        if (const std::optional<std::string_view> number = m_values.number_text(value))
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
            return JsonText { QString::fromStdString(m_values.json_text(value)) };
        }
    }

private:
    const AnswerValues &m_values;
};

// The records are paid for already, up to their room; a page of array or object cells, whose
// quotes double, may need more, and takes it only when it is there at once: a worker holding a
// parser never waits for room, so that it always gives the parser back.
OrFailure<PageRecords> page_records(ParsedAnswer &read)
{
    const Conversion conversion(read.values);
    const auto products = conversion.list_value(members(read.root, std::array { RESULTS })[0],
                                                [] { return u"\"results\""_s; });
    if (const auto *problem = std::get_if<AttemptFailure>(&products))
        return *problem;
    PageRecords page { std::move(read.buffer), 0 };
    QByteArray &csv = page.csv.bytes();
    csv.resize(0);
    csv.reserve(qsizetype(read.records_room));
    const std::optional<array> &list = std::get<std::optional<array>>(products);
    if (list) {
        for (const element value : *list) {
            if (auto problem = conversion.append_product_record(csv, value, page.product_count))
                return *problem;
            ++page.product_count;
            if (auto refusal = page.csv.charge_up_to(csv.capacity(), PageBuffer::Wait::Never))
                return memory_failure(*refusal);
        }
    }
    return page;
}

} // namespace

OrFailure<CellValue> read_results_number_page(ReadableAnswer answer, ParserPool &parsers)
{
    OrFailure<ParsedAnswer> parsed = parse_answer(std::move(answer), parsers);
    if (const auto *problem = std::get_if<AttemptFailure>(&parsed))
        return *problem;
    ParsedAnswer &read = std::get<ParsedAnswer>(parsed);
    const std::optional<element> value = members(read.root, std::array { RESULTS_NUMBER_PAGE })[0];
    CellValue count = value ? Conversion(read.values).cell_value(*value) : CellValue(qint64(0));
    if (PageMemory *memory = read.buffer.memory())
        memory->recycle(std::move(read.buffer));
    return count;
}

OrFailure<PageRecords> read_page_records(ReadableAnswer answer, ParserPool &parsers)
{
    OrFailure<ParsedAnswer> parsed = parse_answer(std::move(answer), parsers);
    if (const auto *problem = std::get_if<AttemptFailure>(&parsed))
        return *problem;
    return page_records(std::get<ParsedAnswer>(parsed));
}
