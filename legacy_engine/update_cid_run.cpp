#include "legacy_engine/update_cid_run.h"
