#include "man_page.h"

#include "exit_codes.h"
#include "option_table.h"

using namespace Qt::StringLiterals;

namespace {

// Text for roff: a backslash would start an escape, a hyphen might become a dash that cannot be
// copied into a shell, and a line starting with a dot or an apostrophe would be a request.
QString roff(QString text)
{
    text.replace(u"\\"_s, u"\\e"_s).replace(u"-"_s, u"\\-"_s);
    if (text.startsWith(u'.') || text.startsWith(u'\''))
        text.prepend(u"\\&"_s);
    return text;
}

// A term and its explanation: `tag` is roff already, `text` is made so.
QString term(const QString &tag, const QString &text)
{
    return u".TP\n"_s + tag + u"\n"_s + roff(text) + u"\n"_s;
}

QString paragraph(const QString &text)
{
    return u".PP\n"_s + roff(text) + u"\n"_s;
}

QString option_value_name(const OptionDescription &option, PageLanguage language)
{
    return language == PageLanguage::Polish ? option.value_name : option.english.value_name;
}

QString option_text(const OptionDescription &option, PageLanguage language)
{
    return language == PageLanguage::Polish ? option.description : option.english.description;
}

QString exit_code_text(const ExitOutcome &each, PageLanguage language)
{
    return language == PageLanguage::Polish ? each.meaning : each.english;
}

QString option_name(const QString &name)
{
    return (name.size() == 1 ? u"-"_s : u"--"_s) + name;
}

QString options_paragraphs(PageLanguage language)
{
    QString text;
    for (const OptionDescription &option : option_descriptions()) {
        QStringList names;
        for (const QString &name : option.names)
            names.append(u"\\fB"_s + roff(option_name(name)) + u"\\fR"_s);
        QString tag = names.join(u", "_s);
        const QString value_name = option_value_name(option, language);
        if (!value_name.isEmpty())
            tag += u" \\fI"_s + roff(value_name) + u"\\fR"_s;
        text += term(tag, option_text(option, language));
    }
    return text;
}

QString exit_status_paragraphs(PageLanguage language)
{
    QString text;
    for (const ExitOutcome &each : exit_outcomes())
        text += term(u".B %1"_s.arg(int(each.code)), exit_code_text(each, language));
    // A subsection of its own, tagged in another form than the run's ".B" lines: those are the
    // run's codes, which the admin's guides list and the package check compares.
    text += u".SS "_s
        + roff(language == PageLanguage::Polish ? u"Kody wyjścia --status"_s
                                                : u"Exit status of --status"_s)
        + u"\n"_s;
    text += paragraph(language == PageLanguage::Polish
                          ? u"Z --status kody są kodami wtyczki monitoringu:"_s
                          : u"With --status the codes are a monitoring plugin's:"_s);
    for (const StatusCodeMeaning &each : status_code_meanings())
        text += term(u"\\fB%1\\fR"_s.arg(int(each.code)),
                     language == PageLanguage::Polish ? each.meaning : each.english);
    return text;
}

} // namespace

QString man_page(const QString &page_template, const QString &version, PageLanguage language)
{
    QString page = page_template;
    page.replace(u"@OPTIONS@\n"_s, options_paragraphs(language))
        .replace(u"@EXIT_STATUS@\n"_s, exit_status_paragraphs(language))
        .replace(u"@VERSION@"_s, roff(version));
    return page;
}

QStringList rows_without_text(PageLanguage language)
{
    QStringList rows;
    for (const OptionDescription &option : option_descriptions()) {
        const bool takes_value = !option.value_name.isEmpty();
        if (option_text(option, language).isEmpty()
            || option_value_name(option, language).isEmpty() == takes_value)
            rows.append(option_name(option.names.constLast()));
    }
    for (const ExitOutcome &each : exit_outcomes()) {
        if (exit_code_text(each, language).isEmpty())
            rows.append(u"exit code %1"_s.arg(int(each.code)));
    }
    return rows;
}
