// Every legacy name that answers ErrCommandUnsupported: called with garbage
// arguments, with a handle that was never opened and with the handle of an
// open reader, each answers -23 and nothing reaches the reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/scripted_protocol.h"
#include "ztReader.h"

namespace zt::test {
namespace {

using Unsupported = int16_t (*)(...);

// Pairs the function with its spelled name, since a pointer alone could not tell which entry
// failed.
struct UnsupportedName {
    const char* name;
    // The pointer type has only an ellipsis, so one type serves the whole table and a call may
    // pass any arguments or none. A function declared with named parameters does not convert to
    // it, so giving a listed name a real signature stops this table from compiling.
    Unsupported call;
};

// Builds the text and the pointer from one token, so the name in a failure message cannot differ
// from the function called.
#define UNSUPPORTED(name) UnsupportedName{#name, name}

// The table is kept by hand, and a name is covered only while it is listed. A name's prefix or
// chip does not decide its place here: chk_24c02 is listed, while srd_24c02 and swr_24c02 do reach
// a reader. An entry has to leave the table when its function starts to do real work.
const UnsupportedName kUnsupportedNames[] = {
    UNSUPPORTED(GetGeneralStatus),
    UNSUPPORTED(cesc_102),
    UNSUPPORTED(cesc_1604),
    UNSUPPORTED(cesc_1604b),
    UNSUPPORTED(cesc_4404),
    UNSUPPORTED(chk_102),
    UNSUPPORTED(chk_153),
    UNSUPPORTED(chk_1604),
    UNSUPPORTED(chk_1604b),
    UNSUPPORTED(chk_1608),
    UNSUPPORTED(chk_24c01a),
    UNSUPPORTED(chk_24c02),
    UNSUPPORTED(chk_24c04),
    UNSUPPORTED(chk_24c08),
    UNSUPPORTED(chk_24c16),
    UNSUPPORTED(chk_24c32),
    UNSUPPORTED(chk_24c64),
    UNSUPPORTED(chk_4404),
    UNSUPPORTED(chk_4406),
    UNSUPPORTED(chk_4418),
    UNSUPPORTED(chk_4432),
    UNSUPPORTED(chk_4442),
    UNSUPPORTED(chk_45d041),
    UNSUPPORTED(chk_93c46),
    UNSUPPORTED(chk_93c46a),
    UNSUPPORTED(chk_93c57),
    UNSUPPORTED(chk_93c66),
    UNSUPPORTED(chk_baud),
    UNSUPPORTED(chk_ssf1101),
    UNSUPPORTED(chk_up57),
    UNSUPPORTED(close_card),
    UNSUPPORTED(clrpr_102),
    UNSUPPORTED(clrpr_1604),
    UNSUPPORTED(clrpr_1604b),
    UNSUPPORTED(clrpr_4404),
    UNSUPPORTED(clrrd_102),
    UNSUPPORTED(clrrd_1604),
    UNSUPPORTED(clrrd_1604b),
    UNSUPPORTED(clrrd_4404),
    UNSUPPORTED(cmp_dvsc),
    UNSUPPORTED(csc_102),
    UNSUPPORTED(csc_153),
    UNSUPPORTED(csc_1604),
    UNSUPPORTED(csc_1604b),
    UNSUPPORTED(csc_1608),
    UNSUPPORTED(csc_4404),
    UNSUPPORTED(csc_4406),
    UNSUPPORTED(csc_4442),
    UNSUPPORTED(eral_93c46),
    UNSUPPORTED(eral_93c46a),
    UNSUPPORTED(eral_93c57),
    UNSUPPORTED(eral_93c66),
    UNSUPPORTED(eral_ssf1101),
    UNSUPPORTED(eswc_4406),
    UNSUPPORTED(exp_dis),
    UNSUPPORTED(fakefus_102),
    UNSUPPORTED(fakefus_1604),
    UNSUPPORTED(fakefus_1604b),
    UNSUPPORTED(fakefus_4404),
    UNSUPPORTED(get_keyboard_numeric),
    UNSUPPORTED(init_auth_153),
    UNSUPPORTED(init_auth_1608),
    UNSUPPORTED(prd_4432),
    UNSUPPORTED(prd_4442),
    UNSUPPORTED(psnl_102),
    UNSUPPORTED(psnl_153),
    UNSUPPORTED(psnl_1604),
    UNSUPPORTED(psnl_1604b),
    UNSUPPORTED(psnl_1608),
    UNSUPPORTED(psnl_4404),
    UNSUPPORTED(psnl_4406),
    UNSUPPORTED(pwr_4418),
    UNSUPPORTED(pwr_4432),
    UNSUPPORTED(pwr_4442),
    UNSUPPORTED(rac_153),
    UNSUPPORTED(rac_1608),
    UNSUPPORTED(rautht_153),
    UNSUPPORTED(rdcr_153),
    UNSUPPORTED(rdstrg_45d041),
    UNSUPPORTED(rdwpb_4418),
    UNSUPPORTED(resc_102),
    UNSUPPORTED(resc_1604),
    UNSUPPORTED(resc_1604b),
    UNSUPPORTED(resc_4404),
    UNSUPPORTED(resct_102),
    UNSUPPORTED(resct_1604),
    UNSUPPORTED(resct_1604b),
    UNSUPPORTED(resct_4404),
    UNSUPPORTED(reset_153),
    UNSUPPORTED(reset_1608),
    UNSUPPORTED(rf_CardProperty),
    UNSUPPORTED(rf_authentication_key),
    UNSUPPORTED(rf_card),
    UNSUPPORTED(rf_configuration),
    UNSUPPORTED(rf_decrement),
    UNSUPPORTED(rf_enable_AutoATS),
    UNSUPPORTED(rf_increment),
    UNSUPPORTED(rf_initval),
    UNSUPPORTED(rf_pps),
    UNSUPPORTED(rf_pro_trn),
    UNSUPPORTED(rf_read),
    UNSUPPORTED(rf_readval),
    UNSUPPORTED(rf_reset),
    UNSUPPORTED(rf_restore),
    UNSUPPORTED(rf_transfer),
    UNSUPPORTED(rf_write),
    UNSUPPORTED(rf_write_4_bytes),
    UNSUPPORTED(rsc_102),
    UNSUPPORTED(rsc_153),
    UNSUPPORTED(rsc_1604),
    UNSUPPORTED(rsc_1604b),
    UNSUPPORTED(rsc_1608),
    UNSUPPORTED(rsc_4404),
    UNSUPPORTED(rsc_4406),
    UNSUPPORTED(rsc_4442),
    UNSUPPORTED(rsct_102),
    UNSUPPORTED(rsct_153),
    UNSUPPORTED(rsct_1604),
    UNSUPPORTED(rsct_1604b),
    UNSUPPORTED(rsct_1608),
    UNSUPPORTED(rsct_4404),
    UNSUPPORTED(rsct_4406),
    UNSUPPORTED(rsct_4442),
    UNSUPPORTED(sam_select),
    UNSUPPORTED(ser_102),
    UNSUPPORTED(ser_1604),
    UNSUPPORTED(ser_1604b),
    UNSUPPORTED(ser_4404),
    UNSUPPORTED(set_baud),
    UNSUPPORTED(set_card_baud),
    UNSUPPORTED(set_code),
    UNSUPPORTED(setsc_md),
    UNSUPPORTED(srd_102),
    UNSUPPORTED(srd_153),
    UNSUPPORTED(srd_1604),
    UNSUPPORTED(srd_1604b),
    UNSUPPORTED(srd_1608),
    UNSUPPORTED(srd_4404),
    UNSUPPORTED(srd_4406),
    UNSUPPORTED(srd_4418),
    UNSUPPORTED(srd_4432),
    UNSUPPORTED(srd_4442),
    UNSUPPORTED(srd_45d041),
    UNSUPPORTED(srd_93c46),
    UNSUPPORTED(srd_93c46a),
    UNSUPPORTED(srd_93c57),
    UNSUPPORTED(srd_93c66),
    UNSUPPORTED(srd_dvsc),
    UNSUPPORTED(srd_ssf1101),
    UNSUPPORTED(srdconfig_153),
    UNSUPPORTED(srdconfig_1608),
    UNSUPPORTED(srfus_153),
    UNSUPPORTED(srfus_1608),
    UNSUPPORTED(swfus_153),
    UNSUPPORTED(swr_102),
    UNSUPPORTED(swr_153),
    UNSUPPORTED(swr_1604),
    UNSUPPORTED(swr_1604b),
    UNSUPPORTED(swr_1608),
    UNSUPPORTED(swr_4404),
    UNSUPPORTED(swr_4406),
    UNSUPPORTED(swr_4418),
    UNSUPPORTED(swr_4432),
    UNSUPPORTED(swr_4442),
    UNSUPPORTED(swr_45d041),
    UNSUPPORTED(swr_93c46),
    UNSUPPORTED(swr_93c46a),
    UNSUPPORTED(swr_93c57),
    UNSUPPORTED(swr_93c66),
    UNSUPPORTED(swr_dvsc),
    UNSUPPORTED(swr_ssf1101),
    UNSUPPORTED(swrconfig_153),
    UNSUPPORTED(swrconfig_1608),
    UNSUPPORTED(usb_set_timeouts),
    UNSUPPORTED(val_dec),
    UNSUPPORTED(val_inc),
    UNSUPPORTED(val_read),
    UNSUPPORTED(val_set),
    UNSUPPORTED(wac_153),
    UNSUPPORTED(wac_1608),
    UNSUPPORTED(wdcr_153),
    UNSUPPORTED(wesc_102),
    UNSUPPORTED(wesc_1604),
    UNSUPPORTED(wesc_1604b),
    UNSUPPORTED(wesc_4404),
    UNSUPPORTED(wral_93c57),
    UNSUPPORTED(wral_93c66),
    UNSUPPORTED(wrwpb_4418),
    UNSUPPORTED(wsc_102),
    UNSUPPORTED(wsc_153),
    UNSUPPORTED(wsc_1604),
    UNSUPPORTED(wsc_1604b),
    UNSUPPORTED(wsc_1608),
    UNSUPPORTED(wsc_4404),
    UNSUPPORTED(wsc_4406),
    UNSUPPORTED(wsc_4442),
};

#undef UNSUPPORTED

TEST(LegacyUnsupported, EveryNameAnswersCommandUnsupportedAndSendsNothing) {
    // One bench and one open reader serve all the entries. The log is examined once after the
    // loop, so it covers each call made in between.
    DoubleBench bench;
    bench.install();
    // Lets the reader open without scripted answers. It also stays in force during the loop, so a
    // name that did send a command could still come back with the expected code. The return values
    // alone therefore prove little, and the empty log at the end is the check that counts.
    bench.script->whenEmpty = {ErrCommandUnsupported, {}, 0};
    uint64_t open = 0;
    ASSERT_EQ(ztDevOpen("USB31000", "", &open), ResultOk);
    // Opening may already have sent commands. They are dropped so that the log holds only what the
    // legacy names send.
    bench.script->sent.clear();

    // Four characters without a terminating zero, so a function that treated them as a string
    // would run past the array. The comparison after the loop gives the length explicitly for the
    // same reason.
    char garbage[4] = {'x', 'y', 'z', 'w'};
    for (const UnsupportedName& entry : kUnsupportedNames) {
        // Two handles that do not belong to the open reader and one that does. The answer has to
        // be the same for all three, which shows that the handle is not looked up first: an
        // unknown one must not turn into an invalid-handle error.
        for (uint64_t handle : {uint64_t{0x0BADC0DE}, ~uint64_t{0}, open}) {
            // Through the ellipsis the int16_t and uint8_t arguments are promoted to int, and the
            // null pointer travels as void*. The mix matches no particular signature, which is
            // harmless only as long as the functions leave their arguments unread.
            EXPECT_EQ(entry.call(handle, int16_t{-1}, garbage, nullptr, 0x1234, uint8_t{0xFF}),
                      int16_t{ErrCommandUnsupported})
                << entry.name;
        }
        // With no arguments there is nothing a function could validly fetch, so the answer must
        // not depend on even the handle being there.
        EXPECT_EQ(entry.call(), int16_t{ErrCommandUnsupported}) << entry.name;
    }
    // The array was passed in a writable form, so this shows that no entry used it as an output
    // buffer.
    EXPECT_EQ(std::string(garbage, 4), "xyzw");
    EXPECT_TRUE(bench.script->log().empty());
    // Closing still succeeds, so none of the names, close_card among them, has closed the reader
    // or dropped its handle.
    EXPECT_EQ(ztDevClose(open), ResultOk);
    DoubleBench::uninstall();
}

}  // namespace
}  // namespace zt::test
