// Where the page host gets its identity-update page from: the one place that
// knows the VX7081 page's class, whose step codes share their names with the
// production engine's that the host's other pages see.
#pragma once

class QWidget;
namespace ui {
class Dialog;
}

// Creates "Only Update CID/Identify" as a child of parent, its
// initialisation done (a package of another generation leaves it up with its
// controls disabled, after its message), or nullptr when it cannot be made.
ui::Dialog* CreateUpdateCidPage(QWidget* parent);
