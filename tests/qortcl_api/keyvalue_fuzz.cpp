// libFuzzer target of the key-value codec: any bytes decoded (as a reply carries them) and
// encoded; whatever is encoded decodes back to itself up to its first NUL byte, and stands in a
// command's braces as one word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "enc_dec_kv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string decoded = decodeKeyValue(text);
    if (decoded.find('\0') != std::string::npos) std::abort();
    const std::string encoded = encodeKeyValue(text);
    if (decodeKeyValue(encoded) != text.substr(0, text.find('\0'))) std::abort();
    if (!qortcl_isBraceable(encoded)) std::abort();
    for (int i = 0; i < static_cast<int>(size) && i < 64; ++i) {
        escapePrecedesSpecial(text, i, true);
        escapePrecedesSpecial(text, i, false);
    }
    qortcl_isBraceable(text);
    return 0;
}
