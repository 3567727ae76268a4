// Hash tables of the caller's nodes and binary search (qor/hash.h).
#include "qor/hash.h"

#include <cerrno>
#include <cstdlib>

struct u_hash {
    unsigned nbuckets;
    u_hash_func_t hash;
    u_hash_comp_t compare;
    u_hash_link_t **buckets;
};

namespace {

u_hash_link_t **bucket_of(u_hash_t *t, const void *node)
{
    return &t->buckets[t->hash(node, t->nbuckets) % t->nbuckets];
}

// The link that points at the node matching the key, or the bucket's last (null) link.
u_hash_link_t **find_link(u_hash_t *t, const void *key)
{
    u_hash_link_t **at = bucket_of(t, key);
    while (*at != nullptr && t->compare(*at, key) != 0)
        at = &(*at)->hl_next;
    return at;
}

} // namespace

u_hash_t *u_hash_init(unsigned nbuckets, u_hash_func_t hash, u_hash_comp_t compare)
{
    if (nbuckets == 0 || hash == nullptr || compare == nullptr)
        return nullptr;
    u_hash_t *t = static_cast<u_hash_t *>(std::calloc(1, sizeof(u_hash_t)));
    if (t == nullptr)
        return nullptr;
    t->buckets = static_cast<u_hash_link_t **>(std::calloc(nbuckets, sizeof(u_hash_link_t *)));
    if (t->buckets == nullptr) {
        std::free(t);
        return nullptr;
    }
    t->nbuckets = nbuckets;
    t->hash = hash;
    t->compare = compare;
    return t;
}

int hash_add(u_hash_t *table, void *node)
{
    if (table == nullptr || node == nullptr)
        return EINVAL;
    if (*find_link(table, node) != nullptr)
        return EEXIST;
    u_hash_link_t **head = bucket_of(table, node);
    u_hash_link_t *link = static_cast<u_hash_link_t *>(node);
    link->hl_next = *head;
    *head = link;
    return 0;
}

void *hash_find(u_hash_t *table, const void *key)
{
    if (table == nullptr || key == nullptr)
        return nullptr;
    return *find_link(table, key);
}

void *hash_rm(u_hash_t *table, const void *key)
{
    if (table == nullptr || key == nullptr)
        return nullptr;
    u_hash_link_t **at = find_link(table, key);
    u_hash_link_t *found = *at;
    if (found != nullptr) {
        *at = found->hl_next;
        found->hl_next = nullptr;
    }
    return found;
}

void u_hash_free(u_hash_t *table, void (*release)(void *node))
{
    if (table == nullptr)
        return;
    for (unsigned b = 0; b < table->nbuckets; b++) {
        u_hash_link_t *l = table->buckets[b];
        while (l != nullptr) {
            u_hash_link_t *next = l->hl_next;
            if (release != nullptr)
                release(l);
            l = next;
        }
    }
    std::free(table->buckets);
    std::free(table);
}

int qor_binary_search(const void *key, const void *base, int nelem, size_t size,
                      int (*compare)(const void *elem, const void *key))
{
    if (base == nullptr || compare == nullptr || nelem <= 0)
        return -1;
    const char *elems = static_cast<const char *>(base);
    int lo = 0, hi = nelem - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = compare(elems + static_cast<size_t>(mid) * size, key);
        if (c == 0)
            return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}
