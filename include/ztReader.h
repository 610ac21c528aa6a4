/*
 * ztReader: desktop smart-card readers on USB (HID) or serial ports.
 *
 * Every function that does work returns a signed result code: zero or a
 * positive count on success, a negative code on failure (getErrDescription
 * gives its text). Legacy functions return the same codes in 16 bits.
 * Output buffers carry no size: the caller provides the room that the table
 * of output sizes below (or the function's comment) gives. Where a function
 * answers a count, its comment says so; the others answer 0 on success.
 */
#ifndef ZTREADER_H
#define ZTREADER_H

#include <stdint.h>

#ifdef _WIN32
#define ZT_API /* the module-definition file exports it */
#else
#define ZT_API __attribute__((visibility("default")))
#endif

/* ---- Version of this header ----
 * The same as the library's project version (the soname libztReader.so.1,
 * the DLL's version resource); the build checks that they agree. */
#define ZTREADER_VERSION_MAJOR 1
#define ZTREADER_VERSION_MINOR 0
#define ZTREADER_VERSION_PATCH 0
#define ZTREADER_VERSION_STRING "1.0.0"

/* ---- Result codes ----
 * Zero or a positive count is success, a negative value an error. These are
 * the codes every layer of the library answers; getErrDescription gives
 * their texts (ZT_ERROR_TEXT_SIZE). Readers of the older DP generation add
 * their negated device status bytes (-80, -128 to -225), which come back
 * unchanged; treat any other negative value as an error too. The legacy
 * functions answer the same values in 16 bits. The build checks this list
 * against the library's own table. */
#define ZT_RESULT_OK 0                      /* success */
#define ZT_ERR_PORT_INIT (-1)               /* the port could not be opened */
#define ZT_ERR_PORT_CLOSE (-2)              /* the port could not be closed */
#define ZT_ERR_PORT_NOT_OPEN (-3)           /* the port is not open */
#define ZT_ERR_DEVICE_NOT_CONNECTED (-4)    /* no reader (no such handle, no USB reader) */
#define ZT_ERR_PORT_IO (-5)                 /* reading or writing the port failed */
#define ZT_ERR_NO_RESPONSE (-6)             /* the reader did not answer */
#define ZT_ERR_PORT_SETUP (-7)              /* the port's line settings were refused */
#define ZT_ERR_PARAMETER (-8)               /* a wrong argument */
#define ZT_ERR_COMM_MODE (-9)               /* a port string that is neither COM nor USB */
#define ZT_ERR_BAUD_RATE (-10)              /* a baud rate the reader does not take */
#define ZT_ERR_INVALID_HANDLE (-11)         /* no open reader has this handle */
#define ZT_ERR_DATA_LENGTH (-12)            /* a wrong data length */
#define ZT_ERR_CRYPTO (-13)                 /* encryption or decryption failed */
#define ZT_ERR_PASSWORD_TYPE (-14)          /* a wrong kind of password */
#define ZT_ERR_SLOT_NUMBER (-15)            /* a card seat the reader does not have */
#define ZT_ERR_CARD_TYPE (-16)              /* a card type the reader does not support */
#define ZT_ERR_REQUEST_MODE (-17)           /* a wrong request mode */
#define ZT_ERR_BLOCK_NUMBER (-18)           /* a wrong block number */
#define ZT_ERR_SECTOR_NUMBER (-19)          /* a wrong sector number */
#define ZT_ERR_NOT_VALUE_BLOCK (-20)        /* the block is no value block */
#define ZT_ERR_ADDRESS_RANGE (-21)          /* an address out of range */
#define ZT_ERR_BUFFER_OVERFLOW (-22)        /* the answer does not fit its output size */
#define ZT_ERR_COMMAND_UNSUPPORTED (-23)    /* the reader or the library does not offer this */
#define ZT_ERR_CPU_RESET (-24)              /* the CPU card's reset failed */
#define ZT_ERR_CPU_APDU (-25)               /* the CPU card's APDU failed */
#define ZT_ERR_NO_CARD_DETECTED (-26)       /* no card found */
#define ZT_ERR_CARD_NOT_POWERED (-27)       /* a card in the seat without power */
#define ZT_ERR_NO_CARD (-28)                /* no card */
#define ZT_ERR_VERIFY (-29)                 /* verification failed */
#define ZT_ERR_NOT_AUTHENTICATED (-30)      /* the card is not authenticated */
#define ZT_ERR_VALUE_OVERFLOW (-31)         /* a value overflowed */
#define ZT_ERR_RESTORE (-32)                /* Mifare restore failed */
#define ZT_ERR_TRANSFER (-33)               /* Mifare transfer failed */
#define ZT_ERR_READ (-34)                   /* Mifare read failed */
#define ZT_ERR_WRITE (-35)                  /* Mifare write failed */
#define ZT_ERR_INCREMENT (-36)              /* Mifare increment failed */
#define ZT_ERR_DECREMENT (-37)              /* Mifare decrement failed */
#define ZT_ERR_LOAD_KEY (-38)               /* loading the key failed */
#define ZT_ERR_ANTICOLLISION (-39)          /* anticollision failed */
#define ZT_ERR_SELECT (-40)                 /* selecting the card failed */
#define ZT_ERR_MEMORY_COUNTER_ZERO (-41)    /* the memory card's error counter is 0 */
#define ZT_ERR_MEMORY_PASSWORD (-42)        /* a wrong memory card password */
#define ZT_ERR_MEMORY_READ (-43)            /* reading the memory card failed */
#define ZT_ERR_MEMORY_WRITE (-44)           /* writing the memory card failed */
#define ZT_ERR_MEMORY_ADDRESS (-45)         /* a memory card address out of range */
#define ZT_ERR_NOT_GB2312 (-46)             /* a character outside GB2312 */
#define ZT_ERR_HOST_NO_GB2312 (-47)         /* the host cannot convert to GB2312 */
#define ZT_ERR_TEXT_TOO_LONG (-48)          /* the text does not fit the LCD */
#define ZT_ERR_PIN_CANCELLED (-49)          /* the person cancelled the PIN entry */
#define ZT_ERR_PIN_TIMEOUT (-50)            /* the PIN entry timed out */
#define ZT_ERR_NOT_IN_PIN_ENTRY (-51)       /* no PIN entry is running */
#define ZT_ERR_PIN_INCOMPLETE (-52)         /* the PIN entry is still running (one '*' a key) */
#define ZT_ERR_WRITE_CONFIG (-53)           /* writing the configuration failed */
#define ZT_ERR_READER_UNKNOWN (-54)         /* an unknown reader error */
#define ZT_ERR_FRAME_FORMAT (-55)           /* a malformed frame */
#define ZT_ERR_TIMEOUT (-56)                /* the operation timed out */
#define ZT_ERR_VALUE_OPERATION (-57)        /* a value operation failed */
#define ZT_ERR_MISSING_KEY (-58)            /* a key is missing */
#define ZT_ERR_MAG_DATA (-59)               /* bad magnetic-stripe data */
#define ZT_ERR_PROTOCOL_UNSUPPORTED (-60)   /* a protocol the reader does not speak */
#define ZT_ERR_ATTRIBUTE_NOT_FOUND (-4096)  /* attribute ID not found */

