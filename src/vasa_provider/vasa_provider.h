// The provider's life inside the SOAP engine's process: start-up and shut-down (the process-wide
// modes it reads from the configuration: vasa_modes.h).
#ifndef VASA_PROVIDER_H
#define VASA_PROVIDER_H

extern "C" {
// Runs the start-up steps; returns with everything running or ends the process with exit code -1.
// A second call while the provider runs does nothing.
void vasa_provider_init(void);
// Undoes the start-up: every step's shut-down in reverse order, then every provider thread still
// running is stopped and joined. Nothing without a prior start-up.
void vasa_provider_free(void);
}

#endif
