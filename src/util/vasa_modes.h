// The process-wide modes read from the configuration at start-up.
#ifndef VASA_MODES_H
#define VASA_MODES_H

#include <string>

// Written only by the provider's start-up, before the first request; read without a lock afterwards.
extern bool vp_disable_client_cert;          // client-certificate checking is off
extern std::string vp_configured_user;       // array user of every session while it is off
extern std::string vp_configured_password;   // never written to a log
extern bool vp_on_host;                      // the provider runs on a host, not on the array
extern std::string vp_on_host_ip;

#endif
