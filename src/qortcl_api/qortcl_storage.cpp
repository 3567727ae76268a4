// Block bitmap reports. Both reports are read through the one "getunsharedmap" layout.
#include "qortcl_storage.h"

#include "qortcl_blocks.h"

namespace {

const char kBitmapIface[] = "getunsharedmap";

// Pairs each reply field name with the member that receives its text; the member pointers let the
// generic getter fill a QorBitmap.
const QorField<QorBitmap> kBitmapFields[] = {
    {"totalblocks", &QorBitmap::totalblocks},
    {"encodedbitmap", &QorBitmap::encodedbitmap},
};

// The range options of a report: the first without a leading blank, the others with one.
std::string rangeOptions(const char *start, const char *len, const char *size,
                         const std::string &startOffset, const std::string &lengthBytes,
                         const std::string &blockSize) {
    std::string options;
    // An option whose value is empty is left out whole, name and value together. With "-start",
    // "-len", "-size" and the values "0", "" and "16384" the result is "-start 0 -size 16384";
    // with three empty values it is an empty text.
    if (!startOffset.empty()) options += std::string(start) + " " + startOffset;
    if (!lengthBytes.empty()) options += std::string(" ") + len + " " + lengthBytes;
    if (!blockSize.empty()) options += std::string(" ") + size + " " + blockSize;
    return options;
}

std::string unsharedOptions(const std::string &startOffset, const std::string &lengthBytes,
                            const std::string &blockSize) {
    return rangeOptions("-start", "-len", "-size", startOffset, lengthBytes, blockSize);
}

// Last step of both public calls. An empty `cmd` stands for an unknown report name, which only
// `qortcl_getbitmap` can pass on.
QortclStatus runBitmap(const Credential &credential, const std::string &cmd,
                       std::vector<QorBitmap> &out, std::string &error) {
    if (cmd.empty()) {
        // No such report: the array is never asked, as for an exchange that failed.
        qortcl_getInterface(credential, kBitmapIface, error);
        // This status is fixed: the result of the call above is dropped.
        return QORTCL_CONN_ERROR;
    }
    return qortcl_getter(credential, cmd, kBitmapIface, {kBitmapIface}, out, error, kBitmapFields);
}

}  // namespace

QortclStatus qortcl_getbitmap(const Credential &credential, const std::string &apiname,
                              const std::string &basewwn, const std::string &startOffset,
                              const std::string &lengthBytes, const std::string &blockSize,
                              const std::string &destwwn, std::vector<QorBitmap> &bitmapResult,
                              std::string &error) {
    // Emptied before the name is checked, so an unknown `apiname` leaves no rows of an earlier
    // call behind.
    bitmapResult.clear();
    std::string cmd;
    if (apiname == "getunsharedmap") {
        cmd = "{ getunsharedmap -p " + basewwn + " " +
              unsharedOptions(startOffset, lengthBytes, blockSize) + " " + destwwn + "}\n";
    } else if (apiname == "getallocmap") {
        // The same range under shorter option names; `destwwn` takes no part here. A start of "0"
        // and a length of "65536" for volume W give "{ getallocmap -d W -o 0 -l 65536 }".
        cmd = "{ getallocmap -d " + basewwn + " " +
              rangeOptions("-o", "-l", "-s", startOffset, lengthBytes, blockSize) + " }\n";
    }
    return runBitmap(credential, cmd, bitmapResult, error);
}

QortclStatus qortcl_getunsharedmap(const Credential &credential, const std::string &baseVvWwn,
                                   const std::string &startOffset, const std::string &lengthBytes,
                                   const std::string &blockSize, const std::string &destVvWwn,
                                   std::vector<QorBitmap> &unshareds, std::string &error) {
    unshareds.clear();
    return runBitmap(credential,
                     "{getunsharedmap -p " + baseVvWwn + " " +
                         unsharedOptions(startOffset, lengthBytes, blockSize) + " " + destVvWwn +
                         "}\n",
                     unshareds, error);
}
