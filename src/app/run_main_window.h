#pragma once

class MainWindow;

// Shows the window, runs the event loop and returns its exit code. If the window was closed
// during a run, ends the process right away with that code instead of returning.
int run_main_window(MainWindow &window);
