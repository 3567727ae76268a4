// Block bitmaps: which blocks of a byte range of a volume are allocated, or differ from another
// volume of its family.
#ifndef QORTCL_STORAGE_H
#define QORTCL_STORAGE_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// One bitmap row: the number of blocks covered and the bitmap as Base64 text (first block in
// the most significant bit of the first byte). Neither is decoded or checked here.
struct QorBitmap {
    std::string totalblocks;
    std::string encodedbitmap;
};

// `apiname` "getunsharedmap" (blocks of `destwwn` that differ from `basewwn`) or "getallocmap"
// (allocated blocks of `basewwn`). Offsets, length and block size are decimal byte counts, each
// left out when empty. `bitmapResult` is emptied first, whatever the outcome.
QortclStatus qortcl_getbitmap(const Credential &credential, const std::string &apiname,
                              const std::string &basewwn, const std::string &startOffset,
                              const std::string &lengthBytes, const std::string &blockSize,
                              const std::string &destwwn, std::vector<QorBitmap> &bitmapResult,
                              std::string &error);
QortclStatus qortcl_getunsharedmap(const Credential &credential, const std::string &baseVvWwn,
                                   const std::string &startOffset, const std::string &lengthBytes,
                                   const std::string &blockSize, const std::string &destVvWwn,
                                   std::vector<QorBitmap> &unshareds, std::string &error);

#endif
