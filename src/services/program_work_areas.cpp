/*
 * Holds the one WorkAreas set, built on the first call.
 */
#include "services/program_work_areas.h"

#include "platform/xbase/work_areas.h"

xbase::WorkAreas& programWorkAreas() {
  static xbase::WorkAreas areas;
  return areas;
}
