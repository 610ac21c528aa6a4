/*
 * Drives readers on COM ports through ztReader.dll the way an application
 * does (LoadLibrary, GetProcAddress). Under Wine the COM ports are links to
 * the pseudo-terminals of ztsim processes (run_com_check.sh sets them up):
 *
 *   com_check GOOD_PORT FAR_PORT SILENT_PORT VERSION SERIAL [DLL [DP_PORT DP_VERSION DP_SERIAL]]
 *
 * GOOD_PORT (e.g. COM5) and FAR_PORT (a number of 10 or more, opened by its
 * \\.\COMn name) lead to the same simulated reader, which has a CPU card in
 * seat 0 answering 00 84 00 00 08 with 11..88 90 00; SILENT_PORT leads to a
 * reader that never answers; DP_PORT to a reader of the older DP generation
 * with the same card, found after the RP probe stays unanswered. Prints every
 * failure; exits 1 if any.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*OpenFn)(const char*, const char*, uint64_t*);
typedef int32_t (*CloseFn)(uint64_t);
typedef int32_t (*TextFn)(uint64_t, char*);
typedef int32_t (*ResetFn)(uint64_t, uint8_t, uint8_t*);
typedef int32_t (*CommandFn)(uint64_t, uint8_t, const uint8_t*, uint32_t, uint8_t*);

/* Result codes this program expects. */
enum {
    kOk = 0,
    kDeviceNotConnected = -4,
    kParameter = -8,
    kBaudRate = -10,
    kInvalidHandle = -11,
};

static const uint64_t kNoHandle = ~(uint64_t)0;

static HMODULE g_library;
static OpenFn g_open;
static CloseFn g_close;
static TextFn g_version;
static TextFn g_serial;
static ResetFn g_reset;
static CommandFn g_command;
static int g_checks;
static int g_failures;

static void check(int ok, const char* what, long got, long want) {
    ++g_checks;
    if (!ok) {
        ++g_failures;
        printf("FAIL: %s (answered %ld, want %ld)\n", what, got, want);
    }
}

static void checkText(const char* got, const char* want, const char* what) {
    ++g_checks;
    if (strcmp(got, want) != 0) {
        ++g_failures;
        printf("FAIL: %s: got '%s', want '%s'\n", what, got, want);
    }
}

static FARPROC resolve(const char* name) {
    FARPROC address = GetProcAddress(g_library, name);
    if (address == NULL) {
        printf("FAIL: %s is not exported\n", name);
        ++g_failures;
    }
    return address;
}

static int load(const char* path) {
    g_library = LoadLibraryA(path);
    if (g_library == NULL) {
        printf("FAIL: cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
        return 0;
    }
    g_open = (OpenFn)(void (*)(void))resolve("ztDevOpen");
    g_close = (CloseFn)(void (*)(void))resolve("ztDevClose");
    g_version = (TextFn)(void (*)(void))resolve("ztDevGetHardwareVer");
    g_serial = (TextFn)(void (*)(void))resolve("ztDevGetSerialNumber");
    g_reset = (ResetFn)(void (*)(void))resolve("ztSmartCardReset");
    g_command = (CommandFn)(void (*)(void))resolve("ztSmartCardCommand");
    return g_open && g_close && g_version && g_serial && g_reset && g_command;
}

/* A whole session: open, identity texts, a card command, close. */
static void session(const char* port, const char* version, const char* serial, int withCard) {
    static const uint8_t challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    static const uint8_t answer[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x00};
    char what[128];
    char text[512];
    uint8_t atr[512];
    uint8_t response[512];
    uint64_t handle = kNoHandle;
    int32_t result;

    result = g_open(port, "115200", &handle);
    snprintf(what, sizeof what, "ztDevOpen(\"%s\", \"115200\")", port);
    check(result == kOk, what, result, kOk);
    if (result != kOk) return;
    check(handle != kNoHandle, "the handle of an open reader", 0, 0);

    memset(text, 0, sizeof text);
    result = g_version(handle, text);
    check(result >= 0, "ztDevGetHardwareVer", result, 0);
    checkText(text, version, "hardware version");

    if (withCard) {
        memset(text, 0, sizeof text);
        result = g_serial(handle, text);
        check(result >= 0, "ztDevGetSerialNumber", result, 0);
        checkText(text, serial, "serial number");

        result = g_reset(handle, 0, atr);
        check(result > 0, "ztSmartCardReset of seat 0", result, 1);
        memset(response, 0, sizeof response);
        result = g_command(handle, 0, challenge, sizeof challenge, response);
        check(result == (int32_t)sizeof answer, "ztSmartCardCommand length", result, (long)sizeof answer);
        check(memcmp(response, answer, sizeof answer) == 0, "ztSmartCardCommand answer bytes", 0, 0);
    }

    result = g_close(handle);
    check(result == kOk, "ztDevClose", result, kOk);
    memset(text, 0, sizeof text);
    result = g_version(handle, text);
    check(result == kInvalidHandle, "a command on the closed handle", result, kInvalidHandle);
}

static void silentReader(const char* port) {
    uint64_t handle = kNoHandle;
    ULONGLONG start = GetTickCount64();
    int32_t result = g_open(port, "115200", &handle);
    ULONGLONG spent = GetTickCount64() - start;
    /* Unanswered by the RP and the DP generation alike; or there is no DP
     * frame protocol to try the second with. */
    check(result == kDeviceNotConnected, "ztDevOpen of a silent reader", result,
          kDeviceNotConnected);
    check(handle == kNoHandle, "no handle for a silent reader", 0, 0);
    /* Both probes end with the port's 35 ms read time-out, far below the
     * 5500 ms an opened reader waits. */
    check(spent < 5000, "the open of a silent reader ends within the port time-outs (ms)", (long)spent, 5000);
}

static void badArguments(const char* port) {
    uint64_t handle = kNoHandle;
    check(g_open("COM0", "115200", &handle) == kParameter, "COM0", g_open("COM0", "115200", &handle), kParameter);
    check(g_open("COM257", "115200", &handle) == kParameter, "COM257", g_open("COM257", "115200", &handle),
          kParameter);
    check(g_open(port, "14400", &handle) == kBaudRate, "baud rate 14400", g_open(port, "14400", &handle), kBaudRate);
    check(handle == kNoHandle, "no handle after failed opens", 0, 0);
}

int main(int argc, char** argv) {
    const char* dll = argc > 6 ? argv[6] : "ztReader.dll";
    if (argc < 6 || (argc > 7 && argc != 10)) {
        printf("usage: com_check GOOD_PORT FAR_PORT SILENT_PORT VERSION SERIAL [DLL [DP_PORT DP_VERSION DP_SERIAL]]\n");
        return argc == 2 && strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    if (!load(dll)) return 1;

    session(argv[1], argv[4], argv[5], 1);
    session(argv[2], argv[4], argv[5], 0);
    /* Opened again by the same texts: the registered reader comes back. */
    session(argv[1], argv[4], argv[5], 0);
    silentReader(argv[3]);
    badArguments(argv[1]);
    if (argc == 10) {
        session(argv[7], argv[8], argv[9], 1);
        session(argv[7], argv[8], argv[9], 0);
    }

    printf("%d checks, %d failures\n", g_checks, g_failures);
    FreeLibrary(g_library);
    return g_failures == 0 ? 0 : 1;
}
