// The option dialogs' side of KeptValues: which control shows which key of
// the configuration, and the person's work on a control (a click, a choice
// from a list, typing) releasing that key, so that its save writes what the
// control shows.
#pragma once

#include <span>

#include "settings/kept_values.h"
#include "ui/dialog.h"

// A control of a dialog and one key of the configuration it shows.
struct KeyControl {
    int id = 0;
    const keys::Field* field = nullptr;
    int index = 0;  // the entry of a numbered family

    KeyControl(int i, keys::Cfg key, int n = 0) : id(i), field(&keys::FieldOf(key)), index(n) {}
    KeyControl(int i, const keys::Field& f, int n = 0) : id(i), field(&f), index(n) {}
};

// Releases each control's key from kept when the person works the control.
void ReleaseWhenWorked(ui::Dialog& dialog, std::span<const KeyControl> controls, KeptValues& kept);
