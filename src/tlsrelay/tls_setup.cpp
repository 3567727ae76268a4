// The TLS server context, its swap on refresh, and the verdict on a client's certificate.
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "log.h"
#include "tlsrelay.h"
#include "vasa_util.h"

namespace {

const unsigned char kSessionIdContext[] = "vasaprovider";

std::mutex g_tls_mutex;
std::shared_ptr<ssl_ca_setup_output> g_tls;

// The CA certificates of a trust store file, in file order; empty when the file is absent.
STACK_OF(X509) *read_ca_list(const char *file, bool *present) {
    STACK_OF(X509) *list = sk_X509_new_null();
    *present = false;
    FILE *fp = file ? std::fopen(file, "r") : nullptr;
    if (!fp) return list;
    *present = true;
    while (list) {
        X509 *cert = PEM_read_X509(fp, nullptr, nullptr, nullptr);
        if (!cert) break;
        if (!sk_X509_push(list, cert)) X509_free(cert);
    }
    ERR_clear_error();  // the read that ends the loop leaves an error behind
    std::fclose(fp);
    return list;
}

// Whether the CA that issued `cert` has a CRL in the store and `cert`, on its verified chain,
// fails the check against it (revoked, or the list itself unusable: expired, not signed by it).
bool refused_by_its_crl(X509_STORE *store, X509 *cert, STACK_OF(X509) *chain) {
    X509_STORE_CTX *vctx = X509_STORE_CTX_new();
    if (!vctx) return true;
    bool refused = false;
    if (X509_STORE_CTX_init(vctx, store, cert, chain) != 1) {
        refused = true;
    } else {
        STACK_OF(X509_CRL) *lists = X509_STORE_CTX_get1_crls(vctx, X509_get_issuer_name(cert));
        if (lists && sk_X509_CRL_num(lists) > 0) {
            X509_STORE_CTX_set_default(vctx, "ssl_client");
            X509_STORE_CTX_set_flags(vctx, X509_V_FLAG_CRL_CHECK);
            if (X509_verify_cert(vctx) != 1) {
                refused = true;
                log_debug(LOG_INFO, __FILE__, __LINE__, "Client certificate refused by its CA's CRL: %s",
                          X509_verify_cert_error_string(X509_STORE_CTX_get_error(vctx)));
            }
        }
        sk_X509_CRL_pop_free(lists, X509_CRL_free);
    }
    X509_STORE_CTX_free(vctx);
    return refused;
}

bool file_present(const char *file) {
    struct stat st;
    return file && stat(file, &st) == 0;
}

}  // namespace

ssl_ca_setup_output::~ssl_ca_setup_output() {
    if (sslctx) SSL_CTX_free(sslctx);
    if (CA_certs_stack) sk_X509_pop_free(CA_certs_stack, X509_free);
}

void init_ssl() {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                         OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CONFIG,
                     nullptr);
}

int ssl_verify_cb(int preverify_ok, X509_STORE_CTX *ctx) {
    (void)preverify_ok;
    (void)ctx;
    // The verdict travels in a cookie; the handshake goes on whatever the certificate is.
    return 1;
}

int ssl_pwd_callback(char *buf, int size, int rwflag, void *userdata) {
    (void)rwflag;
    const char *file = static_cast<const char *>(userdata);
    if (!buf || size <= 0) return 0;
    int fd = file ? open(file, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to open the server key password file [%s]",
                  file ? file : "");
        return 0;
    }
    off_t end = lseek(fd, 0, SEEK_END);
    if (end == -1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ftell failed for file [%s]", file);
        close(fd);
        return 0;
    }
    if (end == 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "The server password file empty");
        close(fd);
        return 0;
    }
    lseek(fd, 0, SEEK_SET);
    int n = 0;
    while (n < size - 1) {
        ssize_t r = read(fd, buf + n, static_cast<size_t>(size - 1 - n));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += static_cast<int>(r);
    }
    close(fd);
    // Editors and echo end the file with a line end, which is no part of the pass phrase.
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) --n;
    buf[n] = '\0';
    return n;
}

