// The key of the hop from the gateway to the engine host.
//
// The engine host serves plain HTTP on the loopback address, where any local process can reach
// it; the trust cookies the gateway adds (its verdict on the client's certificate) are believed
// only when the request also carries the gateway's key. The gateway makes a fresh key at each
// start (32 random bytes, as 64 lowercase hex digits) in a file only its owner may read, beside
// the certificate stores, and sends it in a header of its own; the provider compares what a
// request carries with the file, in constant time, and reads the file again when it changes.
#ifndef VASA_GATEWAY_KEY_H
#define VASA_GATEWAY_KEY_H

#include <string>

// The header the key travels in (the engine host's spelling of header names).
extern const char kVpGatewayKeyHeader[];

// Gateway: a fresh key into the key file (written whole, mode 0600, then renamed into place);
// the key, or false (logged) when the file cannot be written.
bool vp_gateway_key_make(std::string &key);

// Provider: whether `presented` is the key in the key file. False when the file is missing,
// unreadable, not the caller's own or readable by others, or holds no key.
bool vp_gateway_key_matches(const std::string &presented);

// Tests: the key file under the current path root holds `key`, written as the gateway writes it
// when it does not already; false when it cannot be written.
bool vp_gateway_key_ensure(const std::string &key);

#endif
