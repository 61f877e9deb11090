#include "platform/xbase/settings.h"

namespace xbase {

RuntimeSettings& settings() {
  static RuntimeSettings instance;
  return instance;
}

}  // namespace xbase
