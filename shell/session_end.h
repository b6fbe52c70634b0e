#pragma once
#include <cstdint>
#include <functional>

// Log-off or shut-down of Windows: the process may be ended as soon as the window procedure
// returns, so the system proxy is restored and the settings saved at once (once).
void EndSessionShutdown();

// The program's entry: the whole life of the program; returns after the ordered shutdown.
int RunApplication();
void ShutdownApplication();
void ExitWatchdog();

// Told the tick count after every rendered frame (a test host measures the pacing with it).
void SetFrameObserver(std::function<void(std::uint32_t tick)> observer);

// The message shown when the Direct3D device cannot be created at start.
extern const char* const DeviceFailureMessage;
