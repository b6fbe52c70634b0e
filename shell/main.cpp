// proxy.exe: the main program.
#include <windows.h>

#include "shell/main_frame.h"
#include "shell/session_end.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // This only fills in hooks; the dock context is created when `configure` runs.
    InstallDockFrame();
    RunApplication();
    return 0;
}
