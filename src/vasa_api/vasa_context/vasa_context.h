// setContext: a client (vCenter or an ESXi host) opens its session.
//
//   Vasa_VASAProviderInfo info;
//   if (vasa_setContext(cookies, usageContext, info, fault))
//       ... answer with `info`; Set-Cookie "VASASESSIONID=" + info.sessionId
//
// The gateway's trust is checked (unless client-certificate checking is off), then the usage
// context: a vCenter or host GUID, initiators for a host, and every GUID, WWN and iSCSI name in a
// form that can safely reach array commands (INVALID_ARGUMENT otherwise, before any array command).
// Decimal WWNs become hexadecimal, colons go. On failure no session of this call remains.
#ifndef VASA_CONTEXT_H
#define VASA_CONTEXT_H

#include <string>

#include "vasa2.h"
#include "vasa_vasafault.h"

extern "C" {
bool vasa_setContext(const Vasa_HttpCookies &httpCookies, Vasa_UsageContext usageContext,
                     Vasa_VASAProviderInfo &vpInfo, Vasa_VASAFault &fault);
}

// The checks of the identifiers, apart for their tests: a UUID's standard text form (either letter
// case); a WWN of 16 hexadecimal digits, bare or as eight colon-separated pairs, or a decimal number
// of up to 20 digits within 64 bits; an iSCSI name "iqn." with the characters RFC 3720 allows,
// "eui." with 16 or "naa." with 16 or 32 hexadecimal digits, at most 223 characters. Empty texts
// are checked by the caller.
bool vasa_is_uuid(const std::string &text);
bool vasa_is_wwn(const std::string &text);
bool vasa_is_iscsi_name(const std::string &text);

#endif
