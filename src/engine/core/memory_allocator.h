#pragma once

// Sets the C library's allocator up for a run, whose large buffers (an answer's body, a few MB
// per worker) live for one page. Called once at start-up, before any thread starts.
void set_up_memory_allocator();
