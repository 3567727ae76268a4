#include "vasa_vvol_util.h"

#include <cctype>
#include <new>

#include "log.h"

bool isValidNaaPrefixId(const std::string &vvolId) {
    if ((vvolId.size() != 20 && vvolId.size() != 36) || vvolId.compare(0, 4, "naa.") != 0) return false;
    for (size_t i = 4; i < vvolId.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(vvolId[i]))) return false;
    return true;
}

bool getVVWwn(const std::string &vvolId, std::string &vvwwn) {
    const size_t at = vvolId.find("naa.");
    if (at == std::string::npos) return false;
    vvwwn = vvolId.substr(at + 4);
    return true;
}

bool createAnyType(Vasa_AnyTypeEnum type, const std::string &msg, Vasa_AnyType *&anyType,
                   Vasa_VASAFault &fault) {
    anyType = nullptr;
    if (type < ANY_TYPE_NONE || type > ANY_TYPE_STORAGE_FAULT) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Invalid ANY_TYPE type");
        return vasa_fail(fault, STORAGE_FAULT, " : Invalid ANY_TYPE type");
    }
    Vasa_AnyType *value = new (std::nothrow) Vasa_AnyType();
    void *payload = nullptr;
    if (value) {
        try {
            if (type == ANY_TYPE_INVALID_ARGUMENT || type == ANY_TYPE_NOT_FOUND) {
                payload = new std::string(msg);
            } else if (type == ANY_TYPE_STORAGE_FAULT) {
                Vasa_StorageFault *storageFault = new Vasa_StorageFault();
                storageFault->faultMsgId = "E0003";
                storageFault->exception = msg;
                payload = storageFault;
            }
        } catch (const std::bad_alloc &) {
            delete value;
            value = nullptr;
        }
    }
    if (!value) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to allocate memory");
        return vasa_fail(fault, STORAGE_FAULT, " : Unable to allocate memory");
    }
    value->type = type;
    value->data = payload;
    anyType = value;
    return true;
}
