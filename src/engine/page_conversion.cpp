/*
 * Turns one parsed search answer into rows of cells. convert_page walks "results" and has
 * product_row build a row for each product; product_row in turn asks lang_map for the product's
 * translations, sorted into slots by language, and copies their texts into fixed columns. A
 * failure found at any level is returned straight up as an AttemptFailure, which drops the rows
 * gathered so far. The objects and arrays passed around are views into the simdjson parser's
 * document, so that parser must not parse again until the conversion is over.
 */
#include "page_conversion.h"

#include "json_value.h"

#include <optional>

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

constexpr std::string_view RESULTS = "results";
constexpr std::string_view LANG_DATA = "productDescriptionsLangData";
constexpr std::string_view LANG_ID = "langId";
// The order sets the columns within a language's group of three, so it must stay in step with the
// names in product_column_names().
constexpr std::array<std::string_view, 3> TEXT_MEMBERS
    = { "productName", "productDescription", "productLongDescription" };

AttemptFailure malformed(const QString &what)
{
    return { std::nullopt, QStringLiteral("błędne dane produktu: %1").arg(what) };
}

QString product_path(qsizetype product)
{
    return QStringLiteral("results[%1]").arg(product);
}

QString lang_data_path(qsizetype product)
{
    return QStringLiteral("results[%1].productDescriptionsLangData").arg(product);
}

// Both indexes count from 0: entry_path(2, 5) gives results[2].productDescriptionsLangData[5].
QString entry_path(qsizetype product, qsizetype entry)
{
    return QStringLiteral("%1[%2]").arg(lang_data_path(product)).arg(entry);
}

// The one rule for both lists: an array gives its elements; an absent member, an empty text
// and an empty object give nothing; anything else is malformed.
Outcome<std::optional<array>> list_member(const object &owner, std::string_view name,
                                          const QString &path)
{
    const std::optional<element> value = member(owner, name);
    if (!value)
        return std::optional<array>();
    // The value_unsafe() calls below skip simdjson's error check; the case label has already
    // settled the type, so the conversion cannot fail.
    switch (value->type()) {
    case element_type::ARRAY:
        return std::optional<array>(value->get_array().value_unsafe());
    case element_type::STRING:
        if (value->get_string().value_unsafe().empty())
            return std::optional<array>();
        return malformed(QStringLiteral("%1 to niepusty tekst, a nie tablica").arg(path));
    case element_type::OBJECT:
        if (value->get_object().value_unsafe().size() == 0)
            return std::optional<array>();
        return malformed(QStringLiteral("%1 to niepusty obiekt, a nie tablica").arg(path));
    // Numbers, booleans and a null element end here.
    default:
        return malformed(QStringLiteral("%1 to %2, a nie tablica").arg(path, json_kind(*value)));
    }
}

// The codes of LANGUAGES as UTF-8, to compare with what the parser read without converting.
const std::array<QByteArray, LANGUAGES.size()> &language_codes()
{
    // Built on first use. C++ guarantees that a local static is initialised once even when several
    // threads arrive together, and afterwards it is only read.
    static const auto codes = [] {
        std::array<QByteArray, LANGUAGES.size()> utf8;
        for (size_t i = 0; i < LANGUAGES.size(); ++i)
            utf8[i] = LANGUAGES[i].toUtf8();
        return utf8;
    }();
    return codes;
}

// The index of the language in LANGUAGES, found by an exact, case-sensitive match: "eng" gives 1,
// "ENG" gives nullopt. A langId that is not a string gives nullopt as well, so its entry is passed
// over rather than failing the page.
std::optional<size_t> language_index(const element &lang_id)
{
    std::string_view code;
    if (lang_id.get(code) != simdjson::SUCCESS)
        return std::nullopt;
    const auto &codes = language_codes();
    for (size_t i = 0; i < codes.size(); ++i) {
        if (code == std::string_view(codes[i].constData(), size_t(codes[i].size())))
            return i;
    }
    return std::nullopt;
}

// lang_map, keeping only the codes of LANGUAGES: nothing else is ever looked up. A later entry
// with the same code replaces the earlier one whole.
using LangMap = std::array<std::optional<object>, LANGUAGES.size()>;

