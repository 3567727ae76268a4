/*
 * Draws a random UUID through libuuid and returns it as lower-case text.
 */
#include "vasa_uuid.h"

#include <uuid/uuid.h>

std::string vp_random_uuid() {
    uuid_t raw;
    uuid_generate_random(raw);
    // 36 characters plus the terminating null.
    char text[37];
    uuid_unparse_lower(raw, text);
    return text;
}
