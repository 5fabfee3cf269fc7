#pragma once

#include <string_view>

#include "base/time_text.h"

namespace tamarind {

// The time style a C library time picture describes (nl_langinfo's T_FMT, with T_FMT_AMPM
// standing for %r and AM_STR/PM_STR as the designators): a 12-hour clock when the hour is %I or
// %l, a leading zero for %H and %I (not for %k, %l, %-H, %-I), the separator when one punctuation
// character stands between the hour and the minutes, else ":". A picture without an hour gives
// the clock of TimeStyle's defaults, designators left empty its "am" and "pm".
TimeStyle TimeStyleFromPicture(std::string_view time_picture, std::string_view ampm_picture,
                               std::string_view am, std::string_view pm);

}  // namespace tamarind
