// The admin's guides in English and Polish against the program: their exit-code tables list
// the program's codes with its meanings, and their summary tables the fields of its summary
// line, in order. A code or a field changed in the program fails here until the guides follow.
#include "exit_codes.h"
#include "file_contents.h"
#include "run_summary.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The lines of the guide's section under `heading`, up to the next heading of its level.
QString section(const QString &guide, const QString &heading)
{
    const qsizetype start = guide.indexOf(u"\n## "_s + heading + u"\n"_s);
    if (start < 0)
        return {};
    const qsizetype end = guide.indexOf(u"\n## "_s, start + 1);
    return guide.mid(start, end < 0 ? -1 : end - start);
}

// The first two cells of each row of a Markdown table, code spans' backquotes removed.
QList<QStringList> table_rows(const QString &text)
{
    static const QRegularExpression row(u"^\\| ([^|]*?) \\| ([^|]*?) \\|"_s,
                                        QRegularExpression::MultilineOption);
    QList<QStringList> rows;
    for (const QRegularExpressionMatch &match : row.globalMatch(text)) {
        const QStringList cells { match.captured(1).remove(u'`'), match.captured(2).remove(u'`') };
        if (!cells.first().startsWith(u"---"_s))
            rows.append(cells);
    }
    // The header row.
    if (!rows.isEmpty())
        rows.removeFirst();
    return rows;
}

QList<QStringList> program_exit_codes(const QString &language)
{
    QList<QStringList> rows;
    for (const ExitCodeMeaning &each : exit_code_meanings())
        rows.append(
            { QString::number(int(each.code)), language == u"pl"_s ? each.meaning : each.english });
    return rows;
}

// The field names of a summary line with every field given.
QStringList program_summary_fields()
{
    const RunSummary summary { .started = QDateTime::currentDateTime(),
                               .domain = u"sklep.example.com"_s,
                               .mode = u"run"_s,
                               .exit_code = 143,
                               .resume = u"velmora-export"_s };
    static const QRegularExpression field(u" ([a-z_]+)="_s);
    QStringList names;
    for (const QRegularExpressionMatch &match : field.globalMatch(summary_line(summary)))
        names.append(match.captured(1));
    return names;
}

QStringList first_cells(const QList<QStringList> &rows)
{
    QStringList cells;
    for (const QStringList &row : rows)
        cells.append(row.first());
    return cells;
}

} // namespace

class TestAdminGuide : public QObject
{
    Q_OBJECT

private slots:
    void tables_follow_the_program_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("exit_codes_heading");
        QTest::addColumn<QString>("summary_heading");
        QTest::newRow("English") << u"velmora-export.md"_s << u"en"_s << u"Exit codes"_s
                                 << u"The summary line"_s;
        QTest::newRow("Polish") << u"velmora-export.pl.md"_s << u"pl"_s << u"Kody wyjścia"_s
                                << u"Wiersz podsumowania"_s;
    }

    void tables_follow_the_program()
    {
        QFETCH(QString, file);
        QFETCH(QString, language);
        QFETCH(QString, exit_codes_heading);
        QFETCH(QString, summary_heading);
        const QString guide = QString::fromUtf8(read_file(QString::fromUtf8(GUIDE_DIR "/") + file));
        QCOMPARE(table_rows(section(guide, exit_codes_heading)), program_exit_codes(language));
        QVERIFY(program_summary_fields().size() >= 10);
        QCOMPARE(first_cells(table_rows(section(guide, summary_heading))),
                 program_summary_fields());
    }
};

VELMORA_TEST_MAIN(TestAdminGuide, QCoreApplication)
#include "tst_admin_guide.moc"
