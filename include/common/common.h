// Types shared by the command client and the provider.
#ifndef VASA_COMMON_H
#define VASA_COMMON_H

#include <string>

// The array user a session runs as; `hash` is the certificate thumbprint it was created with.
struct Credential {
    std::string username;
    std::string password;
    std::string hash;
};

#endif
