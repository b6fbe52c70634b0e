#pragma once
// The browser-pane framework: grid layouts of panes, enlarging a pane over its host, the pane
// tool bar commands and browser events, the navigation bar of a browser pane, the windows of
// embedded browsers, and starting an outside browser (the views reach it through the shell's
// BrowseThroughNode and OpenHelpPages). It sits on the shell and its dock layer and is never included by them: at
// start-up InstallPaneServices fills the shell's PaneServices (shell/pane_services.h), as the
// dock frame fills DockHooks. Everything runs on the interface thread, but for the pacing
// worker of an enlarge animation (pane_enlarge.h).
//
// One frame, as the shell's main frame drives it:
//   grid records -> LayoutPaneGrid (built once) | pending merge -> RebuildDockLayout
//   tab request opened -> beginFrame: panes a switch closed are released, held panes count up
//     towards activation, an enlarge animation takes its next step
//   each pane drawn (placement, title bar, view)

// Fills GetPaneServices(); idempotent.
void InstallPaneServices();
