#pragma once

// The program's work areas: the tables opened by alias, one set for the
// whole program. The lookups and the locks both work on them.

namespace xbase {
class WorkAreas;
}

xbase::WorkAreas& programWorkAreas();
