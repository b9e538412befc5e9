/*
 * Checks the reader that takes page numbers from the error file, and the check of the product
 * file's header. Valid error records are built with csv_record and error_record_time and parsed
 * from memory, while a table of damaged contents pairs each kind of damage with its reason. The
 * functions that take an ExportFolder run against real files in a temporary folder. Throughout, a
 * refusal is a text in the result, and a refused error file yields no pages.
 */
#include "csv_record.h"
#include "export_folder.h"
#include "failed_pages_file.h"
#include "product_row.h"
#include "record_time.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using Pages = QList<qint64>;

namespace {

// Spelled out by hand rather than taken from the code under test, with the CR LF that the reader
// insists on.
const QByteArray HEADER = u"Numer Strony,Czas,Błąd\r\n"_s.toUtf8();
// Joined with bare commas, which matches the real header only as long as no column name needs
// quoting.
const QByteArray PRODUCT_HEADER = product_column_names().join(u',').toUtf8() + "\r\n";

// Error records as the run writes them, with failure lines that need every kind of quoting.
QByteArray written_by_the_engine(const Pages &pages)
{
    QByteArray file = *csv_record(QStringList { u"Numer Strony"_s, u"Czas"_s, u"Błąd"_s });
    using namespace std::chrono;
    // Cut to a whole second so that the microseconds added below are the only fraction in the
    // time.
    const system_clock::time_point whole_second = floor<seconds>(system_clock::now());
    for (qint64 page : pages) {
        // Odd pages get a time on the whole second and even ones 1234 microseconds more, so the
        // reader meets both. The message holds commas, quotes and a CR LF, so one record spans two
        // lines and cannot be found by splitting at line ends.
        const CellValue record[] {
            page, error_record_time(whole_second + microseconds(page % 2 ? 0 : 1234)),
            u"[01:02:03] [STRONA %1] ❌ PORAŻKA. Błąd: HTTP 500 \"Internal, Server\"\r\nErr"_s.arg(
                page)
        };
        file += *csv_record(record);
    }
    return file;
}

} // namespace

class TestFailedPagesFile : public QObject
{
    Q_OBJECT

private slots:
    void reads_the_pages_the_run_wrote()
    {
        // Out of order and with page 0: the pages must come back in file order, unsorted, and zero
        // is a valid number.
        const Pages pages { 7, 0, 12, 3 };
        const FailedPages read = read_failed_pages(written_by_the_engine(pages));
        QCOMPARE(read.error, QString());
        QCOMPARE(read.pages, pages);
    }

