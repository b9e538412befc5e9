/*
 * Catches the process's fsync, fdatasync and renameat calls and lists those that succeed, so that
 * a test can ask whether a file was made durable in the right order. Each catching function passes
 * its call on and hands a step to note(), which drops it unless a SyncJournal is alive. The
 * journal's constructor makes the list, its destructor deletes it, and one mutex guards it against
 * calls from other threads.
 */
#include "sync_journal.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

std::mutex journal_mutex;
QList<SyncJournal::Step> *kept_steps = nullptr;

QString path_of_descriptor(int fd)
{
    // On Linux this entry is a link to the open file, so the descriptor alone gives the path.
    return QFileInfo(u"/proc/self/fd/%1"_s.arg(fd)).symLinkTarget();
}

QString path_at(int dir_fd, const char *name)
{
    const QString file = QFile::decodeName(name);
    if (QDir::isAbsolutePath(file))
        return QDir::cleanPath(file);
    // Only the folder's links are resolved: a rename acts on the last name itself, even when that
    // is a link.
    const QString dir = dir_fd == AT_FDCWD ? QDir::currentPath() : path_of_descriptor(dir_fd);
    return QDir::cleanPath(QDir(QFileInfo(dir).canonicalFilePath()).filePath(file));
}

void note(SyncJournal::Step step)
{
    const std::lock_guard lock(journal_mutex);
    if (kept_steps)
        kept_steps->append(std::move(step));
}

template<typename Function> Function *next_definition(const char *name)
{
    // RTLD_NEXT skips this program's own definition; calling the function by name would recurse
    // for ever.
    return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The C library's own calls, with a note of each that succeeds. Defined in the test program,
// these are the ones the code it links calls.
extern "C" int fsync(int fd)
{
    static auto *const real = next_definition<int(int)>("fsync");
    const int result = real(fd);
    if (result == 0)
        note({ SyncJournal::Step::Kind::Sync, path_of_descriptor(fd), {} });
    return result;
}

extern "C" int fdatasync(int fd)
{
    static auto *const real = next_definition<int(int)>("fdatasync");
    const int result = real(fd);
    if (result == 0)
        note({ SyncJournal::Step::Kind::Sync, path_of_descriptor(fd), {} });
    return result;
}

extern "C" int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    static auto *const real
        = next_definition<int(int, const char *, int, const char *)>("renameat");
    // Named before the call: afterwards `from` no longer leads anywhere.
    SyncJournal::Step step { SyncJournal::Step::Kind::Rename, path_at(from_dir, from),
                             path_at(to_dir, to) };
    const int result = real(from_dir, from, to_dir, to);
    if (result == 0)
        note(std::move(step));
    return result;
}

SyncJournal::SyncJournal()
{
    const std::lock_guard lock(journal_mutex);
    if (kept_steps)
        qFatal("one sync journal at a time");
    kept_steps = new QList<Step>;
}

SyncJournal::~SyncJournal()
{
    const std::lock_guard lock(journal_mutex);
    // Cleared under the lock, so a call on another thread finds either a whole list or none.
    delete std::exchange(kept_steps, nullptr);
}

QList<SyncJournal::Step> SyncJournal::steps() const
{
    const std::lock_guard lock(journal_mutex);
    return *kept_steps;
}

QString SyncJournal::why_not_durable(const QString &folder, const QString &name) const
{
    // Canonical, to match the paths the steps carry.
    const QString folder_path = QFileInfo(folder).canonicalFilePath();
    const QString path = QDir(folder_path).filePath(name);
    const QList<Step> made = steps();
    const auto is_sync_of = [](const QString &synced) {
        return [synced](const Step &step) {
            return step.kind == Step::Kind::Sync && step.path == synced;
        };
    };
    // Searched from the end, because an earlier rename to the same name says nothing about the
    // file there now.
    const auto rename = std::find_if(made.rbegin(), made.rend(), [&](const Step &step) {
        return step.kind == Step::Kind::Rename && step.renamed_to == path;
    });
    if (rename == made.rend())
        return u"%1 was never put in place by a rename"_s.arg(path);
    // base() points one past the found step: with sync, rename, folder sync, the rename is at 1,
    // base() at 2, and 2 - 1 leads back to it.
    const auto renamed = rename.base() - 1;
    if (std::none_of(made.begin(), renamed, is_sync_of(renamed->path)))
        return u"%1 was renamed to %2 before it was synced"_s.arg(renamed->path, name);
    if (std::none_of(renamed + 1, made.end(), is_sync_of(folder_path)))
        return u"%1 was not synced after %2 was renamed into it"_s.arg(folder_path, name);
    return {};
}
