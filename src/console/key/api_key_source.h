#pragma once

#include <QString>

#include <functional>
#include <optional>

class QProcessEnvironment;

struct ApiKey
{
    // Trimmed, as the window trims it; empty when it could not be had.
    QString key;
    // Why there is no key.
    QString error;
    // Something the admin should fix, though the key was read.
    QString warning {};
};

// Asks the user; nullopt when the input ended or a signal came first.
using KeyPrompt = std::function<std::optional<QString>()>;

// The key from the first line of `key_file` when one is named, else from VELMORA_API_KEY, else
// from `prompt` when there is a terminal to ask on (`prompt` is empty otherwise).
ApiKey find_api_key(const QString &key_file, const QProcessEnvironment &environment,
                    const KeyPrompt &prompt);
