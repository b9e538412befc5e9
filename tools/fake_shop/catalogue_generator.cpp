#include "catalogue_generator.h"

#include <array>
#include <random>
#include <string_view>
#include <vector>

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

// Writes the words of a language into JSON text, with the commas, quotes, tags and line breaks
// of real product descriptions.
class TextWriter
{
public:
    TextWriter(std::mt19937 &random, QByteArray &out)
        : m_random(random)
        , m_out(out)
    { }

    // Plain modulo keeps the catalogue identical whatever the standard library.
    unsigned below(unsigned bound) { return static_cast<unsigned>(m_random() % bound); }
    bool chance(unsigned percent) { return below(100) < percent; }

    void name(const Words &words)
    {
        m_out.append(word(words)).append(' ').append(word(words));
        if (chance(30))
            m_out.append(", ").append(word(words));
        if (chance(15))
            m_out.append(" \\\"").append(word(words)).append("\\\"");
        m_out.append(' ').append(QByteArray::number(below(90) + 10));
    }

    void sentence(const Words &words)
    {
        const unsigned count = 6 + below(10);
        for (unsigned i = 0; i < count; ++i) {
            if (i > 0)
                m_out.append(chance(15) ? ", " : " ");
            if (chance(5))
                m_out.append("\\\"").append(word(words)).append("\\\"");
            else
                m_out.append(word(words));
        }
        m_out.append('.');
    }

    void paragraph(const Words &words)
    {
        if (chance(20)) {
            m_out.append("<ul><li>");
            sentence(words);
            m_out.append("<\\/li><li><strong>").append(word(words));
            m_out.append("<\\/strong>, 100% ").append(word(words)).append("<\\/li><\\/ul>");
        } else {
            m_out.append("<p>");
            sentence(words);
            m_out.append(' ');
            sentence(words);
            m_out.append("<\\/p>");
        }
        m_out.append(chance(50) ? "\\n" : "\\r\\n");
    }

private:
    std::string_view word(const Words &words) { return words[below(words.size())]; }

    std::mt19937 &m_random;
    QByteArray &m_out;
};

// Long descriptions are put together from ready paragraphs, word by word they would cost most
// of the time of a page.
using Paragraphs = std::array<std::vector<QByteArray>, LANGUAGE_DATA.size()>;

const Paragraphs &paragraphs()
{
    static const Paragraphs made = [] {
        constexpr int PER_LANGUAGE = 64;
        std::mt19937 random(2026);
        Paragraphs result;
        for (std::size_t language = 0; language < LANGUAGE_DATA.size(); ++language) {
            for (int i = 0; i < PER_LANGUAGE; ++i) {
                QByteArray text;
                TextWriter(random, text).paragraph(LANGUAGE_DATA[language].words);
                result[language].push_back(text);
            }
        }
        return result;
    }();
    return made;
}

class PageWriter
{
public:
    PageWriter(const Catalogue &catalogue, int page)
        : m_catalogue(catalogue)
        , m_page(page)
        , m_random(catalogue.seed ^ (static_cast<quint32>(page) * 0x9E3779B9u))
        , m_text(m_random, m_out)
    { }

    QByteArray results()
    {
        // About 3.5 entries a product; growing a 2 MB page step by step would copy it over again.
        m_out.reserve(qsizetype(m_catalogue.products_per_page)
                      * (4 * qsizetype(std::max(m_catalogue.description_bytes, 0)) + 2000));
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
    void product(int index)
    {
        // Identifiers grow with gaps, as in a shop where products were deleted.
        const qint64 id = 10000 + qint64(index) * 7 + m_text.below(7);
        m_out.append("{\"productId\":").append(QByteArray::number(id));
        m_out.append(",\"productDisplayedCode\":\"VM-").append(QByteArray::number(id));
        m_out.append("\",\"productVat\":23.0,\"productIsVisible\":true");
        m_out.append(",\"productDescriptionsLangData\":[");
        // Drawn only when asked for, so that catalogues without it keep their bytes.
        const bool complete = m_catalogue.complete_percent > 0
            && m_text.chance(unsigned(m_catalogue.complete_percent));
        bool first = true;
        for (std::size_t language = 0; language < LANGUAGE_DATA.size(); ++language) {
            if (!complete && !m_text.chance(LANGUAGE_DATA[language].presence))
                continue;
            if (!first)
                m_out.append(',');
            first = false;
            entry(language);
        }
        m_out.append("],\"productParameters\":[]}");
    }

    void entry(std::size_t language)
    {
        const Words &words = LANGUAGE_DATA[language].words;
        m_out.append("{\"langId\":\"").append(LANGUAGE_DATA[language].code);
        m_out.append("\",\"productName\":\"");
        m_text.name(words);
        m_out.append("\",\"productDescription\":\"<p>");
        m_text.sentence(words);
        m_out.append("<\\/p>\",\"productLongDescription\":\"");
        const unsigned size = unsigned(std::max(m_catalogue.description_bytes, 0));
        long_description(paragraphs()[language], size / 3 + m_text.below(size * 4 / 3 + 1));
        m_out.append("\"}");
    }

    void long_description(const std::vector<QByteArray> &pieces, unsigned bytes)
    {
        const qsizetype end = m_out.size() + qsizetype(bytes);
        while (m_out.size() < end)
            m_out.append(pieces[m_text.below(unsigned(pieces.size()))]);
    }

    const Catalogue &m_catalogue;
    const int m_page;
    std::mt19937 m_random;
    QByteArray m_out;
    TextWriter m_text;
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
