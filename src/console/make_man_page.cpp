// Writes the manual page at build time: `make_man_page VERSION OUTPUT`.
#include "man_page.h"

#include <QFile>
#include <QString>

#include <cstdio>

// Exit codes tell the build what happened: 2 for a wrong argument count, 1 for a file that could
// not be written, 0 for a finished page.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: make_man_page VERSION OUTPUT\n", stderr);
        return 2;
    }
    QFile output(QString::fromLocal8Bit(argv[2]));
    const QByteArray page = man_page(QString::fromLocal8Bit(argv[1])).toUtf8();
    // Comparing the size catches a short write, and flush() an error that buffering had held back,
    // so a truncated page ends with code 1.
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || output.write(page) != page.size() || !output.flush()) {
        std::fprintf(stderr, "make_man_page: %s\n", qPrintable(output.errorString()));
        return 1;
    }
    return 0;
}
