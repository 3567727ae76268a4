// Helpers of the virtual volume operations that other operations share: VVol ids and the typed
// error value of one failed item.
#ifndef VASA_VVOL_UTIL_H
#define VASA_VVOL_UTIL_H

#include <string>

#include "vasa2.h"
#include "vasa_vasafault.h"

// "naa." followed by 16 or 32 hexadecimal digits (20 or 36 characters in all).
bool isValidNaaPrefixId(const std::string &vvolId);

// The volume WWN of a VVol id: everything after its first "naa.", wherever that stands. False when
// the id holds no "naa." (`vvwwn` then keeps what it held).
bool getVVWwn(const std::string &vvolId, std::string &vvwwn);

// A new typed value of kind `type` for the caller to own (released with free_Vasa_AnyType, then
// deleted): a copy of `msg` as payload for ANY_TYPE_INVALID_ARGUMENT and ANY_TYPE_NOT_FOUND, a
// Vasa_StorageFault ("E0003", `msg` as exception, no pairs) for ANY_TYPE_STORAGE_FAULT, no payload
// for kinds 0 to 7. A kind outside 0 to 10: `anyType` null, a STORAGE_FAULT with
// " : Invalid ANY_TYPE type", false. Never hands out a value with false.
bool createAnyType(Vasa_AnyTypeEnum type, const std::string &msg, Vasa_AnyType *&anyType,
                   Vasa_VASAFault &fault);

#endif
