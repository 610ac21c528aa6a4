/* A Mifare Classic card in the reader's field: finds it, authenticates
 * sector 1 with key A, writes and reads back block 4, and uses block 5 as a
 * value block (100, plus 25, minus 5: 120). It writes to the card.
 *
 *   mifare PORT [PARAM]
 */
#include <stdio.h>
#include <string.h>

#include <ztReader.h>

#include "result_names.h"

static const uint8_t kWakeUpAll = 0x52; /* request mode: every card in the field */
static const uint8_t kKeyA = 0;
static const uint32_t kSector = 1;

/* Prints the failure with the code's name and English description from
 * result_names.h (made from the header's macros); getErrDescription with
 * table 0 gives the library's Chinese text in GBK. Readers of the older DP
 * generation also answer their own status bytes, which have no name. */
static int failed(const char* call, int32_t result) {
    const struct result_name* named = result_name_of(result);
    if (named)
        fprintf(stderr, "%s answered %d %s: %s\n", call, (int)result, named->name, named->description);
    else
        fprintf(stderr, "%s answered %d (the reader's own status)\n", call, (int)result);
    return 1;
}

static int useCard(uint64_t reader) {
    static const uint8_t transportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t written[ZT_MIFARE_BLOCK_SIZE] = "ztReader example";
    uint8_t uid[ZT_UID_SIZE];
    uint8_t read[ZT_MIFARE_BLOCK_SIZE];
    int32_t length, result, value = 0, i;
    /* Sector 1 holds blocks 4 to 7; block 7 is its trailer with the keys. */
    const uint32_t dataBlock = (uint32_t)ztMifareBlockAbs(kSector);
    const uint32_t valueBlock = dataBlock + 1;

    length = ztOpenCard(reader, kWakeUpAll, uid);
    if (length < 0) return failed("ztOpenCard", length);
    printf("UID ");
    for (i = 0; i < length; ++i) printf("%02X", uid[i]);
    printf("\n");

    result = ztMifareAuth(reader, kKeyA, kSector, transportKey);
    if (result < 0) return failed("ztMifareAuth", result);

    result = ztMifareWrite(reader, dataBlock, written);
    if (result < 0) return failed("ztMifareWrite", result);
    length = ztMifareRead(reader, dataBlock, read);
    if (length < 0) return failed("ztMifareRead", length);
    printf("block %u: %.16s\n", (unsigned)dataBlock, (const char*)read);
    if (length != ZT_MIFARE_BLOCK_SIZE || memcmp(read, written, sizeof written) != 0) {
        fprintf(stderr, "the block read back differs\n");
        return 1;
    }

    if ((result = ztMifareInitVal(reader, valueBlock, 100)) < 0) return failed("ztMifareInitVal", result);
    if ((result = ztMifareIncrement(reader, valueBlock, 25)) < 0) return failed("ztMifareIncrement", result);
    if ((result = ztMifareDecrement(reader, valueBlock, 5)) < 0) return failed("ztMifareDecrement", result);
    if ((result = ztMifareReadVal(reader, valueBlock, &value)) < 0) return failed("ztMifareReadVal", result);
    printf("value block %u: %d\n", (unsigned)valueBlock, (int)value);

    /* Block numbers are checked before anything is sent. */
    result = ztMifareRead(reader, 256, read);
    if (result != ZT_ERR_BLOCK_NUMBER) return failed("ztMifareRead(256)", result);

    ztHalt(reader);
    return value == 120 ? 0 : 1;
}

int main(int argc, char** argv) {
    uint64_t reader = 0;
    int32_t result;
    int status;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: mifare PORT [PARAM]\n");
        return 2;
    }
    result = ztDevOpen(argv[1], argc > 2 ? argv[2] : "", &reader);
    if (result != ZT_RESULT_OK) return failed("ztDevOpen", result);
    status = useCard(reader);
    ztDevClose(reader);
    return status;
}
