// The per-port run driver and the page's image slots.
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
