#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class ExportFolder;

// What an earlier run left behind, read back for a run that retries its failed pages: the
// error file in our own dialect (CR LF after every record, a field in double quotes with its
// quotes doubled when it holds a comma, a quote or a line break) and the product file's header.
// Anything else met is refused with the reason, so that nothing is retried from a file that
// another program wrote or changed.
struct FailedPages
{
    // In the order of the file.
    QList<qint64> pages;
    // Empty when the whole file was read.
    QString error;
};

FailedPages read_failed_pages(const QByteArray &error_file_contents);
// The error file `name` in `folder`; a missing or unreadable file is refused as well, naming
// it, and so is anything but a regular file, without waiting on it.
FailedPages read_failed_pages_file(const ExportFolder &folder, const QString &name);

// Whether the file begins with the product file's header record, byte for byte. The reason
// naming the file when it does not, or when it is missing or unreadable.
std::optional<QString> check_product_file_header(const ExportFolder &folder, const QString &name);
