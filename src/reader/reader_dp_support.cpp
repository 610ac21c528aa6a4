/*
 * Adapts a reader for the DP operations: text answers go through Send, front-end commands are
 * tunnelled through the reader's own Transceive, and FrontEndStatus folds a tunnel result and its
 * answer into one code.
 */
#include "reader/reader_dp_support.h"

#include <utility>

#include "command/command.h"
#include "command/dp_codes.h"
#include "protocol/dp_tunnel.h"

namespace zt::reader::dpdevice {
namespace {

protocol::CommandSender senderOf(Reader& reader) {
    // The reader is captured by reference, so the sender must not outlive it.
    return [&reader](command::Command& command) { return reader.Transceive(command); };
}

}  // namespace

int32_t FetchText(Reader& reader, uint32_t code, Bytes request, std::string& text) {
    Answer answer = Send(reader, code, std::move(request));
    // A positive result also replaces the text; a negative one leaves it alone.
    if (answer.result >= 0) text.assign(answer.data.begin(), answer.data.end());
    return answer.result;
}

// Seats 1 and 2 both give 1, so the contactless seat must be told apart beforehand.
uint8_t DeviceSeat(uint8_t seat) { return seat >= 2 ? static_cast<uint8_t>(seat - 1) : seat; }

Bytes SeatRequest(uint8_t deviceSeat, ByteView more) {
    return command::dp::unitRequest(static_cast<uint8_t>(command::dp::kSeatUnit | deviceSeat), more);
}

int32_t Chip(Reader& reader, ByteView commandBytes, Bytes& answer) {
    return protocol::ChipExchange(senderOf(reader), commandBytes, answer);
}

int32_t ChipData(Reader& reader, uint8_t cardCommand, ByteView data, Bytes& answer) {
    return protocol::ChipDataExchange(senderOf(reader), cardCommand, data, answer);
}

int32_t FrontEndStatus(int32_t result, const Bytes& answer) {
    if (result != ResultOk) return result;
    if (answer.empty()) return command::dp::kErrChipMalformed;
    // A status byte of 0x89 becomes -137.
    return -static_cast<int32_t>(answer[0]);
}

}  // namespace zt::reader::dpdevice
