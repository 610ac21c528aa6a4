/* Reads a resident identity card through the outside library cardapi3 and
 * prints its fields; the photo is copied to PHOTO. The texts are in the
 * system's ANSI code page (GBK on Linux), printed as they are.
 *
 *   idcard PHOTO
 */
#include <stdio.h>

#include <ztReader.h>

/* The outside library's own result; 30 when it could not be loaded. */
static int failed(const char* call, int32_t result) {
    const char* text = ztIDCardGetErrorText();
    fprintf(stderr, "%s answered %d%s%s\n", call, (int)result, text ? ": " : "", text ? text : "");
    return 1;
}

static void printField(const char* label, const char* text) {
    printf("%-10s %s\n", label, text ? text : "(none)");
}

int main(int argc, char** argv) {
    int32_t result;
    int status = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: idcard PHOTO\n");
        return 2;
    }
    result = ztIDCardOpen();
    if (result != 0) return failed("ztIDCardOpen", result);

    result = ztIDCardRead();
    if (result != 0) {
        status = failed("ztIDCardRead", result);
    } else {
        printField("name", ztIDCardQueryName());
        printField("sex", ztIDCardQuerySex());
        printField("nation", ztIDCardQueryNation());
        printField("birth", ztIDCardQueryBirth());
        printField("address", ztIDCardQueryAddress());
        printField("number", ztIDCardQueryNumber());
        printField("department", ztIDCardQueryDepartment());
        printField("valid", ztIDCardQueryExpireDay());
        if (ztIDCardQueryPhotoFile(argv[1]) != 0) {
            printf("photo      %s\n", argv[1]);
        } else {
            fprintf(stderr, "the photo could not be copied to %s\n", argv[1]);
            status = 1;
        }
        ztIDCardClearData();
    }
    ztIDCardClose();
    return status;
}
