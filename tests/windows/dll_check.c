/*
 * Loads ztReader.dll the way an application does (LoadLibrary, GetProcAddress)
 * and checks what such an application relies on: every listed export
 * resolves, aliases are the same function as their targets, the export table
 * holds nothing else, and the utility exports answer byte for byte.
 *
 *   dll_check [path of ztReader.dll]
 *
 * Prints every failure and a summary; exits 1 when anything failed.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "ztReader.h"
#include "zt_export_names.h"

/* Works on true arrays only; a pointer would give a wrong count without an error. */
#define COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))

/* Set once in main before the first check. Function pointers resolved from it are valid only until
   FreeLibrary. */
static HMODULE g_library;
static int g_checks;
static int g_failures;

/* Counts every call, passed or not. The detail must not be null because its first character is
   read; an empty one drops the colon. It is printed on failure only, so callers may pass a name
   regardless of the outcome. */
static void check(int ok, const char* what, const char* detail) {
    ++g_checks;
    if (!ok) {
        ++g_failures;
        printf("FAIL: %s%s%s\n", what, detail[0] ? ": " : "", detail);
    }
}

/* The text needs 2 * count + 1 bytes. */
static void hexOf(const unsigned char* bytes, size_t count, char* text) {
    static const char digits[] = "0123456789ABCDEF";
    size_t i;
    for (i = 0; i < count; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    text[2 * count] = '\0';
}

/* Compares all count bytes but prints at most 90 of each side: 180 digits and a zero fit the
   200-byte arrays, and both dumps together fit the detail. The detail doubles as the verdict,
   staying empty when the bytes agree. */
static void checkBytes(const unsigned char* got, const unsigned char* want, size_t count, const char* what) {
    char detail[512] = "";
    if (memcmp(got, want, count) != 0) {
        char gotHex[200], wantHex[200];
        size_t shown = count > 90 ? 90 : count;
        hexOf(got, shown, gotHex);
        hexOf(want, shown, wantHex);
        snprintf(detail, sizeof detail, "got %s, want %s", gotHex, wantHex);
    }
    check(detail[0] == '\0', what, detail);
}

static void checkResult(long got, long want, const char* what) {
    char detail[80] = "";
    if (got != want) snprintf(detail, sizeof detail, "answered %ld, want %ld", got, want);
    check(got == want, what, detail);
}

/* Resolves an export for the checks below; without it they cannot run, which is a failure. */
static FARPROC resolve(const char* name) {
    FARPROC address = GetProcAddress(g_library, name);
    /* Records the failure here, so the callers just return on null without reporting it again. */
    check(address != NULL, "export needed by the checks resolves", name);
    return address;
}

/* Takes the pointer type, calling convention included, from the declaration in the header, so a
   call through it matches the prototype. The operand of __typeof__ is not evaluated, so the
   program needs no import of the function itself. */
#define RESOLVE(name) ((__typeof__(&name))(void*)resolve(#name))

/* ---- the export table ---- */

static void checkListedNamesResolve(void) {
    size_t i;
    for (i = 0; i < COUNT_OF(zt_export_names); ++i) {
        const char* name = zt_export_names[i].name;
        const char* target = zt_export_names[i].target;
        FARPROC address = GetProcAddress(g_library, name);
        check(address != NULL, "export resolves", name);
        /* A null target marks an entry that is no alias. */
        if (target != NULL && address != NULL) {
            char detail[160];
            snprintf(detail, sizeof detail, "%s and %s", name, target);
            /* A target that does not resolve gives null here, which differs from the alias's
               address and so fails too. */
            check(address == GetProcAddress(g_library, target), "alias is the same function as its target", detail);
        }
    }
}

/* Compares with case, as GetProcAddress does. */
static int isListed(const char* name) {
    size_t i;
    for (i = 0; i < COUNT_OF(zt_export_names); ++i)
        if (strcmp(zt_export_names[i].name, name) == 0) return 1;
    return 0;
}

/* The loaded image's export directory, as the loader reads it. */
static void checkNothingElseExported(void) {
    /* The module handle of a loaded DLL is the address of its image, and the offsets in its
       headers count from there. */
    const unsigned char* base = (const unsigned char*)g_library;
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
    /* The header type follows the bitness of this program, which fits because a process can load
       only DLLs of its own bitness. */
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY* entry = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_EXPORT_DIRECTORY* exports;
    const DWORD* names;
    DWORD i;
    char detail[80];

    check(entry->VirtualAddress != 0, "the DLL has an export directory", "");
    /* Offset 0 would make the DOS header be read as an export directory. */
    if (entry->VirtualAddress == 0) return;
    exports = (const IMAGE_EXPORT_DIRECTORY*)(base + entry->VirtualAddress);
    /* The name table holds 32-bit offsets in 64-bit images as well, hence DWORD and not pointers. */
    names = (const DWORD*)(base + exports->AddressOfNames);
    for (i = 0; i < exports->NumberOfNames; ++i) {
        const char* name = (const char*)(base + names[i]);
        check(isListed(name), "exported name is in the export list", name);
    }
    snprintf(detail, sizeof detail, "%lu names, %lu listed", (unsigned long)exports->NumberOfNames,
             (unsigned long)COUNT_OF(zt_export_names));
    /* Together with the two loops this makes both sets equal: every listed name resolves, every
       exported name is listed, and the counts agree. A name listed twice would break the count. */
    check(exports->NumberOfNames == COUNT_OF(zt_export_names), "export table size", detail);
}

/* ---- error texts ---- */

struct ErrorTextCase {
    int32_t code;
    /* Table 0 has the padded texts. In table 1 the codes 0 and -60 give an empty text and -61
       gives "unknown", as do the tables -1 and 7. */
    int32_t table;
    const char* text; /* with its padding */
};

/* Joined to the text before it by literal concatenation: 8 bytes and these 10 make 18, while 4
   bytes and the 17 of SP17 make 21. */
#define SP10 "          "
#define SP17 SP10 "       "

/* The long text is split before COM because C is a hex digit and would otherwise be drawn into the
   \x escape in front of it. Keep such splits when editing. */
static const struct ErrorTextCase kErrorTexts[] = {
    {0, 0, "\xB2\xD9\xD7\xF7\xB3\xC9\xB9\xA6" SP10},          /* success, padded to 18 */
    {-8, 0, "\xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3" SP10},         /* parameter error */
    {-28, 0, "\xCE\xDE\xBF\xA8" SP17},                        /* no card, padded to 21 */
    {-9, 0, "\xCD\xA8\xD1\xB6\xC4\xA3\xCA\xBD\xB4\xED\xCE\xF3\xA3\xAC\xD4\xDD\xCA\xB1\xD6\xBB\xD6\xA7\xB3\xD6"
            "COM/USB\xBF\xDA\xCD\xA8\xD1\xB6"},               /* 37 bytes, no padding */
    {-4096, 0, "\xCE\xB4\xD5\xD2\xB5\xBD\xB8\xC3\xCA\xF4\xD0\xD4" "ID"},
    {-61, 0, "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3"},             /* unknown */
    {1, 0, "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3"},
    {0x7FFFFFFF, 0, "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3"},
    {0, 1, ""},
    {-60, 1, ""},
    {-61, 1, "unknown"},
    {-4096, -1, "unknown"},
    {1, 7, "unknown"},
};

static void checkErrorTexts(void) {
    __typeof__(&getErrDescription) describe = RESOLVE(getErrDescription);
    size_t i;
    if (describe == NULL) return;
    for (i = 0; i < COUNT_OF(kErrorTexts); ++i) {
        const struct ErrorTextCase* c = &kErrorTexts[i];
        unsigned char buffer[64];
        unsigned char want[64];
        size_t length = strlen(c->text);
        char what[80];
        memset(buffer, 0xCC, sizeof buffer);
        /* Same filler as in buffer, so the comparison over all 64 bytes also covers what lies
           behind the text. The longest text, 37 bytes and its zero, leaves 26 filler bytes. */
        memset(want, 0xCC, sizeof want);
        /* One more than the length, to bring the zero byte along; an empty text thus expects a
           single zero followed by filler. */
        memcpy(want, c->text, length + 1);
        describe(c->code, c->table, (char*)buffer);
        /* the text, its zero byte, and nothing written past it */
        snprintf(what, sizeof what, "getErrDescription(%ld, %ld)", (long)c->code, (long)c->table);
        checkBytes(buffer, want, sizeof buffer, what);
    }
}

/* ---- conversions ---- */

static void checkBinToHex(void) {
    __typeof__(&BinToHex) binToHex = RESOLVE(BinToHex);
    static const uint8_t data[] = {0x01, 0xAB};
    char text[8];
    if (binToHex == NULL) return;

    memset(text, 'x', sizeof text);
    checkResult(binToHex(data, text, 2), 4, "BinToHex of 2 bytes");
    /* Four digits, the zero byte and three untouched x make up the eight bytes compared. */
    checkBytes((const unsigned char*)text, (const unsigned char*)"01AB\0xxx", sizeof text, "BinToHex text");

    /* Refilled, since the text of the first call would otherwise hide whether the refused call
       wrote. */
    memset(text, 'x', sizeof text);
    checkResult(binToHex(data, text, 0), -12, "BinToHex of 0 bytes");
    checkBytes((const unsigned char*)text, (const unsigned char*)"xxxxxxxx", sizeof text, "BinToHex of 0 bytes writes nothing");
}

struct HexToBinCase {
    const char* text;
    int32_t result;
    /* Ends with at least one untouched 0x5A, which shows where the writing stopped. */
    const char* bytes; /* what HexToBin leaves in a buffer of 0x5A bytes */
    /* Given explicitly because the bytes may contain a zero, as in the "01 ab cd" row, where
       strlen would stop at 3 instead of 5. */
    size_t count;
};

static const struct HexToBinCase kHexToBin[] = {
    {"01ab", 2, "\x01\xAB\x5A", 3},
    {"01 ab", 2, "\x01\xAB\x5A", 3},
    {"01 ab cd", 3, "\x01\xAB\xCD\x00\x5A", 5}, /* 8 characters: 4 bytes, the last one zero */
    {"ABC", 1, "\xAB\x5A", 2},                  /* trailing digit ignored */
    {"xyz", -8, "\x5A\x5A", 2},
    {"", -12, "\x5A\x5A", 2},
};

static void checkHexToBin(void) {
    __typeof__(&HexToBin) hexToBin = RESOLVE(HexToBin);
    size_t i;
    if (hexToBin == NULL) return;
    for (i = 0; i < COUNT_OF(kHexToBin); ++i) {
        const struct HexToBinCase* c = &kHexToBin[i];
        uint8_t buffer[16];
        char what[64];
        /* Must be the same value as the filler spelled out in kHexToBin. */
        memset(buffer, 0x5A, sizeof buffer);
        snprintf(what, sizeof what, "HexToBin(\"%s\")", c->text);
        /* Length 0 lets the export measure the text itself. */
        checkResult(hexToBin(c->text, buffer, 0), c->result, what);
        checkBytes(buffer, (const unsigned char*)c->bytes, c->count, what);
    }
}

/* ---- DES ---- */

/* FIPS 46 example: key 133457799BBCDFF1, 0123456789ABCDEF -> 85E813540F0AB405. */
static const uint8_t kDesKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
static const uint8_t kDesPlain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
static const uint8_t kDesCipher[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};

static void checkEntrdes(void) {
    __typeof__(&ztEntrdes) entrdes = RESOLVE(ztEntrdes);
    uint8_t doubleKey[16];
    uint8_t output[8];
    if (entrdes == NULL) return;

    memset(output, 0, sizeof output);
    checkResult(entrdes(1, kDesKey, 8, kDesPlain, 8, output), 0, "ztEntrdes mode 1");
    checkBytes(output, kDesCipher, 8, "ztEntrdes mode 1 output");

    /* Cleared so that the result of the previous call cannot pass for this one. */
    memset(output, 0, sizeof output);
    checkResult(entrdes(0, kDesKey, 8, kDesCipher, 8, output), 0, "ztEntrdes mode 0");
    checkBytes(output, kDesPlain, 8, "ztEntrdes mode 0 output");

    /* Triple DES with K1 = K2 is single DES under K1. */
    memcpy(doubleKey, kDesKey, 8);
    /* With equal halves the middle step, a decryption under K2, undoes the first encryption and
       leaves one encryption under K1, so kDesCipher is the expected output here too. */
    memcpy(doubleKey + 8, kDesKey, 8);
    memset(output, 0, sizeof output);
    checkResult(entrdes(17, doubleKey, 16, kDesPlain, 8, output), 0, "ztEntrdes mode 17");
    checkBytes(output, kDesCipher, 8, "ztEntrdes mode 17 with K1 = K2 output");

    /* A recognisable filler: 7 bytes are no whole block, and the refused call must leave all eight
       bytes as they are. */
    memset(output, 0x77, sizeof output);
    checkResult(entrdes(1, kDesKey, 8, kDesPlain, 7, output), -12, "ztEntrdes of 7 bytes");
    checkBytes(output, (const unsigned char*)"\x77\x77\x77\x77\x77\x77\x77\x77", 8, "ztEntrdes failure leaves output");
    /* Key and data lengths are valid, so it is the mode that gets refused. */
    checkResult(entrdes(2, kDesKey, 8, kDesPlain, 8, output), -8, "ztEntrdes mode 2");
}

static void checkEntrdesHex(void) {
    __typeof__(&ztEntrdes_HEX) entrdesHex = RESOLVE(ztEntrdes_HEX);
    char output[40];
    if (entrdesHex == NULL) return;

    memset(output, 'x', sizeof output);
    checkResult(entrdesHex(1, "133457799BBCDFF1", "0123456789ABCDEF", output), 16, "ztEntrdes_HEX mode 1");
    /* 18 bytes are the 16 digits, the zero byte and one untouched x, which shows that nothing
       follows the terminator. */
    checkBytes((const unsigned char*)output, (const unsigned char*)"85E813540F0AB405\0x", 18, "ztEntrdes_HEX text");
    /* An odd digit count cannot make up the 8-byte key, which is a length error and not a
       parameter error. */
    checkResult(entrdesHex(1, "133457799BBCDFF", "0123456789ABCDEF", output), -12, "ztEntrdes_HEX 15-character key");
    checkResult(entrdesHex(2, "133457799BBCDFF1", "0123456789ABCDEF", output), -8, "ztEntrdes_HEX mode 2");
}

static void checkLegacyDes(void) {
    __typeof__(&DES_Encrypt) desEncrypt = RESOLVE(DES_Encrypt);
    uint8_t output[8];
    /* Sixteen bytes are a valid key for ztEntrdes in mode 17, but DES_Encrypt must refuse them. */
    uint8_t key16[16] = {0};
    if (desEncrypt == NULL) return;
    memset(output, 0, sizeof output);
    checkResult(desEncrypt(kDesKey, 8, kDesPlain, 8, output), 0, "DES_Encrypt");
    checkBytes(output, kDesCipher, 8, "DES_Encrypt output");
    /* a 16-bit result: -12 must arrive as -12, not 65524 */
    checkResult(desEncrypt(key16, 16, kDesPlain, 8, output), -12, "DES_Encrypt with a 16-byte key");
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "ztReader.dll";
    /* A bare name is looked up along the DLL search order; pass a path to be sure which copy is
       tested. */
    g_library = LoadLibraryA(path);
    if (g_library == NULL) {
        printf("FAIL: LoadLibrary(\"%s\") failed, error %lu\n", path, (unsigned long)GetLastError());
        return 1;
    }
    /* The checks do not depend on each other: each resolves its exports and fills its own buffers,
       so one failure does not stop the rest. */
    checkListedNamesResolve();
    checkNothingElseExported();
    checkErrorTexts();
    checkBinToHex();
    checkHexToBin();
    checkEntrdes();
    checkEntrdesHex();
    checkLegacyDes();
    /* No resolved export may be called from here on; the summary uses only this program's own
       counters and list. */
    FreeLibrary(g_library);

    printf("dll_check: %d checks, %d passed, %d failed (%lu exports listed)\n", g_checks, g_checks - g_failures,
           g_failures, (unsigned long)COUNT_OF(zt_export_names));
    /* A library that cannot be loaded also exits with 1, but without the summary line. */
    return g_failures == 0 ? 0 : 1;
}
