// Hash table, array list and memory stream.
#include "internal.h"

#include <cstring>

using namespace vpengine;

// Keeps three containers in memory from the environment's allocator: a chained hash table, a list
// of pointers and a byte stream. The table and the list hold the caller's pointers and never free
// what they point to; the stream copies bytes in and out. Hash lookups, stores and removals all go
// through find_entry, which returns the link to read or change. A walk starts with
// axutil_hash_first and goes on with axutil_hash_next, using one iterator inside the table, so two
// walks of the same table at once disturb each other.
struct axutil_hash_entry {
    axutil_hash_entry *next;
    unsigned int hash;
    const void *key;
    axis2_ssize_t klen;
    const void *val;
};

// Walk position: index is the next bucket to open, not the current one, and next_entry is noted
// ahead so that the current entry may be removed during the walk.
struct axutil_hash_index_t {
    axutil_hash_t *ht;
    axutil_hash_entry *this_entry;
    axutil_hash_entry *next_entry;
    unsigned int index;
};

struct axutil_hash_t {
    const axutil_env_t *env;   // allocator owner (only the allocator is used after creation)
    axutil_allocator_t *allocator;
    axutil_hash_entry **array;
    axutil_hash_index_t iterator;
    unsigned int count;
    // Also serves as the bucket mask, so it must be a power of two minus one.
    unsigned int max;   // buckets - 1
};

namespace {

constexpr unsigned int kInitialMax = 15;

// A string key's length is found on the way and written back through klen, so "ab" passed as a
// string and as two counted bytes is the same key. For "ab" the hash is 97 * 33 + 98 = 3299, which
// falls into bucket 3299 & 15 = 3.
unsigned int hash_key(const void *key, axis2_ssize_t *klen) {
    const unsigned char *p = static_cast<const unsigned char *>(key);
    unsigned int hash = 0;
    if (*klen == AXIS2_HASH_KEY_STRING) {
        const unsigned char *s = p;
        for (; *s; ++s) hash = hash * 33 + *s;
        *klen = static_cast<axis2_ssize_t>(s - p);
    } else {
        for (axis2_ssize_t i = 0; i < *klen; ++i) hash = hash * 33 + p[i];
    }
    return hash;
}

axutil_hash_entry **alloc_array(axutil_allocator_t *a, unsigned int max) {
    size_t n = static_cast<size_t>(max) + 1;
    auto **arr = static_cast<axutil_hash_entry **>(AXIS2_MALLOC(a, n * sizeof(axutil_hash_entry *)));
    if (arr) std::memset(arr, 0, n * sizeof(axutil_hash_entry *));
    return arr;
}

// Doubles the buckets keeping each chain's relative order.
void expand(axutil_hash_t *ht) {
    unsigned int new_max = ht->max * 2 + 1;
    axutil_hash_entry **arr = alloc_array(ht->allocator, new_max);
    if (!arr) return;   // stays correct, only slower
    // Remembers each new chain's last entry, so that appending needs no walk down the chain.
    axutil_hash_entry **tails = static_cast<axutil_hash_entry **>(
        AXIS2_MALLOC(ht->allocator, (static_cast<size_t>(new_max) + 1) * sizeof(axutil_hash_entry *)));
    if (!tails) {
        AXIS2_FREE(ht->allocator, arr);
        return;
    }
    std::memset(tails, 0, (static_cast<size_t>(new_max) + 1) * sizeof(axutil_hash_entry *));
    for (unsigned int i = 0; i <= ht->max; ++i) {
        axutil_hash_entry *e = ht->array[i];
        while (e) {
            // Read before e->next is cleared below, or the rest of the old chain would be lost.
            axutil_hash_entry *next = e->next;
            // The wider mask uses one more hash bit: hash 19 leaves bucket 3 of 16 for bucket 19
            // of 32.
            unsigned int b = e->hash & new_max;
            e->next = nullptr;
            if (tails[b]) tails[b]->next = e; else arr[b] = e;
            tails[b] = e;
            e = next;
        }
    }
    AXIS2_FREE(ht->allocator, tails);
    AXIS2_FREE(ht->allocator, ht->array);
    ht->array = arr;
    ht->max = new_max;
}

// Returns the address of the link that points to the matching entry, or of the null link ending
// the bucket's chain. Callers insert or unlink by assigning through it, with no search for the
// predecessor; it is stale once the table expands.
axutil_hash_entry **find_entry(axutil_hash_t *ht, const void *key, axis2_ssize_t *klen_io, unsigned int *hash_out) {
    unsigned int hash = hash_key(key, klen_io);
    axis2_ssize_t klen = *klen_io;
    if (hash_out) *hash_out = hash;
    axutil_hash_entry **hep = &ht->array[hash & ht->max];
    // Hash and length are compared first, so memcmp only sees keys of equal length.
    for (axutil_hash_entry *he = *hep; he; hep = &he->next, he = *hep)
        if (he->hash == hash && he->klen == klen && std::memcmp(he->key, key, static_cast<size_t>(klen)) == 0)
            return hep;
    return hep;
}

}  // namespace

