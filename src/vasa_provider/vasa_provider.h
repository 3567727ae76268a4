// The provider's life inside the SOAP engine's process: start-up, shut-down and the process-wide
// modes read from the configuration at start-up.
#ifndef VASA_PROVIDER_H
#define VASA_PROVIDER_H

#include <string>

// Written only by vasa_provider_init, before the first request; read without a lock afterwards.
extern bool vp_disable_client_cert;          // client-certificate checking is off
extern std::string vp_configured_user;       // array user of every session while it is off
extern std::string vp_configured_password;   // never written to a log
extern bool vp_on_host;                      // the provider runs on a host, not on the array
extern std::string vp_on_host_ip;

extern "C" {
// Runs the start-up steps; returns with everything running or ends the process with exit code -1.
// A second call while the provider runs does nothing.
void vasa_provider_init(void);
// Undoes the start-up: every step's shut-down in reverse order, then every provider thread still
// running is stopped and joined. Nothing without a prior start-up.
void vasa_provider_free(void);
}

#endif
