/*
 * Allocates the page without throwing and initialises it before handing it back.
 */
#include "app/update_cid_slot.h"

#include <new>

#include "legacy_pages/update_cid_page.h"

ui::Dialog* CreateUpdateCidPage(QWidget* parent) {
    auto* page = new (std::nothrow) CUpdateCIDPage(parent);
    if (page != nullptr) page->OnInitDialog();
    return page;
}
