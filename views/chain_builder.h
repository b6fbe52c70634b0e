#pragma once
// The proxy chain builder: the body of the "Relay_popup" modal, which the shell's modal frame
// draws every frame while the pop-up is open. The user picks nodes of the channel into an
// ordered chain (buttons, double clicks or drag and drop between the two lists), tests the
// chain through the engine and saves it as one node of the channel. Every decision is
// views/chain_model's; this file draws and hands the pointer's and buttons' events to it.
//
// One builder at a time, kept for the program's lifetime; interface thread only. An opening is
// the modal's first frame, or any frame after one in which the body was not drawn: the modal
// frame raises its first-frame flag only when another modal was shown in between.
#include <cstdint>

#include "engine/proxy_node.h"
#include "views/chain_model.h"

class AppWindow;
struct TabPane;

// `candidates` is the opener's NodeList (the tool bar's ChainCandidates()), read at an opening
// only; `selectedRow` the table's selected row, -1 for none.
void DrawChainBuilder(AppWindow& app, std::int32_t& counter, TabPane* pane, bool firstFrame, const NodeList* candidates,
                      std::int32_t channelId, std::int32_t selectedRow);

// The chain test: refused with text 158 while a "mainprogress" operation runs; else it starts
// "mainprogress" with one item and asks the engine to verify the joined links (empty for an
// empty chain). The verdict comes back as a notification through the event callback.
void TestChain(AppWindow& app, ChainModel& model, TabPane* pane, std::int32_t channelId);
// Save for a chain that is not empty: into the channel and to the running channel. True when
// the builder closes.
bool SaveChain(ChainModel& model, std::int32_t channelId);

// The builder's state.
ChainModel& GetChainModel();
// Forgets the last opening, so that the next frame opens afresh (tests: a new interface
// context counts its frames from 0 again).
void ResetChainBuilder();

// Makes the shell's "Relay_popup" body this builder.
void InstallChainBuilder();
