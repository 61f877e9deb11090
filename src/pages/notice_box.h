#pragma once

// The archive core's notices shown as boxes, for every window from the
// pages' up (the page store answers with them as the core does).

#include "archive_core/notice.h"

#include <vector>

namespace pages {

// The notice as a box of its kind (a warning headed "Attenzione" when it
// has no caption); nothing when empty.
void tell(const archive::Notice& notice);
void tell(const std::vector<archive::Notice>& notices);

}  // namespace pages
