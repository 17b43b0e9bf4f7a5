// The port panels of the 8-port pages (8P RDT Result, Assembly
// Verification): each port's caption, its status line and its detail box,
// four ports a row.
#pragma once

#include <QGridLayout>
#include <string>

#include "ui/dialog.h"

// Adds the panels of ports 1 to `ports` to `page`, the status line and the
// detail box of each under the ids it names; the grid is the caller's to lay out.
QGridLayout* BuildPortPanels(ui::Dialog& page, int ports, int (*statusId)(int),
                             int (*detailId)(int));

// How a status line reads: green for a pass, blue for a drive ready, red otherwise.
enum class PortTone { kPassed, kReady, kFailed };
void ShowPortStatus(ui::Dialog& page, int statusId, PortTone tone, const std::string& text);
// The detail box keeps CR LF texts as lines.
void ShowPortDetail(ui::Dialog& page, int detailId, const std::string& text);
