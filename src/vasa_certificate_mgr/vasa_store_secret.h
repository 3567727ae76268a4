// Sealing of the passwords that the user-to-password maps keep on disk.
//
// The array login needs the password itself, so it cannot be hashed; it is sealed with AES-SIV
// (RFC 5297, AES-128) under a key of this installation ("/etc/zizuru/ssl/vp_store.key", 32 random
// bytes, made 0600 at the first seal). The user name is bound in as associated data, so a sealed value moved to another user's
// record does not open. SIV is deterministic: the same user and password give the same text, and a
// rewrite of an unchanged map gives the same bytes.
#ifndef VASA_STORE_SECRET_H
#define VASA_STORE_SECRET_H

#include <string>

// `sealed` = the Base64 text (one line) of the SIV tag and the ciphertext. False (logged) when no key
// can be read or made.
bool vasa_store_seal(const std::string &user, const std::string &password, std::string &sealed);

// The password back. False when there is no key, the text is not Base64, or it was not sealed for
// `user` under this key.
bool vasa_store_open(const std::string &user, const std::string &sealed, std::string &password);

// Base64 with the standard alphabet and "=" padding on one line, whatever the length.
std::string vasa_base64_encode(const std::string &bytes);

// Decodes Base64, also when it is broken into lines. False for text that is not Base64.
bool vasa_base64_decode(const std::string &text, std::string &bytes);

#endif
