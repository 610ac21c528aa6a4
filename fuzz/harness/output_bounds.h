// The largest output of each export, from the public header. Until the
// header carries the table, the same values are given here.
#pragma once

#include "ztReader.h"

#ifndef ZT_VERSION_TEXT_SIZE
#define ZT_VERSION_TEXT_SIZE 56
#define ZT_SERIAL_TEXT_SIZE 50
#define ZT_REMARK_TEXT_SIZE 100
#define ZT_ATR_SIZE 255
#define ZT_ATR_HEX_SIZE 511
#define ZT_RESET_RECORD_SIZE 513
#define ZT_RESET_RECORD_HEX_SIZE 1027
#define ZT_RESPONSE_SIZE 258
#define ZT_RESPONSE_HEX_SIZE 517
#define ZT_UID_SIZE 10
#define ZT_ATS_SIZE 255
#define ZT_TYPEB_ANSWER_SIZE 256
#define ZT_MIFARE_BLOCK_SIZE 16
#define ZT_PROTECTION_4442_SIZE 32
#define ZT_PASSWORD_4442_SIZE 3
#define ZT_PASSWORD_4428_SIZE 2
#define ZT_PIN_TEXT_SIZE 511
#define ZT_MAG_RECORD_SIZE 240
#define ZT_USB_LIST_SIZE 500
#define ZT_ERROR_TEXT_SIZE 38
#endif
