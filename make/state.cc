#include "make/state.h"

#include "make/diagnostics.h"
#include "make/dircache.h"
#include "make/expand.h"
#include "make/filetable.h"
#include "make/jobs.h"
#include "make/reader.h"
#include "make/rules.h"
#include "make/searchpath.h"
#include "make/startup.h"
#include "make/switches.h"
#include "make/vars.h"

namespace mk {

void reset_make_state() {
  reader_reset();
  goals_reset();
  jobs_reset();
  variables_reset();
  pattern_rules_reset();
  vpath_reset();
  file_table_reset();
  directory_cache_reset();
  switches_reset();
  reading_file_name = nullptr;
  reading_line = 0;
  makelevel = 0;
}

}  // namespace mk
