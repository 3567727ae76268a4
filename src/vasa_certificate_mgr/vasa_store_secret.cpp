/*
 * Sealing fetches the installation key, runs AES-SIV over the password with the user name as
 * associated data, and stores tag and ciphertext together as Base64; opening takes the same steps
 * backwards and yields a password only if the tag matches. Both get the key from store_key, which
 * keeps it in a mutex-guarded cache after the first read. Key copies and work buffers are wiped
 * after use, on the failure paths as well.
 */
#include "vasa_store_secret.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

#include "log.h"
#include "vasa_paths.h"
#include "vasa_store_file.h"

namespace {

const size_t kKeyLen = 32;  // AES-128-SIV: a CMAC key and a CTR key
// The tag comes first in the sealed bytes: a 10-byte password gives 16 + 10 = 26 bytes, which is
// 36 Base64 characters.
const size_t kTagLen = 16;

// The mutex guards both strings. Keeping the path beside the key makes a change of the configured
// path cause a fresh read, while new content under the same path goes unnoticed until the process
// restarts.
struct KeyCache {
    std::mutex mutex;
    std::string path;  // the key file the cached key came from
    std::string key;
};

KeyCache &key_cache() {
    // The cache is never deleted, so a thread still sealing or opening while the process exits
    // does not meet a destroyed mutex.
    static KeyCache *cache = new KeyCache;
    return *cache;
}

// The key of the current key file; made when `make` and there is none yet.
bool store_key(bool make, std::string &key) {
    KeyCache &cache = key_cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    std::string path = vp_path(VP_PATH_STORE_KEY_FILE);
    if (cache.path == path && cache.key.size() == kKeyLen) {
        key = cache.key;
        return true;
    }
    std::string bytes;
    if (!vasa_store_read(path, bytes)) {
        // A key file that exists but cannot be read is never replaced, since passwords sealed
        // under it would no longer open. Opening passes `make` as false because a new key could
        // not open anything sealed before.
        if (vasa_store_present(path) || !make) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to read the store key %s", path.c_str());
            return false;
        }
        std::string fresh(kKeyLen, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char *>(&fresh[0]), static_cast<int>(kKeyLen)) != 1) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to make a store key");
            return false;
        }
        // Another process may have made one meanwhile: whichever is on disk is the key.
        vasa_store_create(path, fresh);
        OPENSSL_cleanse(&fresh[0], fresh.size());
        if (!vasa_store_read(path, bytes)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to read the store key %s", path.c_str());
            return false;
        }
    }
    // The cipher gets only a pointer to the key, so a shorter one would be read past its end.
    // Checking before the cache is filled keeps a wrong-sized key out of it.
    if (bytes.size() != kKeyLen) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "The store key %s is not %zu bytes long", path.c_str(), kKeyLen);
        OPENSSL_cleanse(&bytes[0], bytes.size());
        return false;
    }
    cache.path = path;
    cache.key = bytes;
    key = bytes;
    OPENSSL_cleanse(&bytes[0], bytes.size());
    return true;
}

const unsigned char *uchars(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// Owns the two OpenSSL objects for one operation and frees them on every return path. Either can
// be null after a failure, which the free functions accept, so ready() must be checked before use.
struct Siv {
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~Siv() {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    }
    bool ready() const { return cipher && ctx; }
};

}  // namespace

