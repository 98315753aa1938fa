// The entry point. Everything else lives in the shell library, where the
// tests can reach it.
#include "shell.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // The command line and the show command mean nothing to this program:
    // its window is never shown.
    return ProgramMain(instance);
}
