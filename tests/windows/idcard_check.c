/*
 * The identity-card exports of ztReader.dll as an application meets them,
 * with the stand-in cardapi3.dll placed where run_idcard_check.sh puts it.
 * The library keeps cardapi3 loaded once it has it, so each placement is a
 * process of its own.
 *
 *   idcard_check DLL EXPECTED_OPEN [PATHDIR]
 *
 * DLL is the path of ztReader.dll to load; EXPECTED_OPEN what ztIDCardOpen
 * must answer (0 when cardapi3 is found, 30 when it must not be); PATHDIR is
 * put in front of the PATH first. When cardapi3 is found, the whole card is
 * read: the texts must be GBK (code page 936), the photo copied. Prints
 * every failure; exits 1 when anything failed.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ztReader.h"

static HMODULE g_library;
static int g_checks;
static int g_failures;

static void check(int ok, const char* what) {
    ++g_checks;
    if (!ok) {
        ++g_failures;
        printf("FAIL: %s\n", what);
    }
}

static void checkResult(long got, long want, const char* what) {
    char detail[160];
    snprintf(detail, sizeof detail, "%s answered %ld, want %ld", what, got, want);
    check(got == want, detail);
}

static void checkText(const char* got, const char* want, const char* what) {
    char detail[160];
    snprintf(detail, sizeof detail, "%s: %s", what, got == NULL ? "null" : "other bytes than the GBK text");
    check(got != NULL && strcmp(got, want) == 0, detail);
}

static FARPROC resolve(const char* name) {
    FARPROC address = GetProcAddress(g_library, name);
    if (address == NULL) {
        char detail[120];
        snprintf(detail, sizeof detail, "%s resolves", name);
        check(0, detail);
    }
    return address;
}

#define RESOLVE(name) ((__typeof__(&name))(void*)resolve(#name))

/* The whole file, at most `size` bytes; -1 when it cannot be read. */
static long readFile(const wchar_t* path, char* buffer, long size) {
    FILE* file = _wfopen(path, L"rb");
    long got;
    if (file == NULL) return -1;
    got = (long)fread(buffer, 1, (size_t)size, file);
    fclose(file);
    return got;
}

static void checkWholeCard(void) {
    __typeof__(&ztIDCardRead) readCard = RESOLVE(ztIDCardRead);
    __typeof__(&ztIDCardQueryName) queryName = RESOLVE(ztIDCardQueryName);
    __typeof__(&ztIDCardQueryBirth) queryBirth = RESOLVE(ztIDCardQueryBirth);
    __typeof__(&ztIDCardQueryExpireDay) queryExpireDay = RESOLVE(ztIDCardQueryExpireDay);
    __typeof__(&ztIDCardQueryPhotoFile) queryPhotoFile = RESOLVE(ztIDCardQueryPhotoFile);
    __typeof__(&ztIDCardClearData) clearData = RESOLVE(ztIDCardClearData);
    __typeof__(&ztIDCardClose) closeCard = RESOLVE(ztIDCardClose);
    wchar_t photo[MAX_PATH + 16];
    wchar_t copyWide[MAX_PATH + 16];
    char copy[MAX_PATH + 16];
    char photoBytes[4096], copyBytes[4096];
    long photoSize, copySize;
    DWORD length;
    if (!readCard || !queryName || !queryBirth || !queryExpireDay || !queryPhotoFile || !clearData || !closeCard)
        return;

    checkResult(GetACP(), 936, "GetACP (the texts below are GBK)");
    checkResult(readCard(), 0, "ztIDCardRead");
    checkText(queryName(), "\xD5\xC5\xC8\xFD", "ztIDCardQueryName");
    checkText(queryBirth(), "1990\xC4\xEA" "01\xD4\xC2" "02\xC8\xD5", "ztIDCardQueryBirth");
    checkText(queryExpireDay(), "2010.03.15-\xB3\xA4\xC6\xDA", "ztIDCardQueryExpireDay");

    length = GetTempPathW(MAX_PATH + 1, photo);
    check(length > 0 && length < MAX_PATH - 20, "GetTempPathW");
    if (length == 0 || length >= MAX_PATH - 20) return;
    wcscpy(copyWide, photo);
    wcscat(photo, L"image.bmp");
    wcscat(copyWide, L"idcard_check_copy.bmp");
    WideCharToMultiByte(CP_ACP, 0, copyWide, -1, copy, sizeof copy, NULL, NULL);
    DeleteFileW(copyWide);
    check(queryPhotoFile(copy) != 0, "ztIDCardQueryPhotoFile copies the photo");
    photoSize = readFile(photo, photoBytes, sizeof photoBytes);
    copySize = readFile(copyWide, copyBytes, sizeof copyBytes);
    check(photoSize > 0 && photoSize == copySize && memcmp(photoBytes, copyBytes, (size_t)photoSize) == 0,
          "the copy holds the photo's bytes");
    DeleteFileW(copyWide);

    checkResult(clearData(), 0, "ztIDCardClearData");
    check(queryName() == NULL, "ztIDCardQueryName after ztIDCardClearData is null");
    checkResult(closeCard(), 0, "ztIDCardClose");
}

static void prependToPath(const char* directory) {
    char path[32768];
    char joined[32768 + MAX_PATH];
    DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
    if (length >= sizeof path) length = 0;
    path[length] = '\0';
    snprintf(joined, sizeof joined, "%s;%s", directory, path);
    check(SetEnvironmentVariableA("PATH", joined), "SetEnvironmentVariable(PATH)");
}

int main(int argc, char** argv) {
    __typeof__(&ztIDCardOpen) openCard;
    __typeof__(&ztIDCardRead) readCard;
    long expected;
    if (argc < 3) {
        printf("usage: idcard_check DLL EXPECTED_OPEN [PATHDIR]\n");
        return 2;
    }
    expected = strtol(argv[2], NULL, 10);
    if (argc > 3) prependToPath(argv[3]);
    g_library = LoadLibraryA(argv[1]);
    if (g_library == NULL) {
        printf("FAIL: LoadLibrary(\"%s\") failed, error %lu\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    openCard = RESOLVE(ztIDCardOpen);
    readCard = RESOLVE(ztIDCardRead);
    if (openCard != NULL && readCard != NULL) {
        /* A read never loads the library, wherever it lies. */
        checkResult(readCard(), 30, "ztIDCardRead before ztIDCardOpen");
        checkResult(openCard(), expected, "ztIDCardOpen");
        if (expected == 0) checkWholeCard();
    }
    FreeLibrary(g_library);
    printf("idcard_check %s: %d checks, %d failed\n", argv[1], g_checks, g_failures);
    return g_failures == 0 ? 0 : 1;
}
