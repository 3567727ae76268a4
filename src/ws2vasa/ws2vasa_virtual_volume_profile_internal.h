// What the files of the virtual-volume profile share (ws2vasa_virtual_volume_profile*.cpp); not
// for any other room.
#ifndef WS2VASA_VIRTUAL_VOLUME_PROFILE_INTERNAL_H
#define WS2VASA_VIRTUAL_VOLUME_PROFILE_INTERNAL_H

#include <string>

#include "axutil_array_list.h"
#include "axutil_env.h"

namespace ws2vasa_vvol_profile {

// A request text: empty when absent. Present texts are traced "<function>: <what> from ADB: %s",
// absent ones "<function>: <what> from ADB is NULL" (level 6).
std::string adb_text(const axis2_char_t *text, const char *function, const char *what);
void free_texts(const axutil_env_t *env, axutil_array_list_t *list);
// The request's array id, traced; empty when absent.
std::string read_array_id(const char *handler, const char *arrayId);
// A request text, traced at level 6 with `present` (one %s) or `absent`; empty when absent.
std::string traced_text(const axis2_char_t *text, const char *present, const char *absent);

}  // namespace ws2vasa_vvol_profile

#endif
