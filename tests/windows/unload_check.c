/*
 * Loads ztReader.dll, opens a reader on a COM port, and unloads the DLL with
 * the reader still open, several times over, as an application that forgets
 * to close does. Under Wine the COM port is a link to the pseudo-terminal of
 * a ztsim process (run_com_check.sh sets it up):
 *
 *   unload_check PORT UNUSED UNUSED VERSION [UNUSED [DLL]]
 *
 * The arguments are those of com_check, so one script serves both. The
 * reader's handle is the port's system handle, which must be closed once the
 * DLL is gone (Wine would let the port open again either way). Prints every
 * failure; exits 1 if any.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*OpenFn)(const char*, const char*, uint64_t*);
typedef int32_t (*TextFn)(uint64_t, char*);

enum { kOk = 0, kRounds = 5 };

static int g_failures;

static void fail(int round, const char* what, long value) {
    ++g_failures;
    printf("FAIL: round %d: %s (%ld)\n", round, what, value);
}

static void unloadRound(int number, const char* dll, const char* port, const char* version) {
    char text[512];
    uint64_t handle = 0;
    DWORD flags = 0;
    HMODULE library = LoadLibraryA(dll);
    if (library == NULL) {
        fail(number, "LoadLibrary", (long)GetLastError());
        return;
    }
    OpenFn open = (OpenFn)(void (*)(void))GetProcAddress(library, "ztDevOpen");
    TextFn hardwareVersion = (TextFn)(void (*)(void))GetProcAddress(library, "ztDevGetHardwareVer");
    if (open == NULL || hardwareVersion == NULL) {
        fail(number, "the exports are missing", 0);
    } else {
        int32_t result = open(port, "115200", &handle);
        if (result != kOk) {
            fail(number, "ztDevOpen", result);
        } else {
            memset(text, 0, sizeof text);
            result = hardwareVersion(handle, text);
            if (result < 0 || strcmp(text, version) != 0) fail(number, "ztDevGetHardwareVer", result);
        }
    }
    if (!FreeLibrary(library)) fail(number, "FreeLibrary", (long)GetLastError());
    if (GetModuleHandleA(dll) != NULL) fail(number, "the DLL stays loaded after FreeLibrary", 0);
    if (handle != 0 && GetHandleInformation((HANDLE)(uintptr_t)handle, &flags))
        fail(number, "the port's handle is still open after the unload", (long)handle);
}

int main(int argc, char** argv) {
    const char* dll = argc > 6 ? argv[6] : "ztReader.dll";
    int number;
    if (argc < 5) {
        printf("usage: unload_check PORT UNUSED UNUSED VERSION [UNUSED [DLL]]\n");
        return argc == 2 && strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    for (number = 0; number < kRounds; ++number) unloadRound(number, dll, argv[1], argv[4]);
    printf("%d rounds, %d failures\n", kRounds, g_failures);
    return g_failures == 0 ? 0 : 1;
}
