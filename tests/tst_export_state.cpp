// The folder's state file as written and read back: the export's record and the record of runs
// that --status reads, dates with their offset from UTC.
#include "export_state.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// An offset of one hour from UTC, so that a date written or read as UTC would be noticed.
const QDateTime STARTED(QDate(2026, 12, 21), QTime(2, 30), QTimeZone(3600));

// Only the newest summary varies between rows. An empty one stands for a run that has started but
// not reported its end; the export is replaced ten minutes after the start, at 02:40.
ExportState::RunRecord runs_of(const QString &summary)
{
    return { .started = STARTED,
             .summary = summary,
             .earlier_summary = u"velmora-export summary exit=1"_s,
             .export_replaced = STARTED.addSecs(600) };
}

} // namespace

class TestExportState : public QObject
{
    Q_OBJECT

private slots:
    void reads_back_what_it_wrote_data()
    {
        QTest::addColumn<ExportState>("state");
        ExportState none;
        none.kind = ExportState::Kind::None;
        none.runs = runs_of({});
        QTest::newRow("no export, a run under way or dead") << none;
        // The written pages have gaps and the failed page 3 lies in one of them, so the lists must
        // come back number by number and not as a mere count.
        const ExportState partial { .kind = ExportState::Kind::Partial,
                                    .domain = u"sklep.example.com"_s,
                                    .pages_total = 40,
                                    .product_bytes = 5000,
                                    .error_bytes = 26,
                                    .products = 120,
                                    .written_pages = { 0, 1, 2, 5 },
                                    .failed_pages = { 3 },
                                    .exit_code = 0,
                                    .runs = runs_of({}) };
        QTest::newRow("a stopped run") << partial;
        // Copies the partial state, so the two rows differ in kind, exit code and summary only.
        ExportState complete = partial;
        complete.kind = ExportState::Kind::Complete;
        complete.exit_code = 1;
        // The summary holds blanks and equals signs itself, so a reader that split a key=value
        // line at every equals sign would cut it short.
        complete.runs = runs_of(u"velmora-export summary date=2026-12-21T02:30:00+01:00 "
                                u"domain=sklep.example.com exit=1 export=replaced"_s);
        QTest::newRow("a finished run with its summary") << complete;
    }

    void reads_back_what_it_wrote()
    {
        QFETCH(ExportState, state);
        const ParsedState parsed = parse_state(state_text(state));
        QVERIFY2(parsed.state.has_value(), qPrintable(parsed.error));
        const ExportState &read = *parsed.state;
        QCOMPARE(read.kind, state.kind);
        QCOMPARE(read.runs.started, state.runs.started);
        // QDateTime compares moments, so 01:30 UTC would equal 02:30+01:00 in the check above. The
        // offset needs a check of its own.
        QCOMPARE(read.runs.started.offsetFromUtc(), 3600);
        QCOMPARE(read.runs.summary, state.runs.summary);
        QCOMPARE(read.runs.earlier_summary, state.runs.earlier_summary);
        QCOMPARE(read.runs.export_replaced, state.runs.export_replaced);
        // A state of kind None describes no export, so only its kind and its record of runs are
        // compared.
        if (state.kind == ExportState::Kind::None)
            return;
        QCOMPARE(read.domain, state.domain);
        QCOMPARE(read.pages_total, state.pages_total);
        QCOMPARE(read.product_bytes, state.product_bytes);
        QCOMPARE(read.written_pages, state.written_pages);
        QCOMPARE(read.failed_pages, state.failed_pages);
        QCOMPARE(read.exit_code, state.exit_code);
    }

    void a_run_date_that_is_no_date_is_damage()
    {
        ExportState state;
        state.kind = ExportState::Kind::None;
        QByteArray text = state_text(state);
        // The state has no start date, so its line ends right after the equals sign and the
        // replacement finds it. The word put there means yesterday; it must make the whole text
        // unreadable, not just leave the date empty.
        text.replace("run_started=\n", "run_started=wczoraj\n");
        QVERIFY(!parse_state(text).state);
    }
};

VELMORA_TEST_MAIN(TestExportState, QCoreApplication)
#include "tst_export_state.moc"
