#pragma once

// Dates as the user reads and types them: CTOD and DTOC in the runtime's date
// format (British dd/mm/yy, American mm/dd/yy), with two-digit years placed
// by the epoch and four-digit years shown when the century setting is on.

#include "platform/xbase/settings.h"
#include "platform/xbase/value.h"

#include <QString>
#include <QStringView>

namespace xbase {

// Reads a date typed in `format`. The three parts are runs of digits split by
// any other characters; a year of one or two digits yy is taken as the year
// in [epoch, epoch + 99] that ends in yy (epoch 1930: "29" is 2029, "30" is
// 1930); three or four digits are the year itself. Blank, incomplete or
// impossible text gives the empty date.
Date ctod(QStringView text, DateFormat format, int epoch);
// The same with the runtime's date format and epoch.
Date ctod(QStringView text);

// Writes a date in `format`, "dd/mm/yy" or "mm/dd/yy", with a four-digit year
// when `century` is set. The empty date gives blanks in place of the digits ("  /  /  ").
QString dtoc(Date date, DateFormat format, bool century);
// The same with the runtime's date format and century setting.
QString dtoc(Date date);

// The workstation's date today (DATE()).
Date today();

}  // namespace xbase
