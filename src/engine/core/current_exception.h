#pragma once

#include <QString>

// What the exception being handled says, for a failure text. Call only inside a catch block.
QString describe_current_exception();
