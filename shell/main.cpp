// proxy.exe: the main program.
#include <windows.h>

#include "shell/session_end.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    RunApplication();
    return 0;
}
