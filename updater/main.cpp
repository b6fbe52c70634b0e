// Update.exe: copies an unpacked release over the installation and restarts the program.
#include <windows.h>

#include "updater/updater_main.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) { return UpdaterMain(); }
