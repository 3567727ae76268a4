// Conversion of the base profile's operations.
#ifndef WS2VASA_BASE_PROFILE_H
#define WS2VASA_BASE_PROFILE_H

#include <vector>

#include "ws2vasa_faults.h"

// (dispatcher short name, operation) of the profile's operations.
#define WS2VASA_BASE_FAULT_DISPATCHERS(X) \
    X(setContext, setContext) \
    X(registerVASACert, registerVASACertificate) \
    X(getNumberOfEntities, getNumberOfEntities) \
    X(queryArrays, queryArrays) \
    X(queryCatalog, queryCatalog) \
    X(queryUidsForEntity, queryUniqueIdentifiersForEntity) \
    X(queryDRSMigCapForPerformance, queryDRSMigrationCapabilityForPerformance) \
    X(unregisterVASACert, unregisterVASACertificate) \
    X(getAlarms, getAlarms) \
    X(getEvents, getEvents) \
    X(activateProvider, activateProvider) \
    X(activateProviderEx, activateProviderEx) \
    X(queryCACertificates, queryCACertificates) \
    X(queryCACRLs, queryCACertificateRevocationLists) \
    X(registerCACertsAndCRLs, registerCACertificatesAndCRLs) \
    X(requestCSR, requestCSR) \
    X(refreshCACertsAndCRLs, refreshCACertificatesAndCRLs) \
    X(registerCASignedProviderCert, registerCASignedProviderCertificate) \
    X(queryDrsMigCapForPerformanceEx, queryDrsMigrationCapabilityForPerformanceEx)
WS2VASA_BASE_FAULT_DISPATCHERS(WS2VASA_DECLARE_FAULT_DISPATCHER)

// What each operation declares, in the order of its fault numbers.
extern const std::vector<Ws2cppOperationFaults> kBaseOperationFaults;

#endif