bool vasa_store_seal(const std::string &user, const std::string &password, std::string &sealed) {
    std::string key;
    if (!store_key(true, key)) return false;
    Siv siv;
    std::vector<unsigned char> out(kTagLen + password.size() + 16);
    int len = 0, fin = 0;
    // The order is fixed: key, then the user name (a null output marks associated data), then the
    // whole password in one call, since SIV computes its tag over all the input before encrypting.
    // The second update overwrites `len`, which then counts ciphertext only. The tag is ready
    // after the final call and goes into the space left free at the front.
    bool ok = siv.ready() && EVP_EncryptInit_ex2(siv.ctx, siv.cipher, uchars(key), nullptr, nullptr) == 1 &&
              EVP_EncryptUpdate(siv.ctx, nullptr, &len, uchars(user), static_cast<int>(user.size())) == 1 &&
              EVP_EncryptUpdate(siv.ctx, out.data() + kTagLen, &len, uchars(password),
                                static_cast<int>(password.size())) == 1 &&
              EVP_EncryptFinal_ex(siv.ctx, out.data() + kTagLen + len, &fin) == 1 &&
              EVP_CIPHER_CTX_ctrl(siv.ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagLen), out.data()) == 1;
    OPENSSL_cleanse(&key[0], key.size());
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to seal a password");
        return false;
    }
    sealed = vasa_base64_encode(std::string(reinterpret_cast<char *>(out.data()), kTagLen + len + fin));
    OPENSSL_cleanse(out.data(), out.size());
    return true;
}

bool vasa_store_open(const std::string &user, const std::string &sealed, std::string &password) {
    std::string raw;
    // Anything shorter than the tag cannot have come from vasa_store_seal, and is turned away
    // before the tag is copied out.
    if (!vasa_base64_decode(sealed, raw) || raw.size() < kTagLen) return false;
    std::string key;
    if (!store_key(false, key)) return false;
    Siv siv;
    std::vector<unsigned char> out(raw.size());
    int len = 0, fin = 0;
    unsigned char tag[kTagLen];
    std::memcpy(tag, raw.data(), kTagLen);
    // The expected tag has to be set before any data, because SIV checks it during the update that
    // decrypts. A wrong user name, key or changed byte makes that call fail.
    bool ok = siv.ready() && EVP_DecryptInit_ex2(siv.ctx, siv.cipher, uchars(key), nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(siv.ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagLen), tag) == 1 &&
              EVP_DecryptUpdate(siv.ctx, nullptr, &len, uchars(user), static_cast<int>(user.size())) == 1 &&
              EVP_DecryptUpdate(siv.ctx, out.data(), &len, uchars(raw) + kTagLen,
                                static_cast<int>(raw.size() - kTagLen)) == 1 &&
              EVP_DecryptFinal_ex(siv.ctx, out.data() + len, &fin) == 1;
    OPENSSL_cleanse(&key[0], key.size());
    // On failure `password` keeps its old value.
    if (ok) password.assign(reinterpret_cast<char *>(out.data()), static_cast<size_t>(len + fin));
    OPENSSL_cleanse(out.data(), out.size());
    return ok;
}

std::string vasa_base64_encode(const std::string &bytes) {
    if (bytes.empty()) return std::string();
    // Four characters for every three bytes begun, plus the zero byte that EVP_EncodeBlock
    // appends: 26 bytes need 4 * 9 + 1 = 37.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    int n = EVP_EncodeBlock(out.data(), uchars(bytes), static_cast<int>(bytes.size()));
    std::string text(reinterpret_cast<char *>(out.data()), n > 0 ? static_cast<size_t>(n) : 0);
    OPENSSL_cleanse(out.data(), out.size());
    return text;
}

bool vasa_base64_decode(const std::string &text, std::string &bytes) {
    bytes.clear();
    if (text.empty()) return true;
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    if (!ctx) return false;
    // Decoding shrinks the text, four characters to at most three bytes, so a buffer of the text's
    // size is enough.
    std::vector<unsigned char> out(text.size() + 3);
    int len = 0, fin = 0;
    EVP_DecodeInit(ctx);
    // The update answers 0 at the end of the data and 1 when more could follow, both fine; -1 is
    // an error. The final call fails on an incomplete group of four: "QUJD" gives "ABC", but "QUJ"
    // is refused.
    bool ok = EVP_DecodeUpdate(ctx, out.data(), &len, uchars(text), static_cast<int>(text.size())) >= 0 &&
              EVP_DecodeFinal(ctx, out.data() + len, &fin) == 1;
    EVP_ENCODE_CTX_free(ctx);
    if (ok) bytes.assign(reinterpret_cast<char *>(out.data()), static_cast<size_t>(len + fin));
    OPENSSL_cleanse(out.data(), out.size());
    return ok;
}