    void header_alone_lists_no_page()
    {
        // A header with no records is a valid file, unlike an empty one.
        const FailedPages read = read_failed_pages(HEADER);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.pages, Pages());
    }

    void refuses_what_the_run_does_not_write_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");

        // A valid time, so that each row using it is refused for the damage it names and not for
        // its date.
        const QByteArray time = "2026-12-20 23:59:07.123456";
        QTest::newRow("empty") << QByteArray() << u"brak nagłówka"_s;
        QTest::newRow("byte-order mark") << "\xef\xbb\xbf" + HEADER << u"brak nagłówka"_s;
        QTest::newRow("header with LF only") << HEADER.chopped(2) + "\n" << u"brak nagłówka"_s;
        QTest::newRow("product file") << PRODUCT_HEADER << u"brak nagłówka"_s;
        // Records are counted from the header, which is number 1, so the first error record is
        // number 2.
        QTest::newRow("last record without CR LF")
            << HEADER + "1," + time + ",x" << u"rekord 2: ostatni rekord bez CR LF"_s;
        QTest::newRow("LF outside quotes") << HEADER + "1," + time + ",x\n"
                                           << u"rekord 2: cudzysłów lub znak LF"_s;
        QTest::newRow("two fields") << HEADER + "1," + time + "\r\n" << u"rekord 2: liczba pól 2"_s;
        QTest::newRow("four fields") << HEADER + "1," + time + ",x,y\r\n"
                                     << u"rekord 2: liczba pól 4"_s;
        QTest::newRow("negative page") << HEADER + "-1," + time + ",x\r\n"
                                       << u"rekord 2: numer strony"_s;
        QTest::newRow("page not a number") << HEADER + "x," + time + ",x\r\n"
                                           << u"rekord 2: numer strony"_s;
        QTest::newRow("fractional page") << HEADER + "1.0," + time + ",x\r\n"
                                         << u"rekord 2: numer strony"_s;
        QTest::newRow("time of another format") << HEADER + "1,20.12.2026 23:59,x\r\n"
                                                << u"rekord 2: czas"_s;
        // The records are the header, page 4, page 5 and page 4 again, so the fault is reported at
        // record 4, where the repeat stands, not at the first mention.
        QTest::newRow("page twice") << HEADER + "4," + time + ",x\r\n5," + time + ",y\r\n4," + time
                + ",z\r\n" << u"rekord 4: strona 4 występuje po raz drugi"_s;
        // Inside an open quote the CR LF belongs to the field, so the contents end before the
        // field does.
        QTest::newRow("quote never closed") << HEADER + "1," + time + ",\"x\r\n"
                                            << u"rekord 2: pole otwarte"_s;
        QTest::newRow("text after a closing quote") << HEADER + "1," + time + ",\"x\"y\r\n"
                                                    << u"rekord 2: nieoczekiwany znak"_s;
        QTest::newRow("quote inside a bare field") << HEADER + "1," + time + ",x\"y\r\n"
                                                   << u"rekord 2: cudzysłów"_s;
    }

    void refuses_what_the_run_does_not_write()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        const FailedPages read = read_failed_pages(contents);
        // Only the start is compared, since the message may go on with details.
        QVERIFY2(read.error.startsWith(reason), qPrintable(read.error));
        // All or nothing: in the row with a repeated page, 4 and 5 were valid before the fault was
        // met, yet neither is handed out.
        QCOMPARE(read.pages, Pages());
    }

    void a_missing_error_file_is_named()
    {
        QTemporaryDir dir;
        ExportFolder folder(dir.path());
        // The folder itself opens without error, so the failure below is about the file alone.
        QCOMPARE(folder.open(), std::nullopt);
        const QString path = dir.filePath(u"bledy_pobierania.csv"_s);
        const FailedPages read = read_failed_pages_file(folder, u"bledy_pobierania.csv"_s);
        QVERIFY2(read.error.contains(path) && read.error.contains(u"nie istnieje"_s),
                 qPrintable(read.error));
    }

    void checks_the_product_file_header_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("contents");
        QTest::addColumn<bool>("ours");

        QTest::newRow("header alone") << std::optional(PRODUCT_HEADER) << true;
        // An identifier and 24 commas make 25 fields: the identifier, then three columns for each
        // of eight languages.
        QTest::newRow("header and rows")
            << std::optional(PRODUCT_HEADER + "1" + QByteArray(24, ',') + "\r\n") << true;
        // No value means that no file is created, which differs from the next row's file of zero
        // bytes.
        QTest::newRow("missing") << std::optional<QByteArray>() << false;
        QTest::newRow("empty") << std::optional(QByteArray()) << false;
        QTest::newRow("header without CR LF") << std::optional(PRODUCT_HEADER.chopped(2)) << false;
        QTest::newRow("header with LF") << std::optional(PRODUCT_HEADER.chopped(2) + "\n") << false;
        QTest::newRow("byte-order mark") << std::optional("\xef\xbb\xbf" + PRODUCT_HEADER) << false;
        QTest::newRow("error file") << std::optional(HEADER) << false;
    }

    void checks_the_product_file_header()
    {
        QFETCH(std::optional<QByteArray>, contents);
        QFETCH(bool, ours);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"produkty_pobrane.csv"_s);
        if (contents) {
            // The file is closed at the end of this block, which flushes its buffer before the
            // header is read back through the folder.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(*contents), contents->size());
        }
        ExportFolder folder(dir.path());
        QCOMPARE(folder.open(), std::nullopt);
        const std::optional<QString> error
            = check_product_file_header(folder, u"produkty_pobrane.csv"_s);
        QCOMPARE(!error.has_value(), ours);
        // Whatever the reason, the message must name the file's full path.
        if (error)
            QVERIFY2(error->contains(path), qPrintable(*error));
    }
};

VELMORA_TEST_MAIN(TestFailedPagesFile, QCoreApplication)
#include "tst_failed_pages_file.moc"
