// Random UUIDs for session ids, storage container ids, the provider uid and volume names.
#ifndef VASA_UUID_H
#define VASA_UUID_H

#include <string>

// A new random UUID in its 36-character lower-case text form.
std::string vp_random_uuid();

#endif
