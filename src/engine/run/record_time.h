#pragma once

#include <QString>

#include <chrono>

// "YYYY-MM-DD HH:MM:SS.ffffff" in local time, without the fraction when the microseconds are
// zero: the "Czas" field of an error record.
QString error_record_time(std::chrono::system_clock::time_point time);
