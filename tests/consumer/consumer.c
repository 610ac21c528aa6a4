/* An application of the installed library: built against the installed
 * header and library only, through the CMake package or pkg-config.
 *   consumer [PORT SERIAL]
 * With a port it also opens the reader there (at 115200 baud) and checks
 * that the reader reports the serial number SERIAL. */
#include <stdio.h>
#include <string.h>

#include <ztReader.h>

static int check_reader(const char* port, const char* serial) {
    char text[ZT_SERIAL_TEXT_SIZE];
    uint64_t handle = 0;
    int32_t rc = ztDevOpen(port, "115200", &handle);
    if (rc != 0) {
        fprintf(stderr, "consumer: ztDevOpen(%s) answered %d\n", port, (int)rc);
        return 1;
    }
    rc = ztDevGetSerialNumber(handle, text);
    ztDevClose(handle);
    if (rc < 0 || strcmp(text, serial) != 0) {
        fprintf(stderr, "consumer: ztDevGetSerialNumber answered %d, \"%s\"\n", (int)rc, rc < 0 ? "" : text);
        return 1;
    }
    printf("consumer: the reader on %s has serial number %s\n", port, text);
    return 0;
}

int main(int argc, char** argv) {
    static const uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    static const uint8_t plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    static const uint8_t cipher[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
    uint8_t out[8];
    char text[ZT_ERROR_TEXT_SIZE];
    int failures = 0;

    if (ztEntrdes(1, key, sizeof key, plain, sizeof plain, out) < 0 || memcmp(out, cipher, sizeof cipher) != 0) {
        fprintf(stderr, "consumer: DES gave a wrong block\n");
        ++failures;
    }
    if (ztMifareBlockAbs(32) != 128) {
        fprintf(stderr, "consumer: ztMifareBlockAbs(32) is not 128\n");
        ++failures;
    }
    getErrDescription(-4096, 1, text);
    if (strcmp(text, "unknown") != 0) {
        fprintf(stderr, "consumer: getErrDescription gave \"%s\"\n", text);
        ++failures;
    }
    if (argc == 3) failures += check_reader(argv[1], argv[2]);
    if (failures == 0) printf("consumer: ztReader works\n");
    return failures == 0 ? 0 : 1;
}