extern "C" {

axutil_hash_t *axutil_hash_make(const axutil_env_t *env) {
    if (!env) return nullptr;
    auto *ht = static_cast<axutil_hash_t *>(alloc_zero(env, sizeof(axutil_hash_t)));
    if (!ht) return nullptr;
    ht->allocator = env->allocator;
    ht->max = kInitialMax;
    ht->array = alloc_array(env->allocator, ht->max);
    if (!ht->array) {
        release(env, ht);
        set_error(env, AXIS2_ERROR_NO_MEMORY, nullptr);
        return nullptr;
    }
    return ht;
}

void axutil_hash_free(axutil_hash_t *ht, const axutil_env_t *) {
    if (!ht) return;
    for (unsigned int i = 0; i <= ht->max; ++i) {
        axutil_hash_entry *e = ht->array[i];
        while (e) {
            axutil_hash_entry *next = e->next;
            AXIS2_FREE(ht->allocator, e);
            e = next;
        }
    }
    AXIS2_FREE(ht->allocator, ht->array);
    AXIS2_FREE(ht->allocator, ht);
}

// Adds, replaces or, with a null val, removes. Replacing keeps the key pointer stored first, so
// that key must stay valid and unchanged as long as the entry exists, even after a set with an
// equal key held elsewhere.
void axutil_hash_set(axutil_hash_t *ht, const void *key, axis2_ssize_t klen, const void *val) {
    if (!ht || !key) return;
    axis2_ssize_t len = klen;
    unsigned int hash = 0;
    axutil_hash_entry **hep = find_entry(ht, key, &len, &hash);
    if (*hep) {
        if (!val) {
            axutil_hash_entry *old = *hep;
            *hep = old->next;
            AXIS2_FREE(ht->allocator, old);
            --ht->count;
        } else {
            (*hep)->val = val;
        }
        return;
    }
    if (!val) return;
    auto *he = static_cast<axutil_hash_entry *>(AXIS2_MALLOC(ht->allocator, sizeof(axutil_hash_entry)));
    // Without memory the table stays as it was and no error is recorded.
    if (!he) return;
    he->next = nullptr;
    he->hash = hash;
    he->key = key;
    he->klen = len;
    he->val = val;
    *hep = he;
    // With 16 buckets, the sixteenth entry makes the count 16 > 15 and doubles them to 32.
    if (++ht->count > ht->max) expand(ht);
}

// With a valid table and key, null means absent, since axutil_hash_set never stores a null value.
void *axutil_hash_get(axutil_hash_t *ht, const void *key, axis2_ssize_t klen) {
    if (!ht || !key) return nullptr;
    axutil_hash_entry **hep = find_entry(ht, key, &klen, nullptr);
    return *hep ? const_cast<void *>((*hep)->val) : nullptr;
}

axis2_bool_t axutil_hash_contains_key(axutil_hash_t *ht, const axutil_env_t *, const axis2_char_t *key) {
    if (!ht || !key) return AXIS2_FALSE;
    axis2_ssize_t klen = AXIS2_HASH_KEY_STRING;
    return *find_entry(ht, key, &klen, nullptr) ? AXIS2_TRUE : AXIS2_FALSE;
}

unsigned int axutil_hash_count(axutil_hash_t *ht) { return ht ? ht->count : 0; }

axutil_hash_index_t *axutil_hash_next(const axutil_env_t *, axutil_hash_index_t *hi) {
    if (!hi) return nullptr;
    hi->this_entry = hi->next_entry;
    // Skips empty buckets; once index passes max the walk is over.
    while (!hi->this_entry) {
        if (hi->index > hi->ht->max) return nullptr;
        hi->this_entry = hi->ht->array[hi->index++];
    }
    hi->next_entry = hi->this_entry->next;
    return hi;
}

// The result is the table's own iterator: it must not be freed, and it is null when the table is
// empty.
axutil_hash_index_t *axutil_hash_first(axutil_hash_t *ht, const axutil_env_t *env) {
    if (!ht) return nullptr;
    axutil_hash_index_t *hi = &ht->iterator;
    hi->ht = ht;
    hi->index = 0;
    hi->this_entry = nullptr;
    hi->next_entry = nullptr;
    return axutil_hash_next(env, hi);
}

void axutil_hash_this(axutil_hash_index_t *hi, const void **key, axis2_ssize_t *klen, void **val) {
    if (!hi || !hi->this_entry) {
        if (key) *key = nullptr;
        if (klen) *klen = 0;
        if (val) *val = nullptr;
        return;
    }
    if (key) *key = hi->this_entry->key;
    if (klen) *klen = hi->this_entry->klen;
    if (val) *val = const_cast<void *>(hi->this_entry->val);
}

}  // extern "C"

