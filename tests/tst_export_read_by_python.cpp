#include "downloader_thread.h"
#include "export_files.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "https_post.h"
#include "parser_pool.h"
#include "product_row.h"
#include "strict_csv.h"
#include "temporary_working_dir.h"
#include "test_main.h"
#include "whole_answer.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using fakeshop::FakeShop;
using fakeshop::Reply;

namespace {

using Records = QList<QStringList>;

// Values a spreadsheet makes trouble of, as the shop would send them.
const QByteArray AWKWARD_PAGE = R"({"resultsNumberPage": 4, "results": [
{"productId": 18446744073709551615, "productDescriptionsLangData": [
  {"langId": "pol", "productName": "a,b", "productDescription": "say \"hi\"",
   "productLongDescription": "<p>line 1</p>\r\n<p>line 2</p>\n<p>line 3</p>\r"},
  {"langId": "eng", "productName": "  blanks  ", "productDescription": "\ttab;semicolon",
   "productLongDescription": "\"quoted at both ends\""},
  {"langId": "spa", "productName": "Zażółć gęślą jaźń ⚠️😀", "productDescription": "",
   "productLongDescription": null}]},
{"productId": -9223372036854775808, "productDescriptionsLangData": [
  {"langId": "ger", "productName": 2.5, "productDescription": true,
   "productLongDescription": [1, "a,b", {"c": null}]}]},
{"productId": "007"},
{"productDescriptionsLangData": [
  {"langId": "fre", "productName": "\"", "productDescription": ",",
   "productLongDescription": "nul \u0000 inside"}]}
]})";

// The awkward page's records as a reader must see them, written out by hand rather than
// derived, column by column: 0 is the identifier, then three columns per language.
Records awkward_records()
{
    const auto row = [](const QString &id, const QList<std::pair<int, QString>> &cells) {
        QStringList record(PRODUCT_COLUMN_COUNT);
        record[0] = id;
        for (const auto &[column, value] : cells)
            record[column] = value;
        return record;
    };
    // pol 1-3, eng 4-6, dut 7-9, fre 10-12, ger 13-15, ita 16-18, por 19-21, spa 22-24.
    return {
        row(u"18446744073709551615"_s,
            { { 1, u"a,b"_s },
              { 2, u"say \"hi\""_s },
              { 3, u"<p>line 1</p>\r\n<p>line 2</p>\n<p>line 3</p>\r"_s },
              { 4, u"  blanks  "_s },
              { 5, u"\ttab;semicolon"_s },
              { 6, u"\"quoted at both ends\""_s },
              { 22, u"Zażółć gęślą jaźń ⚠️😀"_s } }),
        row(u"-9223372036854775808"_s,
            { { 13, u"2.5"_s }, { 14, u"true"_s }, { 15, u"[1,\"a,b\",{\"c\":null}]"_s } }),
        row(u"007"_s, {}),
        row(QString(), { { 10, u"\""_s }, { 11, u","_s }, { 12, u"nul \0 inside"_s } }),
    };
}

// A catalogue page's records: what the shop served, as the client converts it.
Records served_records(const QByteArray &body)
{
    ParserPool parsers(1);
    const OrFailure<PageRecords> page = read_whole_page(answer_of(body), parsers);
    Records records;
    for (const QList<QByteArray> &fields :
         read_strict_csv(std::get<PageRecords>(page).csv.bytes()).records) {
        QStringList record;
        for (const QByteArray &field : fields)
            record << QString::fromUtf8(field);
        records << record;
    }
    return records;
}