Outcome<LangMap> lang_map(const object &product, qsizetype product_index)
{
    const auto entries = list_member(product, LANG_DATA, lang_data_path(product_index));
    if (const auto *problem = std::get_if<AttemptFailure>(&entries))
        return *problem;
    LangMap map;
    const std::optional<array> &list = std::get<std::optional<array>>(entries);
    // No list is not an error: the map stays empty, and the product still gets a row, with its id
    // and empty texts.
    if (!list)
        return map;
    qsizetype entry_index = 0;
    for (const element value : *list) {
        object entry;
        if (value.get(entry) != simdjson::SUCCESS)
            return malformed(QStringLiteral("%1 to %2, a nie obiekt")
                                 .arg(entry_path(product_index, entry_index), json_kind(value)));
        // The shape of an entry is checked before its language, so a broken entry fails the page
        // even where its language would have been ignored.
        const std::optional<element> lang_id = member(entry, LANG_ID);
        if (!lang_id)
            return malformed(
                QStringLiteral("%1 nie ma \"langId\"").arg(entry_path(product_index, entry_index)));
        // Only containers are refused. A number, boolean or null goes on to language_index, which
        // finds no match for it.
        if (lang_id->is_array() || lang_id->is_object())
            return malformed(QStringLiteral("%1.langId to %2")
                                 .arg(entry_path(product_index, entry_index), json_kind(*lang_id)));
        if (const auto index = language_index(*lang_id))
            map[*index] = entry;
        // Counts ignored entries too, so that the path in an error gives the entry's real position
        // in the array.
        ++entry_index;
    }
    return map;
}

Outcome<ProductRow> product_row(const element &value, qsizetype product_index)
{
    object product;
    if (value.get(product) != simdjson::SUCCESS)
        return malformed(QStringLiteral("%1 to %2, a nie obiekt")
                             .arg(product_path(product_index), json_kind(value)));
    const Outcome<LangMap> map = lang_map(product, product_index);
    if (const auto *problem = std::get_if<AttemptFailure>(&map))
        return *problem;

    ProductRow row;
    // Texts that turn out to be missing stay as empty strings. The id is different: when absent,
    // it becomes a default CellValue instead.
    row.fill(QString());
    const std::optional<element> id = member(product, "productId");
    row[0] = id ? cell_value(*id) : CellValue();
    const LangMap &entries = std::get<LangMap>(map);
    for (size_t lang = 0; lang < entries.size(); ++lang) {
        if (!entries[lang])
            continue;
        for (size_t text = 0; text < TEXT_MEMBERS.size(); ++text) {
            // Column 0 is the id and each language takes three columns after it. For "eng" (lang
            // 1) and "productDescription" (text 1) the index is 1 + 3 * 1 + 1 = 5; the last one,
            // for "spa", is 1 + 3 * 7 + 2 = 24. The factor 3 has to equal the size of
            // TEXT_MEMBERS.
            if (const std::optional<element> found = member(*entries[lang], TEXT_MEMBERS[text]))
                row[1 + 3 * lang + text] = cell_value(*found);
        }
    }
    return row;
}

} // namespace

Outcome<QList<ProductRow>> convert_page(const object &answer)
{
    const auto products = list_member(answer, RESULTS, QStringLiteral("\"results\""));
    if (const auto *problem = std::get_if<AttemptFailure>(&products))
        return *problem;
    QList<ProductRow> rows;
    const std::optional<array> &list = std::get<std::optional<array>>(products);
    // A page without products is a success with no rows, not a failed attempt.
    if (!list)
        return rows;
    rows.reserve(qsizetype(list->size()));
    for (const element value : *list) {
        // Each earlier product has added exactly one row, so rows.size() is also this product's
        // index in "results", as the error paths need.
        Outcome<ProductRow> row = product_row(value, rows.size());
        if (const auto *problem = std::get_if<AttemptFailure>(&row))
            return *problem;
        rows.append(std::move(std::get<ProductRow>(row)));
    }
    return rows;
}

CellValue page_count(const object &answer)
{
    const std::optional<element> value = member(answer, "resultsNumberPage");
    return value ? cell_value(*value) : CellValue(qint64(0));
}
