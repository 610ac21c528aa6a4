// udev_rules: prints the udev rule that lets the logged-in user (uaccess) and
// the group plugdev open the hidraw nodes of every reader the library
// accepts, made from the library's own USB device table.
#include <cstdio>

#include "readerimpl/usb_tables.h"

int main() {
    std::printf("# ztReader: access to the hidraw nodes of the smart-card readers for the user\n"
                "# at the seat and the group plugdev. Made from the library's USB device table.\n");
    for (const auto& device : zt::reader::readerimpl::UsbDeviceTable())
        std::printf("SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", "
                    "TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"\n",
                    static_cast<unsigned>(device.vendorId), static_cast<unsigned>(device.productId));
    return 0;
}
