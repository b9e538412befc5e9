#include "curl_easy.h"
#include "main_window.h"
#include "run_main_window.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Before any thread exists, the Qt platform's own included.
    const CurlGlobal curl;
    QApplication app(argc, argv);
    MainWindow window;
    return run_main_window(window);
}
