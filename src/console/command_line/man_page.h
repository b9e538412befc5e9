#pragma once

#include <QString>
#include <QStringList>

enum class PageLanguage { Polish, English };

// A manual page in roff (man macros), UTF-8, from a page template whose prose is written in a
// file of its own: "@VERSION@" becomes `version`, and a line "@OPTIONS@" or "@EXIT_STATUS@"
// the paragraphs of the program's option or exit-code table in `language`, the tables --help
// is made of, so that page and program cannot drift apart.
QString man_page(const QString &page_template, const QString &version, PageLanguage language);

// The options ("--name") and exit codes ("exit code N") that have no text in `language`: a
// page made now would describe them with nothing.
QStringList rows_without_text(PageLanguage language);
