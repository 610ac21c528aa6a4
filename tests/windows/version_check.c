/* Reads the version resource of ztReader.dll beside this program, as the
 * Properties dialog of Windows Explorer does, and checks its fields. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

struct Field {
    const wchar_t* name;
    const wchar_t* want;
};

static const struct Field kFields[] = {
    {L"FileDescription", L"ztReader smart-card reader library"},
    {L"ProductName", L"ztReader"},
    {L"FileVersion", ZT_EXPECTED_VERSION},
    {L"ProductVersion", ZT_EXPECTED_VERSION},
    {L"OriginalFilename", L"ztReader.dll"},
    {L"InternalName", L"ztReader"},
    {L"CompanyName", L"The ztReader project"},
};

static int dllPath(wchar_t* path, DWORD size) {
    DWORD length = GetModuleFileNameW(NULL, path, size);
    /* On truncation GetModuleFileNameW returns the buffer size itself, so a length that reaches
       size means an incomplete path. */
    if (length == 0 || length >= size) return 0;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash == NULL) return 0;
    wcscpy(slash + 1, L"ztReader.dll");
    return 1;
}

static BOOL CALLBACK countResource(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR count) {
    (void)module;
    (void)type;
    (void)name;
    /* count carries the address of the int in versionResources; returning TRUE keeps the
       enumeration going to the last resource. */
    ++*(int*)count;
    return TRUE;
}

/* A statically linked runtime can bring a version resource of its own. */
static int versionResources(const wchar_t* path) {
    /* Mapped as a data file, the DLL's resources can be listed without running its DllMain. A
       failed load gives -1, which main reports as a failure like any count other than 1. */
    HMODULE module = LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
    int count = 0;
    if (module == NULL) return -1;
    EnumResourceNamesW(module, (LPCWSTR)RT_VERSION, countResource, (LONG_PTR)&count);
    FreeLibrary(module);
    return count;
}

int main(void) {
    wchar_t path[MAX_PATH];
    if (!dllPath(path, MAX_PATH)) return 1;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) {
        printf("FAIL: ztReader.dll has no version resource\n");
        return 1;
    }
    void* info = malloc(size);
    if (info == NULL || !GetFileVersionInfoW(path, 0, size, info)) {
        printf("FAIL: GetFileVersionInfoW\n");
        return 1;
    }
    int failures = 0;
    const int resources = versionResources(path);
    if (resources != 1) {
        printf("FAIL: %d version resources in ztReader.dll, not 1\n", resources);
        ++failures;
    }
    for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
        wchar_t query[128];
        /* 040904B0 names the string table: language 0409 (US English) and code page 04B0 (1200,
           Unicode). Strings stored under another language are not found. */
        swprintf(query, 128, L"\\StringFileInfo\\040904B0\\%ls", kFields[i].name);
        wchar_t* value = NULL;
        UINT length = 0;
        if (!VerQueryValueW(info, query, (void**)&value, &length) || wcscmp(value, kFields[i].want) != 0) {
            printf("FAIL: %ls is \"%ls\", not \"%ls\"\n", kFields[i].name, value ? value : L"(missing)",
                   kFields[i].want);
            ++failures;
        }
    }
    wchar_t* copyright = NULL;
    UINT length = 0;
    if (!VerQueryValueW(info, L"\\StringFileInfo\\040904B0\\LegalCopyright", (void**)&copyright, &length) ||
        wcsstr(copyright, L"ztReader project") == NULL) {
        printf("FAIL: LegalCopyright does not name the project\n");
        ++failures;
    }
    VS_FIXEDFILEINFO* fixed = NULL;
    /* The root block holds the version as numbers, two 16-bit parts to a DWORD. Version 1.2.3 must
       give 0x00010002 and 0x00030000, so the fourth part has to be 0. */
    if (!VerQueryValueW(info, L"\\", (void**)&fixed, &length) ||
        fixed->dwFileVersionMS != ((DWORD)ZT_VERSION_MAJOR << 16 | ZT_VERSION_MINOR) ||
        fixed->dwFileVersionLS != ((DWORD)ZT_VERSION_PATCH << 16)) {
        printf("FAIL: the fixed file version is not the project's\n");
        ++failures;
    }
    /* The pointers from VerQueryValueW point into this buffer, so it is freed only after the last
       comparison. */
    free(info);
    printf(failures == 0 ? "version resource: all fields as expected\n" : "version resource: %d wrong\n", failures);
    return failures == 0 ? 0 : 1;
}
