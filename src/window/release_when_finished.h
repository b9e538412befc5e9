#pragma once

class QThread;

// Deleter for a QThread object that may still be running: deletes it at once when its thread
// has finished, otherwise as soon as it finishes. A QThread must never be destroyed while its
// thread runs, and a replaced run may still be returning from run() after its last signal.
struct ReleaseWhenFinished
{
    void operator()(QThread *thread) const;
};
