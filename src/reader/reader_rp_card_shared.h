// Card operations written once in terms of other Reader operations, so that
// both reader generations run the same sequence over their own exchanges.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/bytes.h"
#include "reader/reader.h"

namespace zt::reader::cardseq {

// A card that keeps answering 61xx / 6Cxx is not followed for ever: after
// this many repetitions its last answer is delivered as it stands.
inline constexpr int kMaxCommandRepetitions = 16;

// The reader's extended reset answer (SmartCardResetExt), appended to `text`
// as hexadecimal; answers the number of characters appended.
int32_t ResetHexExt(Reader& reader, uint8_t seat, std::string& text);

// SmartCardCommand repeated as the card's status word asks: 61xx fetches the
// pending answer with GET RESPONSE, 6Cxx resends with the length it names.
int32_t CommandExt(Reader& reader, uint8_t seat, const Bytes& apdu, Bytes& answer);

// Decodes an APDU written as hexadecimal text (white space allowed between
// digits, nothing else); ErrParameter for an empty or odd text or a stray
// character. Answers the number of bytes decoded.
int32_t DecodeApduText(const std::string& text, Bytes& apdu);

using ApduExchange = std::function<int32_t(const Bytes& apdu, Bytes& answer)>;

// Decodes `apduHex`, runs `exchange` and appends the answer to `answerHex`;
// answers the number of characters appended.
int32_t CommandHex(const std::string& apduHex, std::string& answerHex, const ApduExchange& exchange);

}  // namespace zt::reader::cardseq