// The file as Python's csv module reads it, or an empty list with the failure logged.
Records read_by_python(const QString &file_name)
{
    QProcess python;
    python.start(QString::fromUtf8(PYTHON3), { QString::fromUtf8(READ_CSV_SCRIPT), file_name });
    if (!python.waitForFinished(60'000) || python.exitCode() != 0) {
        qWarning().noquote() << "python failed:" << python.readAllStandardError();
        return {};
    }
    Records records;
    for (const QJsonValue record : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        records << record.toVariant().toStringList();
    return records;
}

// A cell in JSON notation, so that line breaks and quotes show as escapes.
QString shown(const QString &cell)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray { cell }).toJson(QJsonDocument::Compact));
}

// Names the first cell that differs, which a plain QCOMPARE of 25-column records does not.
QString first_difference(const Records &read, const Records &expected)
{
    for (qsizetype r = 0; r < std::max(read.size(), expected.size()); ++r) {
        if (r >= read.size() || r >= expected.size())
            return u"%1 records read, %2 expected"_s.arg(read.size()).arg(expected.size());
        for (qsizetype c = 0; c < std::max(read[r].size(), expected[r].size()); ++c) {
            const QString got = read[r].value(c, u"<missing>"_s);
            const QString want = expected[r].value(c, u"<missing>"_s);
            if (got != want)
                return u"record %1, field %2: read %3, expected %4"_s.arg(r).arg(c).arg(
                    shown(got), shown(want));
        }
    }
    return QString();
}

} // namespace

// The export files must read back cell for cell in a CSV reader nobody here wrote: Python's
// csv module with its default dialect, as a shop's scripts would read them.
class TestExportReadByPython : public QObject
{
    Q_OBJECT

private slots:
    void a_whole_run_reads_back_cell_for_cell()
    {
        // Realistic pages: long descriptions of 2 to 10 KB with quotes, tags and line breaks.
        FakeShop shop(
            { .page_count = 4, .products_per_page = 10, .description_bytes = 6000, .seed = 3 });
        Reply awkward;
        awkward.body = AWKWARD_PAGE;
        shop.script(2, { awkward });
        Reply unavailable;
        unavailable.status = 503;
        shop.script(3, QList<Reply>(15, unavailable));
        FakeClock clock;
        const TemporaryWorkingDir directory;
        QVERIFY(directory.entered());

        DownloaderThread run(shop.domain(), u"key"_s, 1,
                             { .clock = &clock,
                               .probe_timeout = std::chrono::seconds(10),
                               .page_timeout = std::chrono::seconds(10) });
        // Counted in this thread: the run emits from its own.
        int finished = 0;
        QStringList errors;
        QString last_log_line;
        connect(&run, &DownloaderThread::finished_signal, this, [&] { ++finished; });
        connect(&run, &DownloaderThread::error_signal, this,
                [&](const QString &text) { errors << text; });
        connect(&run, &DownloaderThread::log_signal, this,
                [&](const QString &text) { last_log_line = text; });
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(finished + errors.size() > 0, 60'000);
        QVERIFY(run.wait());
        QCOMPARE(errors, QStringList());
        QCOMPARE(finished, 1);

        // One worker: the pages come in ascending order, page 3 failed every attempt.
        Records products { product_column_names() };
        products << served_records(shop.catalogue_body(0)) << served_records(shop.catalogue_body(1))
                 << awkward_records();
        const Records read_products = read_by_python(CSV_FILENAME);
        QVERIFY2(read_products == products, qPrintable(first_difference(read_products, products)));

        const Records read_errors = read_by_python(ERROR_CSV_FILENAME);
        QCOMPARE(read_errors.size(), 2);
        QCOMPARE(read_errors[0], (QStringList { u"Numer Strony"_s, u"Czas"_s, u"Błąd"_s }));
        QCOMPARE(read_errors[1].size(), 3);
        QCOMPARE(read_errors[1][0], u"3"_s);
        QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?$"_s)
                    .match(read_errors[1][1])
                    .hasMatch());
        QCOMPARE(read_errors[1][2], last_log_line);
    }
};

VELMORA_TEST_MAIN(TestExportReadByPython, QCoreApplication)
#include "tst_export_read_by_python.moc"
