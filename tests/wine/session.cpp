// Holds a Wine prefix's session open while a test run uses it. Wine ends its server as soon
// as the last program of a prefix exits, and a program started in that moment can fail to
// connect; tests started one after another hit that moment again and again. With this
// program running the server stays, and the prefix's own helper programs (services,
// devices) start with this program's output, not with a test's, so that no test waits for
// them to let go of its pipes.
// Usage: session READY_FILE (created once the session is up)
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        return 2;
    }
    const HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) {
        return 1;
    }
    CloseHandle(ready);
    Sleep(INFINITE);
    return 0;
}