struct axutil_array_list {
    void **data;
    int size;
    int capacity;
};

namespace {

// Grows by doubling: capacity 4 with need 5 becomes 8. When the reallocation fails, the old data
// and capacity stay in place and the list remains usable.
bool ensure(axutil_array_list_t *l, const axutil_env_t *env, int need) {
    if (need <= l->capacity) return true;
    int cap = l->capacity ? l->capacity : 4;
    while (cap < need) cap *= 2;
    void **d = static_cast<void **>(AXIS2_REALLOC(env->allocator, l->data, static_cast<size_t>(cap) * sizeof(void *)));
    if (!d) {
        set_error(env, AXIS2_ERROR_NO_MEMORY, nullptr);
        return false;
    }
    l->data = d;
    l->capacity = cap;
    return true;
}

}  // namespace

extern "C" {

axutil_array_list_t *axutil_array_list_create(const axutil_env_t *env, int capacity) {
    if (!env) return nullptr;
    auto *l = static_cast<axutil_array_list_t *>(alloc_zero(env, sizeof(axutil_array_list_t)));
    if (!l) return nullptr;
    if (capacity <= 0) capacity = 4;
    l->data = static_cast<void **>(alloc(env, static_cast<size_t>(capacity) * sizeof(void *)));
    if (!l->data) {
        release(env, l);
        return nullptr;
    }
    l->capacity = capacity;
    return l;
}

void axutil_array_list_free(axutil_array_list_t *list, const axutil_env_t *env) {
    if (!list || !env) return;
    release(env, list->data);
    release(env, list);
}

int axutil_array_list_size(axutil_array_list_t *list, const axutil_env_t *) { return list ? list->size : 0; }

axis2_bool_t axutil_array_list_is_empty(axutil_array_list_t *list, const axutil_env_t *) {
    return (!list || list->size == 0) ? AXIS2_TRUE : AXIS2_FALSE;
}

axis2_status_t axutil_array_list_add(axutil_array_list_t *list, const axutil_env_t *env, const void *data) {
    if (!list || !env || !ensure(list, env, list->size + 1)) return AXIS2_FAILURE;
    list->data[list->size++] = const_cast<void *>(data);
    return AXIS2_SUCCESS;
}

axis2_status_t axutil_array_list_add_at(axutil_array_list_t *list, const axutil_env_t *env, int index,
                                        const void *data) {
    // An index equal to size is allowed and appends.
    if (!list || !env || index < 0 || index > list->size) return AXIS2_FAILURE;
    if (!ensure(list, env, list->size + 1)) return AXIS2_FAILURE;
    // memmove because the ranges overlap: inserting at 1 into a list of 3 shifts two pointers up.
    std::memmove(list->data + index + 1, list->data + index, static_cast<size_t>(list->size - index) * sizeof(void *));
    list->data[index] = const_cast<void *>(data);
    ++list->size;
    return AXIS2_SUCCESS;
}

void *axutil_array_list_get(axutil_array_list_t *list, const axutil_env_t *, int index) {
    if (!list || index < 0 || index >= list->size) return nullptr;
    return list->data[index];
}

// Hands back the replaced element so the caller can release it. It does not extend the list, and a
// bad index returns null with nothing stored.
void *axutil_array_list_set(axutil_array_list_t *list, const axutil_env_t *, int index, void *data) {
    if (!list || index < 0 || index >= list->size) return nullptr;
    void *old = list->data[index];
    list->data[index] = data;
    return old;
}

void *axutil_array_list_remove(axutil_array_list_t *list, const axutil_env_t *, int index) {
    if (!list || index < 0 || index >= list->size) return nullptr;
    void *old = list->data[index];
    // Closes the gap, so later elements drop one index; a loop that removes while counting up
    // would skip the next one.
    std::memmove(list->data + index, list->data + index + 1, static_cast<size_t>(list->size - index - 1) * sizeof(void *));
    --list->size;
    return old;
}

}  // extern "C"

