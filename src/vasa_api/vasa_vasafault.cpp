/*
 * Implements the error object that operations fill on failure, and the helper that fills it in one
 * call. The kind drives the rest: it selects the standard text and decides whether setting or
 * extending the message also mirrors it into the parameter map. So the kind has to be assigned
 * before the message, as vasa_fail does.
 */
#include "vasa_vasafault.h"

#include <utility>

namespace {

// Indexed directly by the kind's number, so the order must follow the enum: NOT_FOUND is 7 and
// picks "Not found".
const char *const kFaultStrings[] = {
    "",
    "Invalid argument",
    "Invalid certificate",
    "Invalid login",
    "Invalid session",
    "Lost alarm",
    "Lost event",
    "Not found",
    "Not implement",
    "Error has occurred. Details: Storage fault",
    "Activate provider failed",
    "Inactive provider",
    "Incompatible volume",
    "Invalid profile",
    "Invalid statistics context",
    "Not cancellable",
    "Not supported",
    "Out of resource",
    "Permission denied",
    "Resource in use",
    "Snapshot too many",
    "Timeout",
    "Too many",
};

const char kParam0[] = "param0";

}  // namespace

Vasa_VASAFault::Vasa_VASAFault(Vasa_VASAFaultEnum faultId, const std::string &msgId, const std::string &msg)
    : mFaultId(faultId), mMsgId(msgId), mMsg(msg) {}

// Taking the argument by value lets the members be moved out of it, and makes self-assignment
// harmless.
Vasa_VASAFault &Vasa_VASAFault::operator=(Vasa_VASAFault other) {
    mFaultId = other.mFaultId;
    mMsgId = std::move(other.mMsgId);
    mMsg = std::move(other.mMsg);
    mParameterList = std::move(other.mParameterList);
    return *this;
}

void Vasa_VASAFault::operator=(Vasa_VASAFaultEnum faultId) {
    mFaultId = faultId;
    mMsgId.clear();
    mMsg.clear();
}

void Vasa_VASAFault::setMessage(const std::string &msg) {
    mMsg = msg;
    if (mFaultId == STORAGE_FAULT) setKeyValuePair(kParam0, msg);
}

void Vasa_VASAFault::appendMessage(const std::string &msg) {
    mMsg += msg;
    // Stores the whole accumulated message, not just the piece added, replacing what setMessage
    // put there.
    if (mFaultId == STORAGE_FAULT) setKeyValuePair(kParam0, msg);
}

std::string Vasa_VASAFault::getFaultString() const {
    // Any integer can be cast to the enum, so the bounds are checked before it indexes the table.
    if (mFaultId < SUCCESS || mFaultId > TOO_MANY) return std::string();
    return kFaultStrings[mFaultId];
}

std::vector<std::string> Vasa_VASAFault::getKeys() const {
    std::vector<std::string> keys;
    keys.reserve(mParameterList.size());
    for (const auto &kv : mParameterList) keys.push_back(kv.first);
    return keys;
}

bool Vasa_VASAFault::getKeyValue(const std::string &key, std::string &value) const {
    auto it = mParameterList.find(key);
    // `value` keeps its old content when the key is absent.
    if (it == mParameterList.end()) return false;
    value = it->second;
    return true;
}

void Vasa_VASAFault::setKeyValuePair(const std::string &key, const std::string &value) {
    if (key.empty()) return;
    mParameterList[key] = value;
}

// For example, NOT_FOUND with " : no such volume" gives the message "Not found : no such volume".
bool vasa_fail(Vasa_VASAFault &fault, Vasa_VASAFaultEnum kind, const std::string &detail) {
    fault = kind;
    fault.setMessageId("E0003");
    fault.setMessage(fault.getFaultString());
    fault.appendMessage(detail);
    return false;
}
