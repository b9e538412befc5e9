#pragma once

#include "fake_shop.h"

#include <QString>

#include <sys/types.h>

#include <functional>
#include <optional>

// The stand-in shop in a child process of its own, so that the CPU time, peak RSS, descriptors
// and threads measured in this process are the client's alone. Started before this process
// has a thread besides the main one: fork() copies the calling thread only.
struct ShopProcess
{
    pid_t pid = -1;
    quint16 port = 0;
    // The size of page 0's answer as the catalogue serves it.
    qint64 first_page_bytes = 0;
    // To the child: a byte or its closing asks the child to report and end.
    int command_pipe = -1;
    // From the child: its start line, then its report.
    int report_pipe = -1;

    QString domain() const;
};

// Runs in the child on the shop before it serves, to script its replies.
using PrepareShop = std::function<void(fakeshop::FakeShop &shop)>;

// Empty when the child could not be started or did not report its port.
std::optional<ShopProcess> start_shop_process(const fakeshop::Catalogue &catalogue,
                                              const PrepareShop &prepare = {});

// Ends the child and returns how many TLS connections its shop accepted; -1 when it did not say.
int stop_shop_process(const ShopProcess &shop);
