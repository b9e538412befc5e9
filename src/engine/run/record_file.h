#pragma once

#include "unique_fd.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

class ExportFolder;

// One output file that grows by whole records only. Each append is one write; when a write
// fails (a full disk, a file-size limit), the file is cut back to the end of the last whole
// append before the failure is reported, so a reader never meets half a page. Every operation
// returns the reason it failed, naming the file, in the system's words. The file is opened
// through its folder, by name, and never by a path.
class RecordFile
{
public:
    // `folder` outlives the object.
    RecordFile(const ExportFolder &folder, QString name);

    // Makes the file afresh, whatever held its name before; a link there is not followed.
    [[nodiscard]] std::optional<QString> open_new();
    // Opens the existing file to add records at its end. Anything but a regular file of that
    // name (a FIFO, a socket, a device, a link) is refused at once.
    [[nodiscard]] std::optional<QString> open_to_append();
    [[nodiscard]] std::optional<QString> append(QByteArrayView records);
    [[nodiscard]] std::optional<QString> close();

    QString path() const;
    // The bytes of whole records in the file, as far as this object has written them.
    qint64 whole_size() const { return m_whole_size; }

private:
    std::optional<QString> opened(UniqueFd fd, const QString &error);
    QString cannot(const QString &what, const QString &reason) const;

    const ExportFolder &m_folder;
    QString m_name;
    UniqueFd m_fd;
    qint64 m_whole_size = 0;
};
