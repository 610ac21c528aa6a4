// The abstract reader: every export reaches a device through one of these.
// The virtual operations keep the order of the device family's historic
// interface (slot numbers in the comments); their meaning belongs to the two
// implementations, ReaderRP and ReaderDP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/command.h"
#include "common/bytes.h"
#include "common/cache_line.h"
#include "common/result_codes.h"

namespace zt::reader {

// Declared only by name, so code that includes this header does not pull in reader_impl.h. Whoever
// calls a member through Impl() must include that header itself, as reader_dp.cpp does. The
// incomplete type is also why the constructor and destructor have no inline bodies here: both need
// the full ReaderImpl.
class ReaderImpl;

// Open and Close are the only operations a derived class is forced to supply. Nearly all the
// others default to ErrDeviceNotConnected without sending anything, so a forgotten override
// compiles and then looks like an unplugged device. ReaderDP therefore overrides what its devices
// lack with ErrCommandUnsupported, which lets a caller tell the two cases apart. Some defaults do
// work: PortStatus reads the transport, SmartCardResetHex wraps SmartCardReset, and Transceive
// hands the command to ReaderImpl. ReaderDP overrides only SmartCardReset of that pair and gets
// the hex form through the virtual call. An override must repeat the parameter types exactly.
class Reader {
public:
    // Creates the ReaderImpl from both strings before a derived constructor body runs, so that
    // body may already use Impl(). ReaderDP relies on this: it installs its protocol there, then
    // sets the family and the fixed device parameters on the transport. The transport can be null
    // at that point, so it is tested first. Virtual operations called from this constructor would
    // not reach the derived class, which does not exist yet. ReaderDP opens its transport later,
    // in Open.
    Reader(const std::string& port, const std::string& param);
    // Virtual, so deleting through a Reader pointer also destroys the derived members, for
    // ReaderDP the stored card record. Those go first and impl_ last. Close is not called from
    // here, and a virtual call at this point could no longer reach the derived override. The
    // reader lock is obtained through impl_, so every operation on other threads must have ended
    // before destruction begins.
    virtual ~Reader();

    // The state has exactly one owner, impl_. Declaring the copy constructor, even as deleted,
    // also stops the compiler from generating a move constructor, so a reader keeps its address
    // for life and is passed by reference or pointer. Derived classes inherit the restriction.
    Reader(const Reader&) = delete;
    // Assignment would replace impl_ while another thread might hold the lock reached through it.
    // No move assignment is generated either, so the state a reader is built with stays with it
    // until destruction.
    Reader& operator=(const Reader&) = delete;

