#include "catalogue_generator.h"

#include <array>
#include <random>
#include <string_view>

namespace fakeshop {
namespace {

// The texts below are written already escaped as JSON: quotes as \", line breaks as \n and
// \r\n, and closing tags as <\/p>, the way many shop back ends encode them.
using Words = std::array<std::string_view, 12>;

struct Language
{
    std::string_view code;
    // Chance in percent that a product has an entry in this language.
    unsigned presence;
    Words words;
};

const std::array<Language, 8> LANGUAGE_DATA { {
    { "pol",
      95,
      { "krzesło", "stół", "dębowy", "łóżko", "półka", "żółty", "źródło", "gęś", "ręcznie",
        "wykończenie", "ćwiek", "gąbka" } },
    { "eng",
      70,
      { "chair", "table", "oak", "bed", "shelf", "yellow", "garden", "hand-made", "finish", "bench",
        "steel", "cushion" } },
    { "dut",
      30,
      { "stoel", "tafel", "eiken", "bed", "plank", "geel", "tuin", "afwerking", "bank", "staal",
        "kussen", "één" } },
    { "fre",
      30,
      { "chaise", "table", "chêne", "lit", "étagère", "jaune", "jardin", "élégant", "finition",
        "banc", "acier", "coussin" } },
    { "ger",
      30,
      { "Stuhl", "Tisch", "Eiche", "Bett", "Regal", "gelb", "Garten", "Größe", "Oberfläche", "Bank",
        "Stahl", "Kissen" } },
    { "ita",
      30,
      { "sedia", "tavolo", "quercia", "letto", "mensola", "giallo", "giardino", "città", "finitura",
        "panca", "acciaio", "cuscino" } },
    { "por",
      30,
      { "cadeira", "mesa", "carvalho", "cama", "prateleira", "amarelo", "jardim", "coleção",
        "acabamento", "banco", "aço", "almofada" } },
    { "spa",
      30,
      { "silla", "mesa", "roble", "cama", "estante", "amarillo", "jardín", "niño", "acabado",
        "banco", "acero", "cojín" } },
} };

class PageWriter
{
public:
    PageWriter(const Catalogue &catalogue, int page)
        : m_catalogue(catalogue)
        , m_page(page)
        , m_random(catalogue.seed ^ (static_cast<quint32>(page) * 0x9E3779B9u))
    { }

    QByteArray results()
    {
        m_out.append('[');
        for (int i = 0; i < m_catalogue.products_per_page; ++i) {
            if (i > 0)
                m_out.append(',');
            product(m_page * m_catalogue.products_per_page + i);
        }
        m_out.append(']');
        return m_out;
    }

private:
    // Plain modulo keeps the catalogue identical whatever the standard library.
    unsigned below(unsigned bound) { return static_cast<unsigned>(m_random() % bound); }
    bool chance(unsigned percent) { return below(100) < percent; }

    void product(int index)
    {
        // Identifiers grow with gaps, as in a shop where products were deleted.
        const qint64 id = 10000 + qint64(index) * 7 + below(7);
        m_out.append("{\"productId\":").append(QByteArray::number(id));
        m_out.append(",\"productDisplayedCode\":\"VM-").append(QByteArray::number(id));
        m_out.append("\",\"productVat\":23.0,\"productIsVisible\":true");
        m_out.append(",\"productDescriptionsLangData\":[");
        bool first = true;
        for (const Language &language : LANGUAGE_DATA) {
            if (!chance(language.presence))
                continue;
            if (!first)
                m_out.append(',');
            first = false;
            entry(language);
        }
        m_out.append("],\"productParameters\":[]}");
    }

    void entry(const Language &language)
    {
        m_out.append("{\"langId\":\"").append(language.code);
        m_out.append("\",\"productName\":\"");
        name(language.words);
        m_out.append("\",\"productDescription\":\"<p>");
        sentence(language.words);
        m_out.append("<\\/p>\",\"productLongDescription\":\"");
        const int size = m_catalogue.description_bytes;
        long_description(language.words, size * 3 / 4 + int(below(unsigned(size / 2) + 1)));
        m_out.append("\"}");
    }

    void name(const Words &words)
    {
        m_out.append(words[below(12)]).append(' ').append(words[below(12)]);
        if (chance(30))
            m_out.append(", ").append(words[below(12)]);
        if (chance(15))
            m_out.append(" \\\"").append(words[below(12)]).append("\\\"");
        m_out.append(' ').append(QByteArray::number(below(90) + 10));
    }

    void sentence(const Words &words)
    {
        const unsigned count = 6 + below(10);
        for (unsigned i = 0; i < count; ++i) {
            if (i > 0)
                m_out.append(chance(15) ? ", " : " ");
            if (chance(5))
                m_out.append("\\\"").append(words[below(12)]).append("\\\"");
            else
                m_out.append(words[below(12)]);
        }
        m_out.append('.');
    }

    void long_description(const Words &words, int bytes)
    {
        const qsizetype end = m_out.size() + bytes;
        while (m_out.size() < end) {
            if (chance(20)) {
                m_out.append("<ul><li>");
                sentence(words);
                m_out.append("<\\/li><li><strong>");
                m_out.append(words[below(12)]);
                m_out.append("<\\/strong>, 100% ").append(words[below(12)]);
                m_out.append("<\\/li><\\/ul>");
            } else {
                m_out.append("<p>");
                sentence(words);
                m_out.append(' ');
                sentence(words);
                m_out.append("<\\/p>");
            }
            m_out.append(chance(50) ? "\\n" : "\\r\\n");
        }
    }

    const Catalogue &m_catalogue;
    const int m_page;
    std::mt19937 m_random;
    QByteArray m_out;
};

} // namespace

QByteArray catalogue_results(const Catalogue &catalogue, int page)
{
    if (page < 0 || page >= catalogue.page_count)
        return QByteArrayLiteral("[]");
    return PageWriter(catalogue, page).results();
}

QByteArray catalogue_answer(const Catalogue &catalogue, int page,
                            const QByteArray &results_number_page, const QByteArray &results)
{
    // Members the reader has no use for stand around the two it reads, as in real answers.
    QByteArray answer;
    answer.reserve(results.size() + 160);
    answer.append("{\"resultsNumberAll\":")
        .append(QByteArray::number(qint64(catalogue.page_count) * catalogue.products_per_page));
    if (!results_number_page.isEmpty())
        answer.append(",\"resultsNumberPage\":").append(results_number_page);
    answer.append(",\"resultsPage\":").append(QByteArray::number(page));
    answer.append(",\"resultsLimit\":").append(QByteArray::number(catalogue.products_per_page));
    answer.append(",\"results\":").append(results).append('}');
    return answer;
}

} // namespace fakeshop
