#pragma once
// What the shell offers the engine layer below it: the corner notification, pane renames and
// progress records, installed into the engine's narrow interfaces at start-up.

// Fills in the engine's shell hooks and progress sink. Called before any worker starts.
void InstallShellServices();
// Carries out the requests that workers queued for the UI thread (notifications for a named
// pane, pane renames). Once per frame, on the UI thread.
void DrainShellRequests();
// The channel of this id still exists (a registered channel or an open pane of it); id 0,
// the records that belong to no channel, always does.
bool IsChannelAlive(int channelId);
