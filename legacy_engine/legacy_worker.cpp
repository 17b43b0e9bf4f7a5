#include "legacy_engine/legacy_worker.h"
