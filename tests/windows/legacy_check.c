/*
 * ztReader.dll as an application of the legacy or the compact generation
 * sees it (LoadLibrary, GetProcAddress): every name it may call resolves,
 * the legacy names without a function answer ErrCommandUnsupported, and the
 * typical sequence of such an application runs against readers on COM ports
 * linked to simulated readers (run_com_check.sh sets them up):
 *
 *   legacy_check GOOD_PORT FAR_PORT SILENT_PORT VERSION SERIAL [DLL [DP_PORT DP_VERSION DP_SERIAL]]
 *
 * GOOD_PORT (e.g. COM5) and FAR_PORT (a number of 10 or more) lead to a
 * reader with a CPU card in seat 0, which answers 00 84 00 00 08 with
 * 11..88 90 00, and a SAM in seat 2; SILENT_PORT leads to a reader that never
 * answers. DP_PORT leads to a reader of the older DP generation with the
 * same CPU card in its seat 0 and a SAM in its seat 1 (the SAM numbered 1).
 * Prints every failure; exits 1 if any.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ztReader.h"
#include "zt_export_names.h"

#define COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))

typedef int64_t (*OpenFn)(uint16_t, uint32_t);
typedef int32_t (*CloseFn)(uint64_t);
typedef int16_t (*TextFn)(uint64_t, int16_t, char*);
typedef int16_t (*ResetFn)(uint64_t, uint8_t*);
typedef int16_t (*BlockFn)(uint64_t, int16_t, const uint8_t*, uint8_t*);
typedef int16_t (*SamResetFn)(uint64_t, uint8_t, int16_t*, uint8_t*);
typedef int16_t (*BeepFn)(uint64_t, int16_t);
typedef int16_t (*LibVerFn)(char*);
typedef int16_t (*AnyFn)(uint64_t, int, void*, void*);
typedef int32_t (*CompactOpenFn)(const char*, uint64_t*, int32_t);
typedef int32_t (*CompactResetFn)(uint64_t, uint8_t, uint8_t*, uint8_t*);
typedef int32_t (*CompactApduFn)(uint64_t, uint8_t, const uint8_t*, uint32_t, uint8_t*, int32_t*);

/* Result codes this program expects, as the legacy names deliver them. */
enum {
    kOk = 0,
    kDeviceNotConnected = -4,
    kInvalidHandle = -11,
    kCommandUnsupported = -23,
};

static const uint8_t kUntouched = 0xEE;
static const uint8_t kChallenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
static const uint8_t kAnswer[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x00};

static HMODULE g_library;
static int g_checks;
static int g_failures;

static void check(int ok, const char* what, long got, long want) {
    ++g_checks;
    if (!ok) {
        ++g_failures;
        printf("FAIL: %s (answered %ld, want %ld)\n", what, got, want);
    }
}

static void checkResult(long got, long want, const char* what) { check(got == want, what, got, want); }

static FARPROC resolve(const char* name) {
    FARPROC address = GetProcAddress(g_library, name);
    if (address == NULL) {
        printf("FAIL: %s is not exported\n", name);
        ++g_failures;
    }
    ++g_checks;
    return address;
}

#define RESOLVE(type, name) ((type)(void (*)(void))resolve(name))

/* Every listed name resolves; the second names of the function without a
 * use answer ErrCommandUnsupported whatever they are given. */
static void everyName(void) {
    char garbage[8] = "garbage";
    size_t i;
    for (i = 0; i < COUNT_OF(zt_export_names); ++i) {
        const char* name = zt_export_names[i].name;
        const char* target = zt_export_names[i].target;
        FARPROC address = resolve(name);
        if (address == NULL) continue;
        if (strcmp(name, "GetGeneralStatus") == 0 || (target && strcmp(target, "GetGeneralStatus") == 0)) {
            AnyFn unsupported = (AnyFn)(void (*)(void))address;
            char what[96];
            snprintf(what, sizeof what, "%s answers ErrCommandUnsupported", name);
            checkResult(unsupported(0x0BADC0DE, -1, garbage, NULL), kCommandUnsupported, what);
        }
    }
    check(strcmp(garbage, "garbage") == 0, "the unsupported names touch nothing", 0, 0);
}

static uint16_t portNumber(const char* port) { return (uint16_t)atoi(port + 3); }

static uint8_t lrcOf(const uint8_t* bytes, size_t count) {
    uint8_t lrc = 0;
    size_t i;
    for (i = 0; i < count; ++i) lrc ^= bytes[i];
    return lrc;
}

