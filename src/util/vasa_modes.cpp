/*
 * Defines the mode variables with the values they hold until start-up.
 */
#include "vasa_modes.h"

bool vp_disable_client_cert = false;
std::string vp_configured_user;
std::string vp_configured_password;
bool vp_on_host = false;
std::string vp_on_host_ip;
