// Writes the seed corpus of the fuzz targets: the stand-in shop's catalogue answers in several
// charsets, its rows as cells, and domains as users type them. Run by hand when the catalogue
// or an input format changes: make_fuzz_seeds <tests/fuzz/corpus>.
#include "catalogue_generator.h"
#include "https_post.h"
#include "parser_pool.h"
#include "strict_csv.h"
#include "whole_answer.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Replaces whatever the file held before. An open that fails or a short count from write() ends
// the whole program with status 1, so callers have no result to check; seeds saved earlier stay on
// disk.
void save(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Takes UTF-8 and goes through UTF-16 to the named charset: "ż" comes in as C5 BC and leaves as
// the single byte BF for ISO-8859-2. No byte order mark is written, so only the Content-Type line
// of the seed names the encoding.
QByteArray encoded(const QByteArray &utf8, const char *charset)
{
    QStringEncoder encoder(charset);
    return encoder.encode(QString::fromUtf8(utf8));
}

// An answer seed: the Content-Type line, then the body.
QByteArray answer_seed(const QByteArray &content_type, const QByteArray &body)
{
    // The first newline ends the type, so content_type must hold none. An empty type still leaves
    // its newline in front of the body.
    return content_type + '\n' + body;
}

// Copies the value's own bytes in the machine's order, the way CellReader::number() reads them
// back. The argument's type sets the width, hence the explicit casts at the calls: a plain 2 would
// add four bytes where the reader takes two.
template<typename Number> void append_number(QByteArray &out, Number value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof(value));
}

// With kind 2, "abc" becomes 02 03 00 61 62 63 on a little-endian machine. The length counts UTF-8
// bytes, not characters.
void append_text(QByteArray &out, char kind, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append(kind);
    // 0xFFFF would tell the reader to take the rest of the input, so a longer text is cut to 65534
    // bytes, and the length and the bytes share that limit.
    append_number(out, quint16(std::min<qsizetype>(utf8.size(), 0xFFFE)));
    out.append(utf8.first(std::min<qsizetype>(utf8.size(), 0xFFFE)));
}

// A csv_record seed: the records of a page, as the fields a reader finds, each a text.
QByteArray cells_seed(const QByteArray &records)
{
    QByteArray out;
    for (const QList<QByteArray> &record : read_strict_csv(records).records) {
        for (const QByteArray &field : record)
            append_text(out, 2, QString::fromUtf8(field));
        // Kind 1 closes the record; without it the cells of the next product would join this one.
        out.append(char(1));
    }
    return out;
}

// Needs at least three pages, since they are picked by index.
void write_answer_seeds(const QDir &dir, const QList<QByteArray> &pages)
{
    save(dir.filePath(u"catalogue_utf8"_s), answer_seed("application/json", pages[0]));
    save(dir.filePath(u"catalogue_utf8_charset"_s),
         answer_seed("application/json; charset=utf-8", pages[1]));
    save(dir.filePath(u"catalogue_no_content_type"_s), answer_seed("", pages[2]));
    save(dir.filePath(u"catalogue_utf16le"_s),
         answer_seed("application/json; charset=UTF-16LE", encoded(pages[0], "UTF-16LE")));
    // The label is quoted and in lower case, while the encoder gets the bare name.
    save(dir.filePath(u"catalogue_utf16be_quoted"_s),
         answer_seed("application/json; charset=\"utf-16be\"", encoded(pages[1], "UTF-16BE")));
    save(dir.filePath(u"catalogue_utf32"_s),
         answer_seed("application/json;charset=utf-32", encoded(pages[2], "UTF-32")));

    const QByteArray polish = "{\"results\": [{\"productId\": 1, \"productDescriptionsLangData\": "
                              "[{\"langId\": \"pol\", \"productName\": \"Żółty stół\"}]}]}";
    // Ż, ó, ł and the ASCII letters have the same codes in ISO-8859-2 and windows-1250, so this
    // body equals the next one and only the label differs.
    save(dir.filePath(u"polish_iso_8859_2"_s),
         answer_seed("application/json; charset=ISO-8859-2", encoded(polish, "ISO-8859-2")));
    save(dir.filePath(u"polish_windows_1250"_s),
         answer_seed("application/json; charset=windows-1250", encoded(polish, "windows-1250")));
    save(dir.filePath(u"unknown_charset"_s),
         answer_seed("application/json; charset=x-unknown", "{}"));
    save(dir.filePath(u"utf8_bom"_s), answer_seed("application/json", "\xEF\xBB\xBF{}"));
    save(dir.filePath(u"not_json"_s), answer_seed("text/html", "<html>busy</html>"));
    save(dir.filePath(u"cut_short"_s),
         answer_seed("application/json", pages[0].first(pages[0].size() / 2)));
    // The two product ids are the ends of the 64-bit ranges: the largest quint64 and the smallest
    // qint64.
    save(dir.filePath(u"kinds"_s),
         answer_seed("application/json",
                     "{\"resultsNumberPage\": 2.5, \"results\": [{\"productId\": "
                     "18446744073709551615, \"productDescriptionsLangData\": [{\"langId\": "
                     "\"ger\", \"productName\": 2.5, \"productDescription\": true, "
                     "\"productLongDescription\": [1, \"a\", {\"b\": null}]}, {\"langId\": null}, "
                     "{\"langId\": \"pol\", \"productName\": null}]}, {\"productId\": "
                     "-9223372036854775808}, {}]}"));
    // 1e400 is beyond a double, and 18446744073709551616 is 2^64, one more than quint64 holds; it
    // stands as a string beside a bare number just as far out on the negative side.
    save(dir.filePath(u"numbers_past_64_bits"_s),
         answer_seed("application/json",
                     "{\"resultsNumberPage\": 1e400, \"results\": [{\"productId\": "
                     "123456789012345678901234567890, \"productDescriptionsLangData\": "
                     "[{\"langId\": \"pol\", \"productName\": [-18446744073709551617, "
                     "\"18446744073709551616\"]}]}]}"));
    save(dir.filePath(u"malformed_lang_data"_s),
         answer_seed("application/json",
                     "{\"results\": [{\"productId\": 1, \"productDescriptionsLangData\": "
                     "[{\"langId\": [\"pol\"]}, {\"productName\": \"x\"}]}]}"));
    save(
        dir.filePath(u"escapes"_s),
        answer_seed(
            "application/json",
            "{\"results\": [{\"productId\": \"a,b\\\"c\", \"productDescriptionsLangData\": "
            "[{\"langId\": \"pol\", \"productName\": \"\\r\\n\\u0000\\ud83d\\ude00\\u00e9\"}]}]}"));
}

