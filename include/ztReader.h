/*
 * ztReader: desktop smart-card readers on USB (HID) or serial ports.
 *
 * Every function that does work returns a signed result code: zero or a
 * positive count on success, a negative code on failure (getErrDescription
 * gives its text). Legacy functions return the same codes in 16 bits.
 * Output buffers carry no size: the caller provides room for the longest
 * answer of the function plus a terminating zero byte where text is written.
 */
#ifndef ZTREADER_H
#define ZTREADER_H

#include <stdint.h>

#ifdef _WIN32
#define ZT_API /* the module-definition file exports it */
#else
#define ZT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Opening, closing and the device itself ---- */

ZT_API int32_t ztDevOpen(const char* port, const char* param, uint64_t* handle);
ZT_API int32_t ztDevClose(uint64_t handle);
ZT_API int32_t ztDevGetHardwareVer(uint64_t handle, char* text);
ZT_API int32_t ztDevGetSerialNumber(uint64_t handle, char* text);
ZT_API int32_t ztDevGetRemark(uint64_t handle, char* text);
ZT_API int32_t ztDevLed(uint64_t handle, uint8_t led1, uint8_t led2, uint8_t led3, uint8_t led4);
ZT_API int32_t ztDevReadConfig(uint64_t handle, uint32_t offset, uint32_t length, uint8_t* data);
ZT_API int32_t ztDevWriteConfig(uint64_t handle, uint32_t offset, uint32_t length, const uint8_t* data);
ZT_API int32_t ztDevSetBaud(uint64_t handle, uint32_t baud);
ZT_API int32_t ztDevSetTransferMode(uint64_t handle, uint8_t mode);
ZT_API int32_t ztDevRFControl(uint64_t handle, uint8_t mode);
ZT_API int32_t ztGetCardStatus(uint64_t handle, uint8_t seat, int32_t* status);
ZT_API int32_t ztSelectMemoryCard(uint64_t handle, uint8_t type);
ZT_API int32_t ztDevBeep(uint64_t handle, uint8_t times, uint8_t onTime, uint8_t offTime);

/* Legacy opening: port 100 is the first USB reader, otherwise COMn at `baud`.
 * Answers the handle, or the negative result code widened to 64 bits. */
ZT_API int64_t ic_init(uint16_t port, uint32_t baud);
ZT_API int64_t auto_init(uint16_t port, uint32_t baud);
ZT_API int32_t ic_exit(uint64_t handle);

/* Compact API: device functions. */
ZT_API int32_t zt_dev_openReader(const char* port, uint64_t* handle, int32_t baud);
ZT_API int32_t zt_dev_closeReader(uint64_t handle);
ZT_API int32_t zt_dev_led(uint64_t handle, uint8_t mask);
ZT_API int32_t zt_dev_beep(uint64_t handle, uint8_t times, uint8_t onTime, uint8_t offTime);
ZT_API int32_t zt_dev_selectAntenna(uint64_t handle, uint8_t antenna);
ZT_API int32_t zt_dev_readVer(uint64_t handle, char* text);
ZT_API int32_t zt_dev_readSn(uint64_t handle, char* text);

/* ---- USB readers ---- */
/* @section usb (keep this marker) */

/* ---- Card API: contact CPU cards and SAMs, contactless and Mifare cards ---- */
/* @section card (keep this marker) */

/* ---- Memory cards and peripherals ---- */
/* @section memory-peripheral (keep this marker) */

/* ---- Error texts ---- */

/* Writes the text of `code` and a zero byte into `buffer` (at least 38 bytes):
 * table 0 selects the Chinese texts (GBK), any other value the English set. */
ZT_API void getErrDescription(int32_t code, int32_t table, char* buffer);

/* ---- Conversions, check characters, DES ---- */

ZT_API int32_t BinToHex(const uint8_t* data, char* hexText, uint32_t length);
ZT_API int16_t hex_asc(const uint8_t* data, char* hexText, int32_t length);
ZT_API int32_t zt_ext_hexToAsc(const uint8_t* data, uint32_t length, char* hexText);
ZT_API int32_t HexToBin(const char* hexText, uint8_t* data, uint32_t length);
ZT_API int16_t asc_hex(const char* hexText, uint8_t* data, int32_t length);
ZT_API int32_t zt_ext_ascToHex(const char* hexText, uint32_t length, uint8_t* data);
ZT_API int16_t asc_asc(const uint8_t* source, uint8_t* target, int32_t length);

ZT_API int16_t float_uchar(float value, uint8_t* bytes);
ZT_API int16_t uchar_float(const uint8_t* bytes, float* value);
ZT_API int16_t long_uchar(int32_t value, uint8_t* bytes);
ZT_API int16_t uchar_long(const uint8_t* bytes, int32_t* value);
ZT_API int16_t short_uchar(int16_t value, uint8_t* bytes);
ZT_API int16_t uchar_short(const uint8_t* bytes, int16_t* value);

ZT_API uint8_t cr_bcc(int16_t length, const uint8_t* data);
ZT_API uint8_t ck_bcc(int16_t length, const uint8_t* data);
ZT_API uint8_t comm_bcc(int16_t length, const uint8_t* data);

/* mode 0/1: DES decrypt/encrypt, 8-byte key; 16/17: triple DES, 16- or 24-byte key. */
ZT_API int32_t ztEntrdes(uint8_t mode, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                         uint32_t length, uint8_t* output);
ZT_API int32_t ztEntrdes_HEX(uint8_t mode, const char* keyHex, const char* dataHex, char* outputHex);
ZT_API int16_t DES_Encrypt(const uint8_t* key, int16_t keyLength, const uint8_t* data, uint32_t length,
                           uint8_t* output);
ZT_API int16_t DES_Decrypt(const uint8_t* key, int16_t keyLength, const uint8_t* data, uint32_t length,
                           uint8_t* output);
ZT_API int16_t ic_encrypt(const uint8_t* key, const uint8_t* data, uint16_t length, uint8_t* output);
ZT_API int16_t ic_decrypt(const uint8_t* key, const uint8_t* data, uint16_t length, uint8_t* output);

/* Accepted for compatibility; they do nothing. */
ZT_API int32_t ztCalMac(void);
ZT_API int32_t ztCalMac_HEX(void);
ZT_API int32_t auto_pull(void);
ZT_API int32_t zt_dev_reset(void);
ZT_API int32_t zt_dev_writeSn(void);
ZT_API void Authenticate(void);
ZT_API void SetInit(void);

#ifdef __cplusplus
}
#endif

#endif /* ZTREADER_H */