struct axutil_stream {
    char *buf;
    size_t len;    // bytes written
    size_t pos;    // bytes consumed by reads
    size_t cap;
};

extern "C" {

axutil_stream_t *axutil_stream_create_basic(const axutil_env_t *env) {
    if (!env) return nullptr;
    return static_cast<axutil_stream_t *>(alloc_zero(env, sizeof(axutil_stream_t)));
}

void axutil_stream_free(axutil_stream_t *stream, const axutil_env_t *env) {
    if (!stream || !env) return;
    release(env, stream->buf);
    release(env, stream);
}

int axutil_stream_write(axutil_stream_t *stream, const axutil_env_t *env, const void *buffer, size_t count) {
    if (!stream || !env || (!buffer && count)) return -1;
    // The extra byte is for the terminator: 256 bytes into a new stream need 257, so the buffer
    // becomes 512. Bytes already read still take up room, as the data is never moved to the front.
    if (stream->len + count + 1 > stream->cap) {
        size_t cap = stream->cap ? stream->cap : 256;
        while (cap < stream->len + count + 1) cap *= 2;
        char *b = static_cast<char *>(AXIS2_REALLOC(env->allocator, stream->buf, cap));
        if (!b) {
            set_error(env, AXIS2_ERROR_NO_MEMORY, nullptr);
            return -1;
        }
        stream->buf = b;
        stream->cap = cap;
    }
    if (count) std::memcpy(stream->buf + stream->len, buffer, count);
    stream->len += count;
    stream->buf[stream->len] = '\0';
    return static_cast<int>(count);
}

int axutil_stream_read(axutil_stream_t *stream, const axutil_env_t *, void *buffer, size_t count) {
    if (!stream || !buffer) return -1;
    size_t n = stream->len - stream->pos;
    if (n > count) n = count;
    if (n) std::memcpy(buffer, stream->buf + stream->pos, n);
    stream->pos += n;
    return static_cast<int>(n);
}

int axutil_stream_get_len(axutil_stream_t *stream, const axutil_env_t *) {
    return stream ? static_cast<int>(stream->len - stream->pos) : 0;
}

const axis2_char_t *axutil_stream_get_buffer(const axutil_stream_t *stream, const axutil_env_t *) {
    if (!stream) return nullptr;
    // Before the first write there is no buffer, and a constant empty string takes its place so
    // that callers still get a terminated text.
    return stream->buf ? stream->buf + stream->pos : "";
}

}  // extern "C"
