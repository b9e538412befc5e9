// The manual page against --help: the same options and exit codes, and roff that groff reads
// without a warning.
#include "console_program.h"
#include "exit_codes.h"
#include "file_contents.h"
#include "guiless_test_main.h"
#include "man_page.h"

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
    for (const QRegularExpressionMatch &match : code.globalMatch(help.mid(help.indexOf(u"Kody"_s))))
        codes.append(match.captured(1));
    return codes;
}

// The tags of the page's .TP paragraphs in one section, roff escapes undone.
QStringList page_tags(const QString &page, const QString &section)
{
    const QString body = page.section(u".SH "_s + section + u"\n"_s, 1).section(u"\n.SH "_s, 0, 0);
    static const QRegularExpression tag(u"^\\.TP\\n(.*)$"_s, QRegularExpression::MultilineOption);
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

} // namespace

class TestManPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(u"velmora-export"_s); }

    void lists_what_help_lists()
    {
        const QString help = help_text();
        const QString page = man_page(u"1.0.0"_s);
        QVERIFY(help_options(help).size() >= 10);
        QCOMPARE(page_tags(page, u"OPCJE"_s), help_options(help));
        QCOMPARE(help_exit_codes(help).size(),
                 exit_outcomes().size() + status_code_meanings().size());
        QCOMPARE(page_tags(page, u"KOD WYJŚCIA"_s), help_exit_codes(help));
    }

    void the_built_page_is_current()
    {
        QCOMPARE(read_file(QStringLiteral(MAN_PAGE_PATH)),
                 man_page(QStringLiteral(PROJECT_VERSION_TEXT)).toUtf8());
    }

    void groff_reads_it_without_a_warning()
    {
        QProcess groff;
        groff.start(
            u"groff"_s,
            { u"-k"_s, u"-man"_s, u"-ww"_s, u"-z"_s, u"-Tutf8"_s, QStringLiteral(MAN_PAGE_PATH) });
        QVERIFY(groff.waitForFinished(30'000));
        QCOMPARE(groff.exitCode(), 0);
        QCOMPARE(groff.readAllStandardError(), QByteArray());
    }
};

VELMORA_GUILESS_TEST_MAIN(TestManPage)
#include "tst_man_page.moc"
