// Update.exe: copies an unpacked release over the installation and restarts the program.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