/* The readers a legacy session runs against. */
typedef enum { kRpWithCards, kRpWithoutCards, kDpWithCards } SessionKind;

/* The challenge in a block with PCB 0 through cpu_protocol; the answer block
 * must carry the card's answer with a LEN and LRC that fit it. The PCB of
 * the answer goes to `pcb`. */
static void challengeBlock(BlockFn cpu_protocol_, uint64_t handle, const char* what, uint8_t* pcb) {
    uint8_t block[16];
    uint8_t response[ZT_LEGACY_BLOCK_SIZE];
    char text[96];
    block[0] = 0x00; /* NAD */
    block[1] = 0x00; /* PCB */
    block[2] = (uint8_t)sizeof kChallenge;
    memcpy(block + 3, kChallenge, sizeof kChallenge);
    block[3 + sizeof kChallenge] = lrcOf(block, 3 + sizeof kChallenge);
    memset(response, kUntouched, sizeof response);
    checkResult(cpu_protocol_(handle, (int16_t)(4 + sizeof kChallenge), block, response), kOk, what);
    snprintf(text, sizeof text, "%s: answer block NAD and LEN", what);
    check(response[0] == 0 && response[2] == sizeof kAnswer, text, response[2], (long)sizeof kAnswer);
    snprintf(text, sizeof text, "%s: answer block INF", what);
    check(memcmp(response + 3, kAnswer, sizeof kAnswer) == 0, text, 0, 0);
    snprintf(text, sizeof text, "%s: answer block LRC", what);
    check(response[3 + sizeof kAnswer] == lrcOf(response, 3 + sizeof kAnswer), text, response[3 + sizeof kAnswer],
          lrcOf(response, 3 + sizeof kAnswer));
    *pcb = response[1];
}

/* ic_init, srd_ver, cpu_reset, cpu_protocol, sam_slt_reset, dv_beep, ic_exit. */
static void legacySession(const char* port, const char* version, SessionKind kind) {
    OpenFn ic_init_ = RESOLVE(OpenFn, "ic_init");
    CloseFn ic_exit_ = RESOLVE(CloseFn, "ic_exit");
    TextFn srd_ver_ = RESOLVE(TextFn, "srd_ver");
    ResetFn cpu_reset_ = RESOLVE(ResetFn, "cpu_reset");
    BlockFn cpu_protocol_ = RESOLVE(BlockFn, "cpu_protocol");
    SamResetFn sam_slt_reset_ = RESOLVE(SamResetFn, "sam_slt_reset");
    BeepFn dv_beep_ = RESOLVE(BeepFn, "dv_beep");
    char what[96];
    char text[ZT_VERSION_TEXT_SIZE];
    uint8_t atr[ZT_ATR_SIZE];
    uint8_t firstPcb = 0xFF;
    uint8_t secondPcb = 0xFF;
    int16_t length = 0;
    int64_t opened;
    uint64_t handle;
    if (!ic_init_ || !ic_exit_ || !srd_ver_ || !cpu_reset_ || !cpu_protocol_ || !sam_slt_reset_ || !dv_beep_) return;

    opened = ic_init_(portNumber(port), 115200);
    snprintf(what, sizeof what, "ic_init(%u, 115200)", (unsigned)portNumber(port));
    check(opened >= 0, what, (long)opened, 0);
    if (opened < 0) return;
    handle = (uint64_t)opened;

    memset(text, 0, sizeof text);
    checkResult(srd_ver_(handle, 0, text), kOk, "srd_ver");
    check(strcmp(text, version) == 0, "srd_ver text", 0, 0);

    if (kind != kRpWithoutCards) {
        memset(atr, kUntouched, sizeof atr);
        checkResult(cpu_reset_(handle, atr), kOk, "cpu_reset answers 0, not the ATR's length");
        check(atr[0] == 0x3B, "cpu_reset writes the ATR", atr[0], 0x3B);

        if (kind == kRpWithCards) {
            challengeBlock(cpu_protocol_, handle, "cpu_protocol", &firstPcb);
            checkResult(firstPcb, 0x00, "cpu_protocol copies the PCB");
        } else {
            /* The card's own answer blocks, whose sequence bit alternates;
             * the second is answered only if the DLL gave its block the
             * next sequence bit, whatever PCB the caller wrote. */
            challengeBlock(cpu_protocol_, handle, "cpu_protocol on a DP reader", &firstPcb);
            challengeBlock(cpu_protocol_, handle, "cpu_protocol on a DP reader again", &secondPcb);
            check((firstPcb & ~0x40) == 0 && (firstPcb ^ secondPcb) == 0x40,
                  "the DP reader's answer blocks alternate their sequence bit", secondPcb, firstPcb ^ 0x40);
        }

        /* SAM number 1 is seat 2: on a DP reader its device seat 1. */
        checkResult(sam_slt_reset_(handle, 1, &length, atr), kOk, "sam_slt_reset of SAM 1");
        check(length > 0, "sam_slt_reset stores the ATR's length", length, 1);
        checkResult(dv_beep_(handle, 10), kOk, "dv_beep");
    }

    checkResult(ic_exit_(handle), kOk, "ic_exit");
    checkResult(srd_ver_(handle, 0, text), kInvalidHandle, "srd_ver on the closed handle");
}