    /*  1 */ virtual int32_t Open() = 0;
    /*  2 */ virtual int32_t Close() = 0;
    /*  3 */ virtual int32_t PortStatus();
    /*  4 */ virtual int32_t RFControl(uint8_t) { return ErrDeviceNotConnected; }
    /*  5 */ virtual int32_t VoiceControl(uint8_t) { return ErrDeviceNotConnected; }
    /*  6 */ virtual int32_t LcdDispInfo(uint8_t, uint8_t, const std::string&) { return ErrDeviceNotConnected; }
    /*  7 */ virtual int32_t LcdDispFixedInfo(uint8_t, uint8_t, uint8_t) { return ErrDeviceNotConnected; }
    /*  8 */ virtual int32_t LcdClear(uint8_t) { return ErrDeviceNotConnected; }
    /*  9 */ virtual int32_t LcdCtlBackLight(uint8_t) { return ErrDeviceNotConnected; }
    /* 10 */ virtual int32_t GetHardwareVer(std::string&) { return ErrDeviceNotConnected; }
    /* 11 */ virtual int32_t GetRemark(std::string&) { return ErrDeviceNotConnected; }
    /* 12 */ virtual int32_t GetSerialNumber(std::string&) { return ErrDeviceNotConnected; }
    /* 13 */ virtual int32_t SetBaud(uint32_t) { return ErrDeviceNotConnected; }
    /* 14 */ virtual int32_t KeyPadDownLoadMasterKeyAsc(uint8_t, const Bytes&) { return ErrDeviceNotConnected; }
    /* 15 */ virtual int32_t KeyPadDownLoadMasterKey(uint8_t, const std::string&) { return ErrDeviceNotConnected; }
    /* 16 */ virtual int32_t KeyPadDownLoadWorkkeyAsc(uint8_t, uint8_t, const Bytes&) { return ErrDeviceNotConnected; }
    /* 17 */ virtual int32_t KeyPadDownLoadWorkkey(uint8_t, uint8_t, const std::string&) { return ErrDeviceNotConnected; }
    /* 18 */ virtual int32_t KeyPadActiveKey(uint8_t, uint8_t) { return ErrDeviceNotConnected; }
    /* 19 */ virtual int32_t PassGetInputExt(uint8_t, uint8_t, uint8_t, std::string&) { return ErrDeviceNotConnected; }
    /* 20 */ virtual int32_t PassGetInput(uint8_t, uint8_t, uint8_t, std::string&) { return ErrDeviceNotConnected; }
    /* 21 */ virtual int32_t PassIn(uint8_t, uint8_t, uint8_t) { return ErrDeviceNotConnected; }
    /* 22 */ virtual int32_t PassGet(std::string&) { return ErrDeviceNotConnected; }
    /* 23 */ virtual int32_t PassCancel() { return ErrDeviceNotConnected; }
    /* 24 */ virtual int32_t GetCardStatus(uint8_t, int32_t&) { return ErrDeviceNotConnected; }
    /* 25 */ virtual int32_t Beep(uint8_t, uint8_t, uint8_t) { return ErrDeviceNotConnected; }
    /* 26 */ virtual int32_t Led(uint8_t, uint8_t, uint8_t, uint8_t) { return ErrDeviceNotConnected; }
    /* 27 */ virtual int32_t ReadConfig(uint32_t, uint32_t, Bytes&) { return ErrDeviceNotConnected; }
    /* 28 */ virtual int32_t WriteConfig(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
    /* 29 */ virtual int32_t SetTransferMode(uint8_t) { return ErrDeviceNotConnected; }
    /* 30 */ virtual int32_t ReadMagCard(uint8_t, Bytes&, Bytes&, Bytes&) { return ErrDeviceNotConnected; }
    /* 31 */ virtual int32_t SmartCardResetHex(uint8_t seat, std::string& atrHex);
    /* 32 */ virtual int32_t SmartCardReset(uint8_t, Bytes&) { return ErrDeviceNotConnected; }
    /* 33 */ virtual int32_t SmartCardResetHexExt(uint8_t, std::string&) { return ErrDeviceNotConnected; }
    /* 34 */ virtual int32_t SmartCardResetExt(uint8_t, Bytes&) { return ErrDeviceNotConnected; }
    /* 35 */ virtual int32_t SmartCardCommandHex(uint8_t, const std::string&, std::string&) { return ErrDeviceNotConnected; }
    /* 36 */ virtual int32_t SmartCardCommand(uint8_t, const Bytes&, Bytes&) { return ErrDeviceNotConnected; }
    /* 37 */ virtual int32_t SmartCardCommandHexExt(uint8_t, const std::string&, std::string&) { return ErrDeviceNotConnected; }
    /* 38 */ virtual int32_t SmartCardCommandExt(uint8_t, const Bytes&, Bytes&) { return ErrDeviceNotConnected; }
    /* 39 */ virtual int32_t SmartCardPowerDown(uint8_t) { return ErrDeviceNotConnected; }
    /* 40 */ virtual int32_t RequestTypeB(uint8_t, uint8_t, uint8_t, Bytes&) { return ErrDeviceNotConnected; }
    /* 41 */ virtual int32_t TypeBAttrib(const Bytes&, Bytes&) { return ErrDeviceNotConnected; }
    /* 42 */ virtual int32_t HaltTypeB() { return ErrDeviceNotConnected; }
    /* 43 */ virtual int32_t OpenCardExt(uint8_t, Bytes&, uint16_t&, uint8_t&) { return ErrDeviceNotConnected; }
    /* 44 */ virtual int32_t OpenCard(uint8_t, Bytes&) { return ErrDeviceNotConnected; }
    /* 45 */ virtual int32_t Halt() { return ErrDeviceNotConnected; }
    /* 46 */ virtual int32_t Request(uint8_t, uint16_t&) { return ErrDeviceNotConnected; }
    /* 47 */ virtual int32_t Anticoll(Bytes&) { return ErrDeviceNotConnected; }
    /* 48 */ virtual int32_t Select(const Bytes&, uint8_t&) { return ErrDeviceNotConnected; }
    /* 49 */ virtual int32_t Rats(Bytes&) { return ErrDeviceNotConnected; }
    /* 50 */ virtual int32_t MifareAuthHex(uint8_t, uint32_t, const std::string&) { return ErrDeviceNotConnected; }
    /* 51 */ virtual int32_t MifareAuth(uint8_t, uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
    /* 52 */ virtual int32_t MifareRead(uint32_t, Bytes&) { return ErrDeviceNotConnected; }
    /* 53 */ virtual int32_t MifareWrite(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
    /* 54 */ virtual int32_t MifareInitVal(uint32_t, int32_t) { return ErrDeviceNotConnected; }
    /* 55 */ virtual int32_t MifareReadVal(uint32_t, int32_t&) { return ErrDeviceNotConnected; }
    /* 56 */ virtual int32_t MifareIncrement(uint32_t, int32_t) { return ErrDeviceNotConnected; }
    /* 57 */ virtual int32_t MifareDecrement(uint32_t, int32_t) { return ErrDeviceNotConnected; }
    /* 58 */ virtual int32_t MifareRestore(uint32_t) { return ErrDeviceNotConnected; }
    /* 59 */ virtual int32_t MifareTransfer(uint32_t) { return ErrDeviceNotConnected; }
    /* 60 */ virtual int32_t MifareLoadKeyHex(uint8_t, uint32_t, const std::string&) { return ErrDeviceNotConnected; }
    /* 61 */ virtual int32_t MifareLoadKey(uint8_t, uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
    /* 62 */ virtual int32_t MifareAuthLoad(uint8_t, uint32_t) { return ErrDeviceNotConnected; }
    /* 63 */ virtual int32_t SelectMemoryCard(uint8_t) { return ErrDeviceNotConnected; }
    /* 64 */ virtual int32_t Read4442(uint32_t, uint32_t, Bytes&) { return ErrDeviceNotConnected; }
    /* 65 */ virtual int32_t Write4442(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
    /* 66 */ virtual int32_t PRead4442(uint32_t, uint32_t, Bytes&) { return ErrDeviceNotConnected; }
    /* 67 */ virtual int32_t PWrite4442(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
    /* 68 */ virtual int32_t VerifyPassword4442(const Bytes&) { return ErrDeviceNotConnected; }
    /* 69 */ virtual int32_t ReadPassword4442(Bytes&) { return ErrDeviceNotConnected; }
    /* 70 */ virtual int32_t ChangePassword4442(const Bytes&) { return ErrDeviceNotConnected; }
    /* 71 */ virtual int32_t GetErrorCounter4442(int32_t&) { return ErrDeviceNotConnected; }
    /* 72 */ virtual int32_t Read4428(uint32_t, uint32_t, Bytes&) { return ErrDeviceNotConnected; }
    /* 73 */ virtual int32_t Write4428(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
    /* 74 */ virtual int32_t PReadData4428(uint32_t, uint32_t, Bytes&) { return ErrDeviceNotConnected; }
    /* 75 */ virtual int32_t PWrite4428(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
    /* 76 */ virtual int32_t PWriteData4428(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
    /* 77 */ virtual int32_t VerifyPassword4428(const Bytes&) { return ErrDeviceNotConnected; }
    /* 78 */ virtual int32_t ReadPassword4428(Bytes&) { return ErrDeviceNotConnected; }
    /* 79 */ virtual int32_t ChangePassword4428(const Bytes&) { return ErrDeviceNotConnected; }
    /* 80 */ virtual int32_t GetErrorCounter4428(int32_t&) { return ErrDeviceNotConnected; }
    /* 81 */ virtual int32_t Read24CXX(uint32_t, uint32_t, Bytes&, uint8_t) { return ErrDeviceNotConnected; }
    /* 82 */ virtual int32_t Write24CXX(uint32_t, const Bytes&, uint8_t) { return ErrDeviceNotConnected; }
    /* 83 */ virtual int32_t DeviceCommand91() { return ErrDeviceNotConnected; }
    /* 84 */ virtual int32_t WriteSerialNumber(const std::string&) { return ErrDeviceNotConnected; }
    /* 85 */ virtual int32_t WriteRemark(const std::string&) { return ErrDeviceNotConnected; }
    /* 86 */ virtual int32_t RfCommand4E() { return ErrDeviceNotConnected; }
    /* 87 */ virtual int32_t GetRandom(Bytes&) { return ErrDeviceNotConnected; }
    /* 88 */ virtual int32_t ReadDeviceInfo(Bytes&) { return ErrDeviceNotConnected; }
    /* 89 */ virtual int32_t WriteDeviceInfo(std::string info);
    /* 90 */ virtual int32_t DeviceQuery86(Bytes&) { return ErrDeviceNotConnected; }
    /* 91 */ virtual int32_t Transceive(command::Command& command);

    // Not a device operation: lets the legacy exports take the routes that
    // only the older generation of readers needs.
    virtual bool IsReaderDP() const { return false; }

    // Takes no lock. Code that reads or changes the transport through this reference first locks
    // Impl().Lock() and holds it until the last use, as ReaderDP::Open does around SetTimeout and
    // Close. The mutex is recursive, so a method already holding it can call another that locks
    // again: ReaderDP::ContactlessReset keeps it across both the activation and the reading of the
    // ATS. The dereference needs no null test, because the constructor fills impl_ and nothing in
    // this class resets it. The reference is valid only as long as the reader.
    ReaderImpl& Impl() { return *impl_; }
    // A const unique_ptr still yields a non-const object, so the const in the return type is what
    // keeps a const Reader from handing out changeable state. Through this overload only the const
    // members of ReaderImpl can be called.
    const ReaderImpl& Impl() const { return *impl_; }

private:
    // Read by other readers' look-ups; on a line of its own, so that the
    // members the reader generations add, which their exchanges write,
    // start on the next one.
    alignas(kCacheLineSize) std::unique_ptr<ReaderImpl> impl_;
};

}  // namespace zt::reader
