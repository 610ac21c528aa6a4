// info_plist: prints the Info.plist of the ifd-ztreader bundle, which tells
// pcscd's hot-plug the USB vendor and product IDs the driver serves. Made
// from the library's own USB device table, as the udev rule is.
#include <cstdio>

#include "readerimpl/usb_tables.h"
#include "version.h"

namespace {

using zt::reader::readerimpl::UsbDeviceId;
using zt::reader::readerimpl::UsbDeviceTable;

void printVendor(const UsbDeviceId& device) { std::printf("0x%04X", static_cast<unsigned>(device.vendorId)); }
void printProduct(const UsbDeviceId& device) { std::printf("0x%04X", static_cast<unsigned>(device.productId)); }
void printFriendlyName(const UsbDeviceId& device) {
    std::printf("ztReader %04X:%04X", static_cast<unsigned>(device.vendorId), static_cast<unsigned>(device.productId));
}

void printArray(const char* key, void (*print)(const UsbDeviceId&)) {
    std::printf("\t<key>%s</key>\n\t<array>\n", key);
    for (const UsbDeviceId& device : UsbDeviceTable()) {
        std::printf("\t\t<string>");
        print(device);
        std::printf("</string>\n");
    }
    std::printf("\t</array>\n");
}

}  // namespace

int main() {
    std::printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                "<plist version=\"1.0\">\n<dict>\n"
                "\t<key>CFBundleDevelopmentRegion</key>\n\t<string>English</string>\n"
                "\t<key>CFBundleExecutable</key>\n\t<string>libifd-ztreader.so</string>\n"
                "\t<key>CFBundleIdentifier</key>\n\t<string>org.ztreader.ifd-ztreader</string>\n"
                "\t<key>CFBundleInfoDictionaryVersion</key>\n\t<string>6.0</string>\n"
                "\t<key>CFBundleName</key>\n\t<string>ifd-ztreader</string>\n"
                "\t<key>CFBundlePackageType</key>\n\t<string>BNDL</string>\n"
                "\t<key>CFBundleShortVersionString</key>\n\t<string>%s</string>\n"
                "\t<key>CFBundleSignature</key>\n\t<string>?\?\?\?</string>\n"
                "\t<key>CFBundleVersion</key>\n\t<string>%s</string>\n"
                "\t<key>ifdCapabilities</key>\n\t<string>0x00000000</string>\n"
                "\t<key>ifdManufacturerString</key>\n\t<string>ztReader</string>\n"
                "\t<key>ifdProductString</key>\n\t<string>ztReader PC/SC driver</string>\n",
                ZT_PROJECT_VERSION, ZT_PROJECT_VERSION);
    // One entry for each reader of the table, at the same place in the
    // three arrays.
    printArray("ifdVendorID", printVendor);
    printArray("ifdProductID", printProduct);
    printArray("ifdFriendlyName", printFriendlyName);
    std::printf("</dict>\n</plist>\n");
    return 0;
}
