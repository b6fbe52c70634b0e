#pragma once
// Where the interface library placed each named item in the last frame, for the end-to-end
// hosts: built into a host together with the library compiled with its item hooks (see
// corvo_use_item_probe in tests/CMakeLists.txt). Items name themselves by their label as the
// widgets report it; items drawn by our own code report no label and are named here when
// their identifier is the hash of one of the labels asked for with ProbeCustomLabel.
// Interface thread only.
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

struct ProbedItem {
    std::string label;  // as given to the widget, "###" parts included
    ImRect rect;        // interface coordinates
    std::string window; // the name of the window it was drawn in
};

// Turns the hooks on for the current context (call once a frame, before drawing).
void StartItemProbe();

// A label our own drawing code gives its items (a card button's text, say).
void ProbeCustomLabel(const std::string& label);

// The named items drawn in the current or the last frame, in drawing order.
std::vector<ProbedItem> ProbedItems();
