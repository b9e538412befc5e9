#include "curl_easy.h"
#include "desktop_identity.h"
#include "main_window.h"
#include "memory_allocator.h"
#include "run_main_window.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Before any thread exists, the Qt platform's own included.
    set_up_memory_allocator();
    const CurlGlobal curl;
    QApplication app(argc, argv);
    set_up_desktop_identity();
    MainWindow window;
    return run_main_window(window);
}