/* ---- Output sizes ----
 * The most bytes each output buffer may receive; size buffers with these.
 * Text sizes count the terminating zero byte, hexadecimal texts two digits a
 * byte. An answer of the reader that would not fit its size is refused with
 * ZT_ERR_BUFFER_OVERFLOW (-22) and nothing is written: no output ever receives
 * more than its size. Outputs that depend on the caller's own arguments
 * (memory and configuration reads, conversions, DES) are given with each
 * function below. */
#define ZT_VERSION_TEXT_SIZE 56       /* ztDevGetHardwareVer, zt_dev_readVer, srd_ver: 55 characters */
#define ZT_SERIAL_TEXT_SIZE 50        /* ztDevGetSerialNumber, zt_dev_readSn, srd_snr: as a USB list slot */
#define ZT_REMARK_TEXT_SIZE 100       /* ztDevGetRemark: 99 characters */
#define ZT_ATR_SIZE 255               /* ztSmartCardReset, cpu_reset, sam_(slt_)reset, zt_cpu_reset: one length byte */
#define ZT_ATR_HEX_SIZE 511           /* ztSmartCardReset_HEX */
#define ZT_RESET_RECORD_SIZE 513      /* ztSmartCardReset_EXT: 3 header bytes, two fields of up to 255 */
#define ZT_RESET_RECORD_HEX_SIZE 1027 /* ztSmartCardReset_HEXEXT */
#define ZT_RESPONSE_SIZE 258          /* ztSmartCardCommand(_EXT), sam_slt_protocol, zt_cpu_apdu: 256 bytes, SW1 SW2 */
#define ZT_LEGACY_BLOCK_SIZE 259      /* cpu_protocol, sam_protocol(_ext): NAD, PCB, LEN, 255 bytes, LRC */
#define ZT_RESPONSE_HEX_SIZE 517      /* ztSmartCardCommand_HEX(EXT) */
#define ZT_UID_SIZE 10                /* ztOpenCard, ztOpenCard_EXT, ztAnticoll: a triple-size UID */
#define ZT_UID_HEX_TEXT_SIZE 40       /* zt_mifare_openCard, zt_mifare_anticoll: 20 UID bytes, no zero byte */
#define ZT_ATS_SIZE 255               /* ztRats, zt_custom_rfRats: the ATS, its length byte TL included */
#define ZT_TYPEB_ANSWER_SIZE 256      /* ztRequestTypeB, ztTypeBAttrib: the largest frame a reader accepts */
#define ZT_MIFARE_BLOCK_SIZE 16       /* ztMifareRead, zt_mifare_read */
#define ZT_PROTECTION_4442_SIZE 32    /* ztPRead4442: one byte (0 or 1) for each protection bit */
#define ZT_PASSWORD_4442_SIZE 3       /* ztReadPassword4442 */
#define ZT_PASSWORD_4428_SIZE 2       /* ztReadPassword4428, rsc_4428 */
#define ZT_PIN_TEXT_SIZE 511          /* ztPassGetInput(Ext), ztPassGet, get_keyboard_input: 255 PIN bytes as hex */
#define ZT_MAG_RECORD_SIZE 240        /* ztReadMagCard, read_magnetic_card: the track record */
#define ZT_USB_LIST_SIZE 500          /* ztDevGetUsbList: 10 slots of 50 bytes */
#define ZT_ERROR_TEXT_SIZE 38         /* getErrDescription: 37 bytes of text */
#define ZT_LIB_VERSION_SIZE 21        /* lib_ver: 20 characters */
/* Identity-card texts stay in the library (the query returns a pointer to
 * them); their sizes allow three bytes a character, the most any ANSI code
 * page takes (GBK, the code page of a Chinese system, takes two). */
#define ZT_IDCARD_NAME_SIZE 49        /* ztIDCardQueryName: 16 characters */
#define ZT_IDCARD_SEX_SIZE 7          /* ztIDCardQuerySex: 2 characters */
#define ZT_IDCARD_NATION_SIZE 31      /* ztIDCardQueryNation: 10 characters */
#define ZT_IDCARD_BIRTH_SIZE 34       /* ztIDCardQueryBirth: 11 characters */
#define ZT_IDCARD_ADDRESS_SIZE 109    /* ztIDCardQueryAddress: 36 characters */
#define ZT_IDCARD_NUMBER_SIZE 61      /* ztIDCardQueryNumber: 20 characters */
#define ZT_IDCARD_DEPARTMENT_SIZE 49  /* ztIDCardQueryDepartment: 16 characters */
#define ZT_IDCARD_EXPIRE_DAY_SIZE 64  /* ztIDCardQueryExpireDay: 21 characters, 2010.03.15-2030.03.15 */
#define ZT_IDCARD_ERROR_TEXT_SIZE 97  /* ztIDCardGetErrorText: 32 characters */

/* ---- Threads ----
 * The library starts no threads and runs on its callers'. Any thread may
 * call any function. Calls on different readers run at the same time; calls
 * on one reader wait for each other, one exchange with the reader at a time
 * (a PIN entry started by ztPassIn is a series of separate calls that other
 * calls on the reader may come between). Opens run one at a time in the
 * process (an open holds a lock while it probes the reader); they do not
 * hold up calls on readers already open. The identity-card functions run
 * one at a time on one set of data for the whole process: a read on one
 * thread changes what the queries of another answer. DP readers share one
 * PIN key (get_keyboard_input with a key): PIN entries with different keys
 * on two DP readers at once may decipher with the other's key. The
 * conversions, DES, ztMifareBlockAbs and getErrDescription keep no state. */