void write_cells_seeds(const QDir &dir, const QList<QByteArray> &pages)
{
    ParserPool parsers(1);
    for (qsizetype page = 0; page < pages.size(); ++page) {
        // The cells come from the program's own page reader, so a catalogue page it cannot read
        // stops the run here.
        const OrFailure<PageRecords> records = read_whole_page(answer_of(pages[page]), parsers);
        if (!std::holds_alternative<PageRecords>(records)) {
            std::fprintf(stderr, "catalogue page %lld does not read\n", qlonglong(page));
            std::exit(1);
        }
        save(dir.filePath(u"catalogue_page_%1"_s.arg(page)),
             cells_seed(std::get<PageRecords>(records).csv.bytes()));
    }
    // Kind 4 counts UTF-16 units, not bytes: two units, "a" and a high surrogate with no partner.
    // UTF-8 cannot carry that, so the fuzz target expects csv_record to give no bytes. The end of
    // the input closes the record.
    QByteArray lone_surrogate;
    lone_surrogate.append(char(4));
    append_number(lone_surrogate, quint16(2));
    append_number(lone_surrogate, char16_t(u'a'));
    append_number(lone_surrogate, char16_t(0xD800));
    save(dir.filePath(u"lone_surrogate"_s), lone_surrogate);
}

void write_domain_seeds(const QDir &dir)
{
    const QList<QByteArray> domains = {
        "sklep.example.pl",
        "https://sklep.example.pl/",
        "http://sklep.example.pl///",
        "HTTPS://sklep.example.pl",
        "127.0.0.1:8443/shop/",
        "hthttps://tps://x",
        "https://http://",
        "//",
        "sklep.example.pl/?a=%1&b=%2",
        "żółw.example.pl",
    };
    // The zero byte is even, which makes domain_text() read the rest as UTF-8.
    for (qsizetype i = 0; i < domains.size(); ++i)
        save(dir.filePath(u"domain_%1"_s.arg(i)), '\0' + domains[i]);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <corpus directory>\n");
        return 2;
    }
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    // QFile creates no folders, so these must exist before the first save; the names match those
    // used below.
    for (const char *target : { "answer", "csv_record", "endpoint" })
        corpus.mkpath(QString::fromLatin1(target));

    // Small enough to commit: three pages of four products with short descriptions.
    const fakeshop::Catalogue catalogue {
        .page_count = 3, .products_per_page = 4, .description_bytes = 300, .seed = 7
    };
    QList<QByteArray> pages;
    // Appended in page order, so an index into the list is the page number.
    for (int page = 0; page < catalogue.page_count; ++page)
        pages << fakeshop::catalogue_answer(catalogue, page, "3",
                                            fakeshop::catalogue_results(catalogue, page));

    // Seeds are overwritten by name and none is deleted: one that is renamed here leaves its old
    // file in the corpus.
    write_answer_seeds(QDir(corpus.filePath(u"answer"_s)), pages);
    write_cells_seeds(QDir(corpus.filePath(u"csv_record"_s)), pages);
    write_domain_seeds(QDir(corpus.filePath(u"endpoint"_s)));
    return 0;
}
