#include "main_window.h"
#include "run_main_window.h"

#include <QApplication>

#include <curl/curl.h>

int main(int argc, char **argv)
{
    // Before any thread exists, the Qt platform's own included.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QApplication app(argc, argv);
    MainWindow window;
    return run_main_window(window);
}
