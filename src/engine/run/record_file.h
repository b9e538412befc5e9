#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// One output file that grows by whole records only. Each append is one write; when a write
// fails (a full disk, a file-size limit), the file is cut back to the end of the last whole
// append before the failure is reported, so a reader never meets half a page. Every operation
// returns the reason it failed, naming the file, in the system's words.
class RecordFile
{
public:
    explicit RecordFile(QString path);
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // Creates or truncates the file. A FIFO, socket or device of that name is refused at once:
    // opening one could block for ever or feed another program.
    [[nodiscard]] std::optional<QString> open_new();
    // Opens the existing file to add records at its end.
    [[nodiscard]] std::optional<QString> open_to_append();
    [[nodiscard]] std::optional<QString> append(QByteArrayView records);
    [[nodiscard]] std::optional<QString> close();

    const QString &path() const { return m_path; }
    // The bytes of whole records in the file, as far as this object has written them.
    qint64 whole_size() const { return m_whole_size; }

private:
    std::optional<QString> open_with(int flags);
    QString cannot(const QString &what, const QString &reason) const;

    QString m_path;
    int m_fd = -1;
    qint64 m_whole_size = 0;
};
