#pragma once

#include <QString>

// The window's whole look. Within a sheet the later of two equally weighted rules wins, so
// the rule order is part of the look.
QString window_style_sheet();
QString bar_style_sheet();
QString title_style_sheet();
