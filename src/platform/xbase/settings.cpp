/*
 * Hands out one heap-made settings object, built on first use.
 */
#include "platform/xbase/settings.h"

namespace xbase {

RuntimeSettings& settings() {
  static RuntimeSettings* instance = new RuntimeSettings;
  return *instance;
}

}  // namespace xbase
