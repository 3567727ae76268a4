// The one error object of the provider: every operation and converter fills one on failure.
#ifndef VASA_VASAFAULT_H
#define VASA_VASAFAULT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Fault kinds 1..22 each stand for one fault of the VASA 2.0 schema.
enum Vasa_VASAFaultEnum : int32_t {
    SUCCESS = 0,
    INVALID_ARGUMENT = 1,
    INVALID_CERTIFICATE = 2,
    INVALID_LOGIN = 3,
    INVALID_SESSION = 4,
    LOST_ALARM = 5,
    LOST_EVENT = 6,
    NOT_FOUND = 7,
    NOT_IMPLEMENTED = 8,
    STORAGE_FAULT = 9,
    ACTIVATE_PROVIDER_FAILED = 10,
    INACTIVE_PROVIDER = 11,
    INCOMPATIBLE_VOLUME = 12,
    INVALID_PROFILE = 13,
    INVALID_STATISTICS_CTX = 14,
    NOT_CANCELLABLE = 15,
    NOT_SUPPORTED = 16,
    OUT_OF_RESOURCE = 17,
    PERMISSION_DENIED = 18,
    RESOURCE_IN_USE = 19,
    SNAPSHOT_TOO_MANY = 20,
    TIMEOUT = 21,
    TOO_MANY = 22
};

// Filling order matters: assign the kind first, then the message id, then setMessage with
// getFaultString(), then appendMessage(" : " + detail). setMessage/appendMessage look at the kind
// to keep a storage fault's detail under "param0".
class Vasa_VASAFault {
public:
    Vasa_VASAFault() = default;
    Vasa_VASAFault(Vasa_VASAFaultEnum faultId, const std::string &msgId, const std::string &msg);
    Vasa_VASAFault(const Vasa_VASAFault &other) = default;
    Vasa_VASAFault(Vasa_VASAFault &&other) noexcept = default;
    Vasa_VASAFault &operator=(Vasa_VASAFault other);
    // Sets the kind and empties message id and message; the parameters stay.
    void operator=(Vasa_VASAFaultEnum faultId);
    ~Vasa_VASAFault() = default;

    Vasa_VASAFaultEnum getFaultId() const { return mFaultId; }
    void setFaultId(Vasa_VASAFaultEnum faultId) { mFaultId = faultId; }
    std::string getMessageId() const { return mMsgId; }
    void setMessageId(const std::string &msgId) { mMsgId = msgId; }
    std::string getMessage() const { return mMsg; }
    void setMessage(const std::string &msg);
    void appendMessage(const std::string &msg);

    // The standard text of the current kind; empty for SUCCESS and values outside 1..22.
    std::string getFaultString() const;

    std::vector<std::string> getKeys() const;
    bool getKeyValue(const std::string &key, std::string &value) const;
    void setKeyValuePair(const std::string &key, const std::string &value);

private:
    Vasa_VASAFaultEnum mFaultId = SUCCESS;
    std::string mMsgId;
    std::string mMsg;
    std::map<std::string, std::string> mParameterList;
};

// Fills `fault` as the operations do (the kind, message id "E0003", the kind's text, then `detail`,
// which begins with " : ") and returns false, so that a failure site reads `return vasa_fail(...)`.
bool vasa_fail(Vasa_VASAFault &fault, Vasa_VASAFaultEnum kind, const std::string &detail);

#endif