#ifdef __cplusplus
extern "C" {
#endif

/* ==== Handle API ====
 * The functions new applications use, in the order of the guide: opening a
 * reader, contact cards, contactless cards, memory cards, the peripherals,
 * identity cards, error texts, conversions and DES. The legacy and compact
 * names of older applications follow after them. */

/* ---- Opening, closing and the device itself ---- */

/* Opens the reader that `port` names and writes its handle:
 *   "COMn" (or "comn"), n from 1, with the baud rate in `param` (1200,
 *       2400, 4800, 9600, 19200, 38400, 57600 or 115200); on Linux COMn is
 *       the device /dev/ttyS(n-1);
 *   a path beginning with "/" (Linux): that serial device, such as
 *       /dev/ttyUSB0 or the pseudo-terminal of ztsim, with the baud rate in
 *       `param`;
 *   "USB" with an empty `param`: the first USB reader; "USB" with a serial
 *       number in `param`: the USB reader with that serial number (see
 *       ztDevGetUsbList); "USBn": the n-th USB reader, counted from 1.
 * A reader of the RP generation must carry the remark the library expects
 * (ZT_ERR_PORT_INIT otherwise); the reader's generation is found by itself.
 * Opening the same two texts again reopens the same reader; its handle may
 * change. Answers 0 or a negative code. */
ZT_API int32_t ztDevOpen(const char* port, const char* param, uint64_t* handle);

/* Closes the reader's port; the reader stays known and a later open reuses
 * it. ZT_ERR_DEVICE_NOT_CONNECTED (-4) for a handle no reader has. */
ZT_API int32_t ztDevClose(uint64_t handle);

/* The reader's version, serial number and remark as zero-terminated texts of
 * at most ZT_VERSION_TEXT_SIZE, ZT_SERIAL_TEXT_SIZE and ZT_REMARK_TEXT_SIZE
 * bytes. Answer the text's length (a count). ztDevGetRemark with a handle no
 * reader has answers 0 and the last remark read, if there was one. */
ZT_API int32_t ztDevGetHardwareVer(uint64_t handle, char* text);
ZT_API int32_t ztDevGetSerialNumber(uint64_t handle, char* text);
ZT_API int32_t ztDevGetRemark(uint64_t handle, char* text);

/* The four LEDs; the bytes go to the reader as they are. */
ZT_API int32_t ztDevLed(uint64_t handle, uint8_t led1, uint8_t led2, uint8_t led3, uint8_t led4);

/* The reader's configuration area. A read writes at most `length` bytes to
 * `data` and answers their number (a count; fewer when a later chunk failed).
 * A write answers 0, or the number of bytes written before a chunk failed. */
ZT_API int32_t ztDevReadConfig(uint64_t handle, uint32_t offset, uint32_t length, uint8_t* data);
ZT_API int32_t ztDevWriteConfig(uint64_t handle, uint32_t offset, uint32_t length, const uint8_t* data);

/* The reader's own baud rate (1200 to 115200, not 19200); the port keeps its
 * rate. */
ZT_API int32_t ztDevSetBaud(uint64_t handle, uint32_t baud);

/* 0: plain frames, otherwise the encrypted channel. Answers the mode before
 * (a count, 0 to 255). */
ZT_API int32_t ztDevSetTransferMode(uint64_t handle, uint8_t mode);
/* Switches the RF field of the contactless antenna: the byte goes to the
 * reader as it is. */
ZT_API int32_t ztDevRFControl(uint64_t handle, uint8_t mode);

/* Card presence of a seat into `status`: the reader's status byte (0 to 255)
 * on RP readers, 0, 1 or 2 on DP readers. */
ZT_API int32_t ztGetCardStatus(uint64_t handle, uint8_t seat, int32_t* status);

/* The type of memory card in the contact seat, as the reader numbers them. */
ZT_API int32_t ztSelectMemoryCard(uint64_t handle, uint8_t type);

/* Beeps `times` times, sounding `onTime` and pausing `offTime` (the reader's
 * units); the bytes go to the reader as they are. */
ZT_API int32_t ztDevBeep(uint64_t handle, uint8_t times, uint8_t onTime, uint8_t offTime);

/* ---- USB readers ---- */
/* Serial numbers of the attached USB readers, in the order USB1, USB2, ...
 * open them: up to 10 zero-terminated texts in 50-byte slots (the buffer
 * holds ZT_USB_LIST_SIZE bytes; a longer serial number keeps its first 49
 * bytes). Answers the number of slots written (a count), or
 * ZT_ERR_DEVICE_NOT_CONNECTED (-4) when no reader is attached: no reader is
 * an error here, not a count of 0. */
ZT_API int32_t ztDevGetUsbList(char* list);

/* ---- Contact CPU cards and SAMs ---- */
/* Contact cards and SAMs; seats: 0 is the card seat, 1 to 5 the SAM seats.
 * Reset: the ATR (at most ZT_ATR_SIZE bytes), the
 * reader's whole reset record (_EXT, at most ZT_RESET_RECORD_SIZE) or either
 * as hexadecimal text (_HEX, _HEXEXT, at most ZT_ATR_HEX_SIZE and
 * ZT_RESET_RECORD_HEX_SIZE bytes with the zero byte). Answer the number of
 * bytes, or of characters for the text forms (counts). */
ZT_API int32_t ztSmartCardReset(uint64_t handle, uint8_t slot, uint8_t* atr);
ZT_API int32_t ztSmartCardReset_EXT(uint64_t handle, uint8_t slot, uint8_t* answer);
ZT_API int32_t ztSmartCardReset_HEX(uint64_t handle, uint8_t slot, char* atrHex);
ZT_API int32_t ztSmartCardReset_HEXEXT(uint64_t handle, uint8_t slot, char* answerHex);

/* APDU exchange: short APDUs (4 or 5 bytes, or Lc + 5 or Lc + 6); the
 * response with SW1 SW2 is at most ZT_RESPONSE_SIZE bytes, as text at most
 * ZT_RESPONSE_HEX_SIZE bytes (white space in the APDU text is skipped).
 * Answer the number of response bytes or characters (counts). */
ZT_API int32_t ztSmartCardCommand(uint64_t handle, uint8_t slot, const uint8_t* apdu, uint32_t apduLength,
                                  uint8_t* response);

/* _EXT and _HEXEXT follow 61xx (GET RESPONSE) and 6Cxx (resend with Le) by
 * themselves; _HEX and _HEXEXT take and answer hexadecimal text. */
ZT_API int32_t ztSmartCardCommand_EXT(uint64_t handle, uint8_t slot, const uint8_t* apdu, uint32_t apduLength,
                                      uint8_t* response);
ZT_API int32_t ztSmartCardCommand_HEX(uint64_t handle, uint8_t slot, const char* apduHex, char* responseHex);
ZT_API int32_t ztSmartCardCommand_HEXEXT(uint64_t handle, uint8_t slot, const char* apduHex, char* responseHex);

/* Powers the seat's card down. */
ZT_API int32_t ztSmartCardPowerDown(uint64_t handle, uint8_t slot);

/* ---- Contactless cards: Type A, Mifare Classic, Type B ---- */

/* Contactless Type A. ztOpenCard finds, selects and reads the UID of a card
 * (at most ZT_UID_SIZE bytes), answering its length (a count); _EXT also
 * writes ATQA and SAK. */
ZT_API int32_t ztOpenCard(uint64_t handle, uint8_t mode, uint8_t* uid);
ZT_API int32_t ztOpenCard_EXT(uint64_t handle, uint8_t mode, uint8_t* uid, uint16_t* atqa, uint8_t* sak);

/* The UID as a little-endian number (first UID byte lowest). */
ZT_API int32_t ztOpenCardDecimal(uint64_t handle, uint8_t mode, uint64_t* number);

/* Request (the ATQA into `cardType`), anticollision (the UID, at most
 * ZT_UID_SIZE bytes, answering its length), select (the SAK), RATS (the ATS,
 * at most ZT_ATS_SIZE bytes, answering its length), halt. */
ZT_API int32_t ztRequest(uint64_t handle, uint8_t mode, uint16_t* cardType);
ZT_API int32_t ztAnticoll(uint64_t handle, uint8_t* uid);
ZT_API int32_t ztSelect(uint64_t handle, const uint8_t* uid, uint32_t uidLength, uint8_t* sak);
ZT_API int32_t ztRats(uint64_t handle, uint8_t* ats);
ZT_API int32_t ztHalt(uint64_t handle);

/* mode 0 and 1 select key A and key B; keys are 6 bytes, blocks 16. */
ZT_API int32_t ztMifareAuth(uint64_t handle, uint8_t mode, uint32_t sector, const uint8_t* key);
ZT_API int32_t ztMifareAuthHex(uint64_t handle, uint8_t mode, uint32_t sector, const char* keyHex);

/* A block read writes ZT_MIFARE_BLOCK_SIZE bytes and answers 16 (a count);
 * a card answer of any other length is ZT_ERR_FRAME_FORMAT and writes
 * nothing. A write takes 16 bytes. Block numbers above 255 answer
 * ZT_ERR_BLOCK_NUMBER. */
ZT_API int32_t ztMifareRead(uint64_t handle, uint32_t block, uint8_t* data);
ZT_API int32_t ztMifareWrite(uint64_t handle, uint32_t block, const uint8_t* data);

/* Value blocks: init writes the value block, read checks and delivers it,
 * increment and decrement store the result back into the block. */
ZT_API int32_t ztMifareInitVal(uint64_t handle, uint32_t block, int32_t value);
ZT_API int32_t ztMifareReadVal(uint64_t handle, uint32_t block, int32_t* value);
ZT_API int32_t ztMifareIncrement(uint64_t handle, uint32_t block, int32_t value);
ZT_API int32_t ztMifareDecrement(uint64_t handle, uint32_t block, int32_t value);
ZT_API int32_t ztMifareRestore(uint64_t handle, uint32_t block);
ZT_API int32_t ztMifareTransfer(uint64_t handle, uint32_t block);

/* A key stored in the reader, then authentication with the stored key. */
ZT_API int32_t ztMifareLoadKey(uint64_t handle, uint8_t mode, uint32_t sector, const uint8_t* key);
ZT_API int32_t ztMifareAuthLoad(uint64_t handle, uint8_t mode, uint32_t sector);

/* The first absolute block of a sector (0-31: 4 blocks each, 32-39: 16). */
ZT_API int32_t ztMifareBlockAbs(uint32_t sector);

/* Type B: the reader's answer (at most ZT_TYPEB_ANSWER_SIZE bytes) for the
 * request and ATTRIB; answer its length (a count) on RP readers. */
ZT_API int32_t ztRequestTypeB(uint64_t handle, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t* answer);
ZT_API int32_t ztTypeBAttrib(uint64_t handle, const uint8_t* pupi, uint8_t* answer);
ZT_API int32_t ztHaltTypeB(uint64_t handle);

/* ---- Memory cards: SLE4442, SLE4428, 24Cxx ---- */
/* SLE4442: reads write at most `length` bytes to `data` and answer their
 * number (a count); ztPRead4442 writes the 32 protection bits as
 * ZT_PROTECTION_4442_SIZE bytes of 0 or 1 and answers 32; ztReadPassword4442
 * writes the ZT_PASSWORD_4442_SIZE bytes of the PSC and answers the reader's
 * result (3 on RP readers); passwords in are 3 bytes; the error counter
 * (attempts left) goes into `counter`. Addresses and lengths above 0xFFFF
 * answer ZT_ERR_ADDRESS_RANGE. */
ZT_API int32_t ztRead4442(uint64_t handle, uint32_t address, uint32_t length, uint8_t* data);
ZT_API int32_t ztWrite4442(uint64_t handle, uint32_t address, uint32_t length, const uint8_t* data);
ZT_API int32_t ztPRead4442(uint64_t handle, uint32_t address, uint32_t length, uint8_t* data);
ZT_API int32_t ztPWrite4442(uint64_t handle, uint32_t address, uint32_t length, const uint8_t* data);
ZT_API int32_t ztVerifyPassword4442(uint64_t handle, const uint8_t* password);
ZT_API int32_t ztReadPassword4442(uint64_t handle, uint8_t* password);
ZT_API int32_t ztChangePassword4442(uint64_t handle, const uint8_t* password);
ZT_API int32_t ztGetErrorCounter4442(uint64_t handle, int32_t* counter);

/* SLE4428: as SLE4442; ztPReadData4428 writes each data byte with its
 * protection byte (at most 2 x `length` bytes, a count); ztReadPassword4428
 * writes ZT_PASSWORD_4428_SIZE bytes; passwords in are 2 bytes. */
ZT_API int32_t ztRead4428(uint64_t handle, uint32_t address, uint32_t length, uint8_t* data);
ZT_API int32_t ztWrite4428(uint64_t handle, uint32_t address, uint32_t length, const uint8_t* data);
ZT_API int32_t ztPReadData4428(uint64_t handle, uint32_t address, uint32_t length, uint8_t* data);
ZT_API int32_t ztPWrite4428(uint64_t handle, uint32_t address, uint32_t length, const uint8_t* data);
ZT_API int32_t ztPWriteData4428(uint64_t handle, uint32_t address, uint32_t length, const uint8_t* data);
ZT_API int32_t ztVerifyPassword4428(uint64_t handle, const uint8_t* password);
ZT_API int32_t ztReadPassword4428(uint64_t handle, uint8_t* password);
ZT_API int32_t ztChangePassword4428(uint64_t handle, const uint8_t* password);
ZT_API int32_t ztGetErrorCounter4428(uint64_t handle, int32_t* counter);

/* 24Cxx serial EEPROMs; `chip` names the memory size (the legacy srd_24cNN names say which).
 * A read writes at most `length` bytes and answers their number (a count). */
ZT_API int32_t ztRead24CXX(uint64_t handle, uint8_t chip, uint32_t address, uint32_t length, uint8_t* data);
ZT_API int32_t ztWrite24CXX(uint64_t handle, uint8_t chip, uint32_t address, uint32_t length,
                            const uint8_t* data);

/* ---- PIN pad, LCD, voice, magnetic stripe ---- */

/* PIN pad: keys of 8, 16 or 24 bytes, as bytes or as hexadecimal text. */
ZT_API int32_t ztKeyPadDownLoadMasterKeyAsc(uint64_t handle, uint8_t index, uint8_t length, const uint8_t* key);
ZT_API int32_t ztKeyPadDownLoadMasterKey(uint64_t handle, uint8_t index, const char* keyHex);
ZT_API int32_t ztKeyPadDownLoadWorkkeyAsc(uint64_t handle, uint8_t masterIndex, uint8_t workIndex,
                                          uint8_t length, const uint8_t* key);
ZT_API int32_t ztKeyPadDownLoadWorkkey(uint64_t handle, uint8_t masterIndex, uint8_t workIndex,
                                       const char* keyHex);
ZT_API int32_t ztKeyPadActiveKey(uint64_t handle, uint8_t masterIndex, uint8_t workIndex);

/* PIN entry. The blocking forms wait up to `timeout` seconds and write the
 * PIN text with a zero byte (at most ZT_PIN_TEXT_SIZE bytes) on success;
 * ztPassGetInputExt answers the text's length (a count), ztPassGetInput the
 * reader's result. */
ZT_API int32_t ztPassGetInputExt(uint64_t handle, uint8_t timeout, uint8_t prompt, uint8_t mode, char* pinText);
ZT_API int32_t ztPassGetInput(uint64_t handle, uint8_t timeout, uint8_t second, uint8_t third, char* pinText);

/* A PIN entry that ztPassIn starts, ztPassGet polls and ztPassCancel ends.
 * ztPassGet always writes a text (at most ZT_PIN_TEXT_SIZE bytes): one '*' a
 * key with ZT_ERR_PIN_INCOMPLETE while the entry runs, the PIN and its length (a
 * count) when it is done, an empty text after any other failure. */
ZT_API int32_t ztPassIn(uint64_t handle, uint8_t timeout, uint8_t second, uint8_t third);
ZT_API int32_t ztPassGet(uint64_t handle, char* pinText);
ZT_API int32_t ztPassCancel(uint64_t handle);

/* LCD text in GBK at a row and column, a fixed prompt, clearing, the
 * backlight; voice prompt by number. */
ZT_API int32_t ztLcdDispInfo(uint64_t handle, uint8_t row, uint8_t column, const char* text);
ZT_API int32_t ztLcdDispFixedInfo(uint64_t handle, uint8_t a, uint8_t b, uint8_t c);
ZT_API int32_t ztLcdClear(uint64_t handle, uint8_t line);
ZT_API int32_t ztLcdCtlBackLight(uint64_t handle, uint8_t on);
ZT_API int32_t ztVoiceControl(uint64_t handle, uint8_t voice);

/* Magnetic stripe: a record of ZT_MAG_RECORD_SIZE bytes, the three track
 * lengths in bytes 0-2, the tracks at offsets 3, 83 and 124; the rest of each
 * area is left as it was. */
ZT_API int32_t ztReadMagCard(uint64_t handle, uint8_t timeout, uint8_t* record);

/* ---- Identity cards ---- */
/* A resident identity card read through the outside library cardapi3
 * (Windows: cardapi3.dll from the application's directory, the directory of
 * ztReader.dll or the system directory, never the current directory or the
 * PATH; Linux: libcardapi3.so through the dynamic loader's search). The
 * library keeps one set of data for the whole process; any thread may call.
 * Open, close and read answer the outside library's own result (0 is
 * success), or 30 when the library or its function is missing. The usual
 * order is open, read, queries, clear, close. */
ZT_API int32_t ztIDCardOpen(void);
ZT_API int32_t ztIDCardClose(void);
/* The photo goes to image.bmp in the temporary directory (Windows:
 * GetTempPathW; Linux: in a new directory of mode 0700 under $TMPDIR or /tmp,
 * removed with the photo when the data is cleared, the reader closed or the
 * library unloaded). A directory too long for a path of 259 characters
 * answers ZT_ERR_BUFFER_OVERFLOW (-22) and nothing is read. A failed read
 * keeps the data and the photo of an earlier successful one. */
ZT_API int32_t ztIDCardRead(void);
/* Texts in the ANSI code page (GBK on Linux), or null before a successful
 * read, after ztIDCardClose and after ztIDCardClearData. A text stays as it
 * is until the same query runs again or the data is cleared; sizes in the
 * ZT_IDCARD_*_SIZE table at the top. */
ZT_API const char* ztIDCardQueryName(void);
ZT_API const char* ztIDCardQuerySex(void);
ZT_API const char* ztIDCardQueryNation(void);
ZT_API const char* ztIDCardQueryAddress(void);
ZT_API const char* ztIDCardQueryNumber(void);
ZT_API const char* ztIDCardQueryDepartment(void);
/* The birth date: year, month and day, each followed by its Chinese
 * character (nian, yue, ri). The validity period: 2010.03.15-2030.03.15; a
 * period without end has the Chinese "long term" (changqi) in place of its
 * end date, and a start that is not a full date stands alone. */
ZT_API const char* ztIDCardQueryBirth(void);
ZT_API const char* ztIDCardQueryExpireDay(void);
/* Copies the photo to `targetPath` (ANSI code page on Windows, UTF-8 on
 * Linux), replacing a file there: non-zero when copied, 0 without data or
 * when the copy failed. The copy is the application's: it stays. */
ZT_API int32_t ztIDCardQueryPhotoFile(const char* targetPath);
/* Forgets the data; always 0. */
ZT_API int32_t ztIDCardClearData(void);
/* The outside library's text about its last failure; null, as the queries,
 * without data from a successful read, and without the library. */
ZT_API const char* ztIDCardGetErrorText(void);

/* ---- Error texts ---- */

/* Writes the text of `code` and a zero byte into `buffer` (ZT_ERROR_TEXT_SIZE):
 * table 0 selects the Chinese texts (GBK), any other value the English set. */
ZT_API void getErrDescription(int32_t code, int32_t table, char* buffer);

/* ---- Conversions and DES ----
 * Outputs follow from the caller's own lengths: a hexadecimal text takes two
 * characters a byte (and a zero byte where one is written), decoded bytes
 * half the digits, DES output as many bytes as its input. */

/* Bytes to text: 2 x `length` characters, then a zero byte; answers
 * 2 x `length` (a count). Text to bytes: digits of either case are paired,
 * anything else is skipped; writes `length` / 2 bytes (the whole text's with
 * `length` 0) and answers the number decoded (a count). */
ZT_API int32_t BinToHex(const uint8_t* data, char* hexText, uint32_t length);
ZT_API int32_t HexToBin(const char* hexText, uint8_t* data, uint32_t length);

/* mode 0/1: DES decrypt/encrypt, 8-byte key; 16/17: triple DES, 16- or 24-byte
 * key; ECB over data of a multiple of 8 bytes. The output is as long as the
 * data (ztEntrdes_HEX: two characters a byte and a zero byte, answering the
 * number of characters, a count); ztEntrdes answers 0. */
ZT_API int32_t ztEntrdes(uint8_t mode, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                         uint32_t length, uint8_t* output);
ZT_API int32_t ztEntrdes_HEX(uint8_t mode, const char* keyHex, const char* dataHex, char* outputHex);

/* Accepted for compatibility; they do nothing and answer 0. */
ZT_API int32_t ztCalMac(void);
ZT_API int32_t ztCalMac_HEX(void);

/* ==== Legacy API ====
 * The oldest generation of names, for applications written against it: the
 * handle comes from ic_init, results are the same codes cut to 16 bits, and
 * success is 0 unless a comment names a count. Offsets and lengths are
 * signed 16-bit values; a negative length answers ZT_ERR_DATA_LENGTH (-12) and
 * nothing is sent. Outputs take the sizes of the table at the top. */

/* Legacy opening: port 100 is the first USB reader, otherwise COMn at `baud`.
 * Answers the handle, or the negative result code widened to 64 bits. */
ZT_API int64_t ic_init(uint16_t port, uint32_t baud);
ZT_API int64_t auto_init(uint16_t port, uint32_t baud);
ZT_API int32_t ic_exit(uint64_t handle);

/* The reader's version and serial number as ztDevGetHardwareVer and
 * ztDevGetSerialNumber write them (at most ZT_VERSION_TEXT_SIZE and
 * ZT_SERIAL_TEXT_SIZE bytes). */
ZT_API int16_t srd_ver(uint64_t handle, int16_t unused, char* text);
ZT_API int16_t srd_snr(uint64_t handle, int16_t unused, char* text);

/* Writes the reader's serial number: the whole text on RP readers, the
 * first `length` characters, exactly 16, on DP readers. */
ZT_API int16_t swr_snr(uint64_t handle, int16_t length, const char* text);

/* "Z&T READER V2.2.0.15" and a zero byte (ZT_LIB_VERSION_SIZE); needs no reader. */
ZT_API int16_t lib_ver(char* text);

/* ztDevBeep with 1, 1 and the low byte of `time`; the voice prompt of the
 * low byte of `voice`; LCD rows and columns counted from 0; clearing the
 * whole LCD. */
ZT_API int16_t dv_beep(uint64_t handle, int16_t time);
ZT_API int16_t voice_display(uint64_t handle, int16_t voice);
ZT_API int16_t lcd_display_string(uint64_t handle, uint8_t row, uint8_t column, int16_t unused, const char* text);
ZT_API int16_t lcd_clear(uint64_t handle);

/* PIN entry into `text` (at most ZT_PIN_TEXT_SIZE bytes with the zero byte),
 * waiting up to `timeout` seconds. RP readers answer the number of
 * characters (a count) and use neither `useKey` nor `key`; on DP readers
 * `useKey` 1 hands over the 8 bytes at `key` to decipher the PIN with. */
ZT_API int16_t get_keyboard_input(uint64_t handle, int16_t length, uint8_t timeout, uint8_t useKey,
                                  const uint8_t* key, char* text);

/* The track record of ztReadMagCard (ZT_MAG_RECORD_SIZE bytes). */
ZT_API int16_t read_magnetic_card(uint64_t handle, uint8_t timeout, uint8_t* record);

/* The configuration area, as ztDevReadConfig and ztDevWriteConfig: a read
 * writes at most `length` bytes and answers their number (a count). */
ZT_API int16_t srd_eeprom(uint64_t handle, int16_t offset, int16_t length, uint8_t* data);
ZT_API int16_t swr_eeprom(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data);

/* The card status of the card seat; `status` is written even when the
 * request fails (0 then) on RP readers. */
ZT_API int16_t get_status(uint64_t handle, int16_t* status);
ZT_API int16_t get_status0(uint64_t handle, int16_t* status);

/* Switches card power on DP readers; other readers do it themselves and
 * answer 0. */
ZT_API int16_t turn_on(uint64_t handle);
ZT_API int16_t turn_off(uint64_t handle);

/* 31 when an SLE4428 card is in the reader, ZT_ERR_NO_CARD_DETECTED (-26) otherwise. */
ZT_API int16_t chk_card(uint64_t handle);

/* CPU card (seat 0) and SAMs. SAM numbers 1 to 4 are seats 2 to 5, number
 * 5 is seat 1, 0 and any other number seat 0; cpu_ names use number 0,
 * sam_ names without a number use 1. ATRs are at most ZT_ATR_SIZE bytes,
 * APDU responses ZT_RESPONSE_SIZE; the lengths go into the length outputs. */
ZT_API int16_t cpu_reset(uint64_t handle, uint8_t* atr);
ZT_API int16_t sam_reset(uint64_t handle, int16_t* atrLength, uint8_t* atr);
ZT_API int16_t sam_slt_reset(uint64_t handle, uint8_t sam, int16_t* atrLength, uint8_t* atr);
ZT_API int16_t sam_slt_protocol(uint64_t handle, uint8_t sam, int16_t apduLength, const uint8_t* apdu,
                                int16_t* responseLength, uint8_t* response);

/* Power on is a reset whose ATR is dropped. */
ZT_API int16_t sam_power_on(uint64_t handle);
ZT_API int16_t sam_power_down(uint64_t handle);
ZT_API int16_t sam_slt_power_on(uint64_t handle, uint8_t sam);
ZT_API int16_t sam_slt_power_down(uint64_t handle, uint8_t sam);

/* The block exchange. A block is NAD, PCB, LEN, LEN bytes (an APDU going
 * in, the response with its status word coming out) and LRC, the
 * exclusive-or of the bytes before it; `blockLength` counts all of them.
 * The answer block (at most ZT_LEGACY_BLOCK_SIZE bytes) keeps NAD and PCB;
 * a response of more than 255 bytes has no LEN and answers
 * ZT_ERR_BUFFER_OVERFLOW (-22). Only sam_protocol_ext writes its length. */
ZT_API int16_t cpu_protocol(uint64_t handle, int16_t blockLength, const uint8_t* block, uint8_t* response);
ZT_API int16_t cpu_comres(uint64_t handle, int16_t blockLength, const uint8_t* block, uint8_t* response);
ZT_API int16_t sam_protocol(uint64_t handle, int16_t blockLength, const uint8_t* block, uint8_t* response);
ZT_API int16_t sam_comres(uint64_t handle, int16_t blockLength, const uint8_t* block, uint8_t* response);
ZT_API int16_t sam_protocol_ext(uint64_t handle, uint8_t sam, int16_t blockLength, const uint8_t* block,
                                int16_t* responseLength, uint8_t* response);

/* SLE4428: the handle API's ztRead4428, ztWrite4428, ztPReadData4428,
 * ztPWriteData4428, ztPWrite4428, ztVerifyPassword4428,
 * ztChangePassword4428, ztReadPassword4428 and ztGetErrorCounter4428 in
 * that order. Reads write at most `length` bytes and answer their number (a
 * count; rdwpb_4428 at most 2 x `length`, so it answers ZT_ERR_DATA_LENGTH for a
 * `length` above 16383 and sends nothing); passwords are 2 bytes; rsc_4428
 * answers the reader's result (2 on RP readers). */
ZT_API int16_t srd_4428(uint64_t handle, int16_t offset, int16_t length, uint8_t* data);
ZT_API int16_t swr_4428(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data);
ZT_API int16_t rdwpb_4428(uint64_t handle, int16_t offset, int16_t length, uint8_t* data);
ZT_API int16_t wrwpb_4428(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data);
ZT_API int16_t pwr_4428(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data);
ZT_API int16_t csc_4428(uint64_t handle, int16_t unused, const uint8_t* password);
ZT_API int16_t wsc_4428(uint64_t handle, int16_t unused, const uint8_t* password);
ZT_API int16_t rsc_4428(uint64_t handle, int16_t unused, uint8_t* password);
ZT_API int16_t rsct_4428(uint64_t handle, int16_t* counter);

/* 0 when the card's first four bytes are the SLE4428 identification,
 * ZT_ERR_SELECT (-40) when they differ. */
ZT_API int16_t chk_4428(uint64_t handle);

/* 24Cxx serial EEPROMs, one pair of names a chip size: reads write at most
 * `length` bytes and answer their number (a count). */
ZT_API int16_t srd_24c01a(uint64_t handle, int16_t offset, int16_t length, uint8_t* data);
ZT_API int16_t srd_24c02(uint64_t handle, int16_t offset, int16_t length, uint8_t* data);
ZT_API int16_t srd_24c04(uint64_t handle, int16_t offset, int16_t length, uint8_t* data);
ZT_API int16_t srd_24c08(uint64_t handle, int16_t offset, int16_t length, uint8_t* data);
ZT_API int16_t srd_24c16(uint64_t handle, int16_t offset, int16_t length, uint8_t* data);
ZT_API int16_t srd_24c32(uint64_t handle, int16_t offset, int16_t length, uint8_t* data);
ZT_API int16_t srd_24c64(uint64_t handle, int16_t offset, int16_t length, uint8_t* data);
ZT_API int16_t swr_24c01a(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data);
ZT_API int16_t swr_24c02(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data);
ZT_API int16_t swr_24c04(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data);
ZT_API int16_t swr_24c08(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data);
ZT_API int16_t swr_24c16(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data);
ZT_API int16_t swr_24c32(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data);
ZT_API int16_t swr_24c64(uint64_t handle, int16_t offset, int16_t length, const uint8_t* data);

/* Accepted so that old applications load and run; each answers
 * ZT_ERR_COMMAND_UNSUPPORTED (-23) whatever it is given and touches nothing. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 202311L)
#define ZT_ANY_ARGUMENTS ...
#else
#define ZT_ANY_ARGUMENTS /* an old-style declaration: any arguments */
/* Such declarations are deliberate here; -Wstrict-prototypes would name
 * every one of them. */
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstrict-prototypes"
#define ZT_ANY_ARGUMENTS_PRAGMAS
#endif
#endif
ZT_API int16_t GetGeneralStatus(ZT_ANY_ARGUMENTS);
ZT_API int16_t cesc_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t cesc_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t cesc_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t cesc_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_24c01a(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_24c02(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_24c04(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_24c08(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_24c16(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_24c32(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_24c64(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_4406(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_4418(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_4432(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_4442(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_45d041(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_93c46(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_93c46a(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_93c57(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_93c66(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_baud(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_ssf1101(ZT_ANY_ARGUMENTS);
ZT_API int16_t chk_up57(ZT_ANY_ARGUMENTS);
ZT_API int16_t close_card(ZT_ANY_ARGUMENTS);
ZT_API int16_t clrpr_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t clrpr_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t clrpr_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t clrpr_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t clrrd_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t clrrd_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t clrrd_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t clrrd_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t cmp_dvsc(ZT_ANY_ARGUMENTS);
ZT_API int16_t csc_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t csc_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t csc_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t csc_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t csc_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t csc_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t csc_4406(ZT_ANY_ARGUMENTS);
ZT_API int16_t csc_4442(ZT_ANY_ARGUMENTS);
ZT_API int16_t eral_93c46(ZT_ANY_ARGUMENTS);
ZT_API int16_t eral_93c46a(ZT_ANY_ARGUMENTS);
ZT_API int16_t eral_93c57(ZT_ANY_ARGUMENTS);
ZT_API int16_t eral_93c66(ZT_ANY_ARGUMENTS);
ZT_API int16_t eral_ssf1101(ZT_ANY_ARGUMENTS);
ZT_API int16_t eswc_4406(ZT_ANY_ARGUMENTS);
ZT_API int16_t exp_dis(ZT_ANY_ARGUMENTS);
ZT_API int16_t fakefus_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t fakefus_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t fakefus_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t fakefus_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t get_keyboard_numeric(ZT_ANY_ARGUMENTS);
ZT_API int16_t init_auth_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t init_auth_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t prd_4432(ZT_ANY_ARGUMENTS);
ZT_API int16_t prd_4442(ZT_ANY_ARGUMENTS);
ZT_API int16_t psnl_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t psnl_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t psnl_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t psnl_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t psnl_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t psnl_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t psnl_4406(ZT_ANY_ARGUMENTS);
ZT_API int16_t pwr_4418(ZT_ANY_ARGUMENTS);
ZT_API int16_t pwr_4432(ZT_ANY_ARGUMENTS);
ZT_API int16_t pwr_4442(ZT_ANY_ARGUMENTS);
ZT_API int16_t rac_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t rac_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t rautht_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t rdcr_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t rdstrg_45d041(ZT_ANY_ARGUMENTS);
ZT_API int16_t rdwpb_4418(ZT_ANY_ARGUMENTS);
ZT_API int16_t resc_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t resc_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t resc_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t resc_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t resct_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t resct_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t resct_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t resct_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t reset_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t reset_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_CardProperty(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_authentication_key(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_card(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_configuration(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_decrement(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_enable_AutoATS(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_increment(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_initval(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_pps(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_pro_trn(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_read(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_readval(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_reset(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_restore(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_transfer(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_write(ZT_ANY_ARGUMENTS);
ZT_API int16_t rf_write_4_bytes(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsc_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsc_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsc_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsc_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsc_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsc_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsc_4406(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsc_4442(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsct_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsct_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsct_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsct_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsct_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsct_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsct_4406(ZT_ANY_ARGUMENTS);
ZT_API int16_t rsct_4442(ZT_ANY_ARGUMENTS);
ZT_API int16_t sam_select(ZT_ANY_ARGUMENTS);
ZT_API int16_t ser_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t ser_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t ser_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t ser_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t set_baud(ZT_ANY_ARGUMENTS);
ZT_API int16_t set_card_baud(ZT_ANY_ARGUMENTS);
ZT_API int16_t set_code(ZT_ANY_ARGUMENTS);
ZT_API int16_t setsc_md(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_4406(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_4418(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_4432(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_4442(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_45d041(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_93c46(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_93c46a(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_93c57(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_93c66(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_dvsc(ZT_ANY_ARGUMENTS);
ZT_API int16_t srd_ssf1101(ZT_ANY_ARGUMENTS);
ZT_API int16_t srdconfig_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t srdconfig_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t srfus_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t srfus_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t swfus_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_4406(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_4418(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_4432(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_4442(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_45d041(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_93c46(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_93c46a(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_93c57(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_93c66(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_dvsc(ZT_ANY_ARGUMENTS);
ZT_API int16_t swr_ssf1101(ZT_ANY_ARGUMENTS);
ZT_API int16_t swrconfig_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t swrconfig_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t usb_set_timeouts(ZT_ANY_ARGUMENTS);
ZT_API int16_t val_dec(ZT_ANY_ARGUMENTS);
ZT_API int16_t val_inc(ZT_ANY_ARGUMENTS);
ZT_API int16_t val_read(ZT_ANY_ARGUMENTS);
ZT_API int16_t val_set(ZT_ANY_ARGUMENTS);
ZT_API int16_t wac_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t wac_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t wdcr_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t wesc_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t wesc_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t wesc_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t wesc_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t wral_93c57(ZT_ANY_ARGUMENTS);
ZT_API int16_t wral_93c66(ZT_ANY_ARGUMENTS);
ZT_API int16_t wrwpb_4418(ZT_ANY_ARGUMENTS);
ZT_API int16_t wsc_102(ZT_ANY_ARGUMENTS);
ZT_API int16_t wsc_153(ZT_ANY_ARGUMENTS);
ZT_API int16_t wsc_1604(ZT_ANY_ARGUMENTS);
ZT_API int16_t wsc_1604b(ZT_ANY_ARGUMENTS);
ZT_API int16_t wsc_1608(ZT_ANY_ARGUMENTS);
ZT_API int16_t wsc_4404(ZT_ANY_ARGUMENTS);
ZT_API int16_t wsc_4406(ZT_ANY_ARGUMENTS);
ZT_API int16_t wsc_4442(ZT_ANY_ARGUMENTS);
#ifdef ZT_ANY_ARGUMENTS_PRAGMAS
#pragma GCC diagnostic pop
#undef ZT_ANY_ARGUMENTS_PRAGMAS
#endif

/* hex_asc and asc_hex: BinToHex and HexToBin with results in 16 bits;
 * asc_hex always reads exactly `length` characters (0 answers
 * ZT_ERR_DATA_LENGTH). asc_asc copies `length` bytes. */
ZT_API int16_t hex_asc(const uint8_t* data, char* hexText, int32_t length);
ZT_API int16_t asc_hex(const char* hexText, uint8_t* data, int32_t length);
ZT_API int16_t asc_asc(const uint8_t* source, uint8_t* target, int32_t length);

/* Numbers to and from byte arrays, least significant byte first (4 bytes for
 * float and long, 2 for short); they answer 0. */
ZT_API int16_t float_uchar(float value, uint8_t* bytes);
ZT_API int16_t uchar_float(const uint8_t* bytes, float* value);
ZT_API int16_t long_uchar(int32_t value, uint8_t* bytes);
ZT_API int16_t uchar_long(const uint8_t* bytes, int32_t* value);
ZT_API int16_t short_uchar(int16_t value, uint8_t* bytes);
ZT_API int16_t uchar_short(const uint8_t* bytes, int16_t* value);

/* Block check characters: cr_bcc the exclusive-or of the bytes; ck_bcc 0 when
 * the bytes with their check byte give 0, otherwise 0xC9; comm_bcc 0xE9. */
ZT_API uint8_t cr_bcc(int16_t length, const uint8_t* data);
ZT_API uint8_t ck_bcc(int16_t length, const uint8_t* data);
ZT_API uint8_t comm_bcc(int16_t length, const uint8_t* data);

/* ztEntrdes in mode 1 (DES_Encrypt, ic_encrypt) and 0 (DES_Decrypt,
 * ic_decrypt); ic_encrypt and ic_decrypt take an 8-byte key. They answer 0. */
ZT_API int16_t DES_Encrypt(const uint8_t* key, int16_t keyLength, const uint8_t* data, uint32_t length,
                           uint8_t* output);
ZT_API int16_t DES_Decrypt(const uint8_t* key, int16_t keyLength, const uint8_t* data, uint32_t length,
                           uint8_t* output);
ZT_API int16_t ic_encrypt(const uint8_t* key, const uint8_t* data, uint16_t length, uint8_t* output);
ZT_API int16_t ic_decrypt(const uint8_t* key, const uint8_t* data, uint16_t length, uint8_t* output);

/* Accepted for compatibility; they do nothing (auto_pull answers 0). */
ZT_API int32_t auto_pull(void);
ZT_API void Authenticate(void);
ZT_API void SetInit(void);

/* ==== Compact API ====
 * Names of a later generation of applications over the same functions. */

/* ---- Compact API: the device ---- */
/* zt_dev_openReader opens "COMn"/"comn" at `baud` or "USB..."/"usb..."
 * without checking the remark; zt_dev_led takes the four LEDs as a mask;
 * zt_dev_readVer and zt_dev_readSn answer 0 instead of the length (outputs
 * as ztDevGetHardwareVer and ztDevGetSerialNumber). */
ZT_API int32_t zt_dev_openReader(const char* port, uint64_t* handle, int32_t baud);
ZT_API int32_t zt_dev_closeReader(uint64_t handle);
ZT_API int32_t zt_dev_led(uint64_t handle, uint8_t mask);
ZT_API int32_t zt_dev_beep(uint64_t handle, uint8_t times, uint8_t onTime, uint8_t offTime);
ZT_API int32_t zt_dev_selectAntenna(uint64_t handle, uint8_t antenna);
ZT_API int32_t zt_dev_readVer(uint64_t handle, char* text);
ZT_API int32_t zt_dev_readSn(uint64_t handle, char* text);

/* Accepted for compatibility; they do nothing and answer 0. */
ZT_API int32_t zt_dev_reset(void);
ZT_API int32_t zt_dev_writeSn(void);

/* ---- Compact API: cards ----
 * Zero on success, counts through the outputs unless a comment names a
 * count. UID texts are upper-case hexadecimal, two characters a byte, at
 * most ZT_UID_HEX_TEXT_SIZE, and no zero byte (clear the buffer first); a
 * UID of more than 20 bytes answers ZT_ERR_DATA_LENGTH (-12). zt_mifare_requestCard,
 * zt_mifare_halt and the value functions are second names of the handle
 * API's ztRequest, ztHalt and value functions. */

/* The ATR (at most ZT_ATR_SIZE bytes) out of the reader's reset record; a
 * record longer than 200 bytes, or whose lengths point past its end,
 * answers ZT_ERR_DATA_LENGTH (-12). */
ZT_API int32_t zt_cpu_reset(uint64_t handle, uint8_t slot, uint8_t* atr, uint8_t* atrLength);

/* ztSmartCardCommand with the response's length in `responseLength`. */
ZT_API int32_t zt_cpu_apdu(uint64_t handle, uint8_t slot, const uint8_t* apdu, uint32_t apduLength,
                           uint8_t* response, int32_t* responseLength);
ZT_API int32_t zt_cpu_powerDown(uint64_t handle, uint8_t slot);

/* The UID text of the card found (`uidHex` may be null); closing switches
 * the RF field. */
ZT_API int32_t zt_mifare_openCard(uint64_t handle, uint8_t mode, char* uidHex);
ZT_API int32_t zt_mifare_anticoll(uint64_t handle, char* uidHex);
ZT_API int32_t zt_mifare_closeCard(uint64_t handle);

/* `uidHex`: an even number of hexadecimal digits (ZT_ERR_PARAMETER, -8,
 * otherwise), at most 40 (ZT_ERR_DATA_LENGTH, -12); both are checked before the
 * handle. The SAK goes into `sak`. */
ZT_API int32_t zt_mifare_select(uint64_t handle, const char* uidHex, uint32_t* sak);

/* Sectors 0 to 39 (ZT_ERR_SECTOR_NUMBER, -19, before the handle otherwise); the
 * key as 12 hexadecimal digits. */
ZT_API int32_t zt_mifare_authentication(uint64_t handle, uint8_t mode, uint32_t sector, const char* keyHex);

/* A block of ZT_MIFARE_BLOCK_SIZE bytes. */
ZT_API int32_t zt_mifare_read(uint64_t handle, uint32_t block, uint8_t* data);
ZT_API int32_t zt_mifare_write(uint64_t handle, uint32_t block, const uint8_t* data);

/* The ATS (at most ZT_ATS_SIZE bytes); answers its length (a count). */
ZT_API int32_t zt_custom_rfRats(uint64_t handle, uint8_t unused, uint8_t* ats);

/* The low byte of the card status of seat 1. */
ZT_API int32_t zt_dev_getCardStatus(uint64_t handle, uint8_t unused, uint8_t* status);

/* Second names of ztRequest, ztHalt and the Mifare value functions. */
ZT_API int32_t zt_mifare_requestCard(uint64_t handle, uint8_t mode, uint16_t* cardType);
ZT_API int32_t zt_mifare_halt(uint64_t handle);
ZT_API int32_t zt_mifare_initVal(uint64_t handle, uint32_t block, int32_t value);
ZT_API int32_t zt_mifare_readVal(uint64_t handle, uint32_t block, int32_t* value);
ZT_API int32_t zt_mifare_increment(uint64_t handle, uint32_t block, int32_t value);
ZT_API int32_t zt_mifare_decrement(uint64_t handle, uint32_t block, int32_t value);
ZT_API int32_t zt_mifare_restore(uint64_t handle, uint32_t block);
ZT_API int32_t zt_mifare_transfer(uint64_t handle, uint32_t block);

/* zt_ext_hexToAsc writes the 2 x `length` characters of BinToHex without a
 * zero byte; zt_ext_ascToHex writes only the bytes HexToBin decodes (the
 * whole text's with `length` 0); both answer 0. */
ZT_API int32_t zt_ext_hexToAsc(const uint8_t* data, uint32_t length, char* hexText);
ZT_API int32_t zt_ext_ascToHex(const char* hexText, uint32_t length, uint8_t* data);

#ifdef __cplusplus
}
#endif

#endif /* ZTREADER_H */