int ssl_ca_setup(ssl_ca_setup_output *out, const ssl_ca_setup_input &in, bool strict) {
    bool store_present = false;
    STACK_OF(X509) *cas = read_ca_list(in.ca_truststore_file_name, &store_present);
    if (!store_present) log_debug(LOG_INFO, __FILE__, __LINE__, "No ca trust store certificate set yet ");
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    auto failed = [&]() {
        if (ctx) SSL_CTX_free(ctx);
        if (cas) sk_X509_pop_free(cas, X509_free);
        ERR_clear_error();
        return 0;
    };
    if (!ctx || !cas) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to set SSL context: ");
        return failed();
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A peer that drops the connection without close_notify has only ended its stream.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    if (SSL_CTX_use_certificate_chain_file(ctx, in.cert_file_name) != 1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to use server certificate file : [%s]", in.cert_file_name);
        return failed();
    }
    SSL_CTX_set_default_passwd_cb(ctx, ssl_pwd_callback);
    SSL_CTX_set_default_passwd_cb_userdata(ctx, const_cast<char *>(in.key_password_file_name));
    if (SSL_CTX_use_PrivateKey_file(ctx, in.key_file_name, SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to use private key file : [%s]", in.key_file_name);
        return failed();
    }
    // The pass phrase is needed once; nothing keeps the file's name in the context afterwards.
    SSL_CTX_set_default_passwd_cb(ctx, nullptr);
    SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);

    if (store_present && SSL_CTX_load_verify_locations(ctx, in.ca_truststore_file_name, nullptr) != 1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to load ca trust store file : [%s]",
                  in.ca_truststore_file_name);
        return failed();
    }

    if (!file_present(in.ca_crl_file_name)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "No CRL's set yet ");
    } else {
        X509_STORE *store = SSL_CTX_get_cert_store(ctx);
        X509_LOOKUP *lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
        if (!lookup) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to CRL LOOKUP Object");
            return failed();
        }
        if (X509_load_crl_file(lookup, in.ca_crl_file_name, X509_FILETYPE_PEM) < 1) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to load ca crl store file : [%s]", in.ca_crl_file_name);
            if (strict) return failed();
        }
        // No CRL check on the store as a whole: a CA without a list would fail every client of
        // it. judge_client checks a client against the list of its own CA, when it has one.
    }

    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, ssl_verify_cb);
    if (SSL_CTX_set_session_id_context(ctx, kSessionIdContext, sizeof kSessionIdContext - 1) != 1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to set set the session id context");
        return failed();
    }
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_BOTH);
    out->sslctx = ctx;
    out->CA_certs_stack = cas;
    return 1;
}

std::shared_ptr<ssl_ca_setup_output> tls_current() {
    std::lock_guard<std::mutex> lock(g_tls_mutex);
    return g_tls;
}

void tls_install(std::shared_ptr<ssl_ca_setup_output> next) {
    std::shared_ptr<ssl_ca_setup_output> old;
    {
        std::lock_guard<std::mutex> lock(g_tls_mutex);
        old = g_tls;
        g_tls = std::move(next);
    }
    // Sessions of the old context keep its verdicts; none may be resumed any more. Its ticket
    // keys go with it, and the new context has its own.
    if (old && old->sslctx) SSL_CTX_flush_sessions(old->sslctx, LONG_MAX);
}

bool judge_client(SSL *ssl, const ssl_ca_setup_output &tls, client_verdict &out) {
    out = client_verdict();
    X509 *cert = SSL_get1_peer_certificate(ssl);
    if (!cert) return true;
    bool ok = true;
    // The verdict is taken again on the context's own store: a resumed session carries no
    // verified chain, and the CA thumbprint must come from the chain that verified, never from
    // a look-up by issuer name that a forged certificate could satisfy.
    X509_STORE_CTX *vctx = X509_STORE_CTX_new();
    if (vctx && X509_STORE_CTX_init(vctx, SSL_CTX_get_cert_store(tls.sslctx), cert, SSL_get_peer_cert_chain(ssl)) == 1) {
        X509_STORE_CTX_set_default(vctx, "ssl_client");
        if (SSL_get_verify_result(ssl) == X509_V_OK && X509_verify_cert(vctx) == 1 &&
            !refused_by_its_crl(SSL_CTX_get_cert_store(tls.sslctx), cert, SSL_get_peer_cert_chain(ssl))) {
            out.trusted = 1;
            STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(vctx);
            int n = chain ? sk_X509_num(chain) : 0;
            for (int i = n > 1 ? 1 : 0; i < n && out.client_ca_hash.empty(); ++i) {
                X509 *ca = sk_X509_value(chain, i);
                for (int j = 0; tls.CA_certs_stack && j < sk_X509_num(tls.CA_certs_stack); ++j) {
                    if (X509_cmp(ca, sk_X509_value(tls.CA_certs_stack, j)) != 0) continue;
                    char *hash = nullptr;
                    if (!create_thumbprint(ca, &hash)) {
                        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to create thumbprint for CA");
                        ok = false;
                    } else {
                        out.client_ca_hash = hash;
                        std::free(hash);
                    }
                    break;
                }
                if (!ok) break;
            }
        }
    }
    if (vctx) X509_STORE_CTX_free(vctx);
    char *hash = nullptr;
    if (ok && !create_thumbprint(cert, &hash)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to create thumbprint for client");
        ok = false;
    }
    if (hash) {
        out.client_client_hash = hash;
        std::free(hash);
    }
    X509_free(cert);
    ERR_clear_error();
    return ok;
}
