// Where the page host gets its Test page from: the one place that knows the
// Test page's class, so that the host builds without it.
#pragma once

#include <string>

class QWidget;
namespace ui {
class Dialog;
}

// Creates the Test page as a child of parent (its initialisation done), or
// nullptr when it cannot be made.
ui::Dialog* CreateTestPage(QWidget* parent);
// The Test page's refresh when the user switches to its tab: the current
// configuration selected again and reloaded.
void RefreshTestPage(ui::Dialog* page);
// The Parameter page's links: the configuration list refilled and the
// current configuration selected again; a configuration's summary shown.
void RefreshTestPageConfigList();
void ShowTestPageConfigSummary(const std::string& name);
// The Test page's status-bar view of the bypass map, shown again after the
// "Ignore Volume Settings" dialog saved it.
void ShowTestPageBypassVolumes();