/* zt_dev_openReader, zt_cpu_reset, zt_cpu_apdu, zt_dev_closeReader. */
static void compactSession(const char* port) {
    CompactOpenFn openReader = RESOLVE(CompactOpenFn, "zt_dev_openReader");
    CloseFn closeReader = RESOLVE(CloseFn, "zt_dev_closeReader");
    CompactResetFn cpuReset = RESOLVE(CompactResetFn, "zt_cpu_reset");
    CompactApduFn cpuApdu = RESOLVE(CompactApduFn, "zt_cpu_apdu");
    uint64_t handle = 0;
    uint8_t atr[ZT_ATR_SIZE];
    uint8_t atrLength = 0;
    uint8_t response[ZT_RESPONSE_SIZE];
    int32_t responseLength = 0;
    if (!openReader || !closeReader || !cpuReset || !cpuApdu) return;

    checkResult(openReader(port, &handle, 115200), kOk, "zt_dev_openReader");
    checkResult(cpuReset(handle, 0, atr, &atrLength), kOk, "zt_cpu_reset");
    check(atrLength > 0 && atr[0] == 0x3B, "zt_cpu_reset writes the ATR and its length", atrLength, 1);
    checkResult(cpuApdu(handle, 0, kChallenge, sizeof kChallenge, response, &responseLength), kOk, "zt_cpu_apdu");
    checkResult(responseLength, (long)sizeof kAnswer, "zt_cpu_apdu response length");
    check(memcmp(response, kAnswer, sizeof kAnswer) == 0, "zt_cpu_apdu response", 0, 0);
    checkResult(closeReader(handle), kOk, "zt_dev_closeReader");
}

static void silentReader(const char* port) {
    OpenFn ic_init_ = RESOLVE(OpenFn, "ic_init");
    if (!ic_init_) return;
    /* The negative code widened to 64 bits. */
    checkResult((long)ic_init_(portNumber(port), 115200), kDeviceNotConnected, "ic_init of a silent reader");
}

static void libraryVersion(void) {
    LibVerFn lib_ver_ = RESOLVE(LibVerFn, "lib_ver");
    char text[ZT_LIB_VERSION_SIZE + 1];
    if (!lib_ver_) return;
    memset(text, (char)kUntouched, sizeof text);
    checkResult(lib_ver_(text), kOk, "lib_ver");
    check(strcmp(text, "Z&T READER V2.2.0.15") == 0, "lib_ver text", 0, 0);
}

int main(int argc, char** argv) {
    const char* dll = argc > 6 ? argv[6] : "ztReader.dll";
    if (argc < 6 || (argc > 7 && argc != 10)) {
        printf("usage: legacy_check GOOD_PORT FAR_PORT SILENT_PORT VERSION SERIAL [DLL [DP_PORT DP_VERSION DP_SERIAL]]\n");
        return argc == 2 && strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    g_library = LoadLibraryA(dll);
    if (g_library == NULL) {
        printf("FAIL: cannot load %s (error %lu)\n", dll, (unsigned long)GetLastError());
        return 1;
    }

    everyName();
    libraryVersion();
    legacySession(argv[1], argv[4], kRpWithCards);
    legacySession(argv[2], argv[4], kRpWithoutCards);
    if (argc == 10) legacySession(argv[7], argv[8], kDpWithCards);
    compactSession(argv[1]);
    silentReader(argv[3]);

    printf("%d checks, %d failures\n", g_checks, g_failures);
    FreeLibrary(g_library);
    return g_failures == 0 ? 0 : 1;
}
