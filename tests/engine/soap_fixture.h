// Request texts shared by the engine's request tests.
#ifndef ENGINE_TEST_SOAP_FIXTURE_H
#define ENGINE_TEST_SOAP_FIXTURE_H

#include <string>

namespace enginetest {

inline const char *kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
inline const char *kSoap12 = "http://www.w3.org/2003/05/soap-envelope";

// An envelope of the version whose body holds <t:op><t:text>text</t:text>extra</t:op>
// (op empty: an empty body); header goes into the Header.
inline std::string envelope(int version, const std::string &op, const std::string &text = "",
                            const std::string &extra = "", const std::string &header = "") {
    std::string ns = version == 11 ? kSoap11 : kSoap12;
    std::string body;
    if (!op.empty())
        body = "<t:" + op + " xmlns:t=\"urn:engine-test\"><t:text>" + text + "</t:text>" + extra + "</t:" + op + ">";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"" + ns + "\">" +
           (header.empty() ? "" : "<s:Header>" + header + "</s:Header>") + "<s:Body>" + body + "</s:Body></s:Envelope>";
}

inline std::string content_type(int version, const std::string &action = "") {
    if (version == 11) return "text/xml; charset=UTF-8";
    return "application/soap+xml; charset=UTF-8" + (action.empty() ? "" : "; action=\"" + action + "\"");
}

}  // namespace enginetest

#endif
