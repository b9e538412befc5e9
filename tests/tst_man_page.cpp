// The manual pages against --help: the same options and exit codes in both languages, pages
// built from their current templates, and roff that groff reads without a warning.
#include "console_program.h"
#include "exit_codes.h"
#include "file_contents.h"
#include "man_page.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString help_text()
{
    // Has to outlive the read below, as the file is deleted with this object; handle() gives a
    // usable descriptor only once the file is open.
    QTemporaryFile output;
    if (!output.open())
        qFatal("no temporary file");
    ConsoleContext context;
    context.output_fd = output.handle();
    run_console_program({ u"velmora-export"_s, u"--help"_s }, context);
    return QString::fromUtf8(read_file(output.fileName()));
}

// The options of --help's list, as "--name" or "-x", in order.
QStringList help_options(const QString &help)
{
    // An entry such as "-o, --output PLIK" gives "-o, --output", later split into two names; a
    // blank ends each name, so the value's name stays out.
    static const QRegularExpression option(u"^  (-[^ ,]+(?:, -[^ ,]+)?)"_s,
                                           QRegularExpression::MultilineOption);
    QStringList names;
    for (const QRegularExpressionMatch &match : option.globalMatch(help))
        names += match.captured(1).split(u", "_s);
    return names;
}

// The exit codes of --help's table, in order.
QStringList help_exit_codes(const QString &help)
{
    static const QRegularExpression code(u"^  (\\d+) "_s, QRegularExpression::MultilineOption);
    QStringList codes;
    // Matching starts at the table's heading, so indented numbers above it are not taken for
    // codes.
    for (const QRegularExpressionMatch &match : code.globalMatch(help.mid(help.indexOf(u"Kody"_s))))
        codes.append(match.captured(1));
    return codes;
}

// The tags of the page's .TP paragraphs in one section, roff escapes undone.
QStringList page_tags(const QString &page, const QString &section)
{
    // Takes what follows the section's heading, then cuts it off at the next .SH line.
    const QString body = page.section(u".SH "_s + section + u"\n"_s, 1).section(u"\n.SH "_s, 0, 0);
    static const QRegularExpression tag(u"^\\.TP\\n(.*)$"_s, QRegularExpression::MultilineOption);
    // The font escapes stand before the lone backslash, which would otherwise leave their letters
    // behind: \fB\-\-help\fR becomes --help.
    static const QRegularExpression fonts(u"\\\\f[BIR]|^\\.B |\\\\"_s);
    QStringList tags;
    for (const QRegularExpressionMatch &match : tag.globalMatch(body)) {
        QString text = match.captured(1);
        text.remove(fonts);
        for (const QString &word : text.split(u", "_s))
            tags.append(word.section(u' ', 0, 0));
    }
    return tags;
}

QString page_template(const QString &program, const QString &language)
{
    return QString::fromUtf8(read_file(QString::fromUtf8(MAN_TEMPLATE_DIR) + u"/"_s + program
                                       + u"."_s + language + u".1.in"_s));
}

QString built_page_path(const QString &program, const QString &language)
{
    return QString::fromUtf8(MAN_PAGE_DIR) + u"/"_s + language + u"/"_s + program + u".1"_s;
}

void add_page_rows()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("language");
    for (const QString &program : { u"velmora-export"_s, u"velmora-downloader"_s }) {
        for (const QString &language : { u"en"_s, u"pl"_s })
            QTest::addRow("%s %s", qPrintable(program), qPrintable(language))
                << program << language;
    }
}

PageLanguage page_language(const QString &language)
{
    return language == u"pl"_s ? PageLanguage::Polish : PageLanguage::English;
}

} // namespace

class TestManPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(u"velmora-export"_s); }

    void lists_what_help_lists_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("options_section");
        QTest::addColumn<QString>("exit_status_section");
        QTest::newRow("English") << u"en"_s << u"OPTIONS"_s << u"EXIT STATUS"_s;
        QTest::newRow("Polish") << u"pl"_s << u"OPCJE"_s << u"KOD WYJŚCIA"_s;
    }

    void lists_what_help_lists()
    {
        QFETCH(QString, language);
        QFETCH(QString, options_section);
        QFETCH(QString, exit_status_section);
        const QString help = help_text();
        const QString page = man_page(page_template(u"velmora-export"_s, language), u"1.0.0"_s,
                                      page_language(language));
        QVERIFY(help_options(help).size() >= 10);
        QCOMPARE(page_tags(page, options_section), help_options(help));
        QCOMPARE(help_exit_codes(help).size(),
                 exit_code_meanings().size() + status_code_meanings().size());
        QCOMPARE(page_tags(page, exit_status_section), help_exit_codes(help));
        QVERIFY(!page.contains(QRegularExpression(u"@[A-Z_]+@"_s)));
    }

    // A row without English text would stand in the English page as a bare name.
    void every_row_has_its_text_in_both_languages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Polish") << u"pl"_s;
    }

    void every_row_has_its_text_in_both_languages()
    {
        QFETCH(QString, language);
        QCOMPARE(rows_without_text(page_language(language)), QStringList {});
    }

    void built_page_is_current_data() { add_page_rows(); }

    void built_page_is_current()
    {
        QFETCH(QString, program);
        QFETCH(QString, language);
        QCOMPARE(read_file(built_page_path(program, language)),
                 man_page(page_template(program, language), QString::fromUtf8(PROJECT_VERSION_TEXT),
                          page_language(language))
                     .toUtf8());
    }

    void groff_reads_it_without_a_warning_data() { add_page_rows(); }

    void groff_reads_it_without_a_warning()
    {
        QFETCH(QString, program);
        QFETCH(QString, language);
        QProcess groff;
        groff.start(u"groff"_s,
                    { u"-k"_s, u"-man"_s, u"-ww"_s, u"-z"_s, u"-Tutf8"_s,
                      built_page_path(program, language) });
        QVERIFY(groff.waitForFinished(30'000));
        QCOMPARE(groff.exitCode(), 0);
        QCOMPARE(groff.readAllStandardError(), QByteArray());
    }
};

VELMORA_TEST_MAIN(TestManPage, QCoreApplication)
#include "tst_man_page.moc"
