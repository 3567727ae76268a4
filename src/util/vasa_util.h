// Certificate thumbprints and small file and process helpers.
#ifndef VASA_UTIL_H
#define VASA_UTIL_H

#include <netdb.h>
#include <openssl/x509.h>
#include <sys/types.h>

extern "C" {

// SHA-1 of the DER form as 40 lower-case hex digits in a malloc'd 136-byte buffer (caller frees).
// 1 on success; 0 with *digestStr null on failure.
int create_thumbprint(X509 *x509cert, char **digestStr);
int create_thumbprint_crl(X509_CRL *x509crlcert, char **digestStr);

// True when the file can be opened for reading.
bool is_file_exist(const char *filename);

// Starts `path` (searched like execlp) with argv[0] `name` and `num` further texts (at most 6).
pid_t vasa_spawn(const char *path, const char *name, int num, ...);

// getaddrinfo, but "localhost" is the loopback address without the hosts file or DNS, which a
// minimal machine may not have.
int vp_getaddrinfo(const char *host, const char *service, const struct addrinfo *hints,
                   struct addrinfo **found);

}

#endif
