// What the session manager and the certificate manager ask of each other, so that neither
// includes the other's header.
#ifndef VASA_MANAGER_LINK_H
#define VASA_MANAGER_LINK_H

#include <string>

#include "common/common.h"

// The array user mapped to the thumbprints (VasaCertificateManager::retrieveCredential); an empty
// credential when there is no certificate manager. Defined by the certificate manager.
Credential vasa_mapped_credential(const std::string &hash, const std::string &clientHash, std::string *matched);

// Ends the session `sessionId` (VasaSessionManager::removeSession). Defined by the session manager.
void vasa_end_session(const std::string &sessionId);

#endif
