// Whole-file writes of the certificate stores, user maps and key files.
//
// A store file is never rewritten in place: the new bytes go to "<file>.tmp" in the same folder,
// created 0600 (or the mode asked for) before its first byte and synced, which then replaces the file by rename. A crash or
// a full disk therefore leaves either the old file or the new one, never a cut one. A folder that
// has to be made on the way is made 0700.
#ifndef VASA_STORE_FILE_H
#define VASA_STORE_FILE_H

#include <string>

#include <sys/types.h>

// Replaces `path` with `bytes`. False (logged, the old file untouched) when any step fails. `mode`:
// a file that others may read (the provider uid) asks for more than the stores' 0600.
bool vasa_store_write(const std::string &path, const std::string &bytes, mode_t mode = 0600);

// The same without waiting for the disk: for a file that matters only while the programs that share
// it run (the gateway command file; both programs read every store afresh when they start).
bool vasa_store_replace(const std::string &path, const std::string &bytes);

// The same as vasa_store_write, but only when `path` does not exist yet: an existing file is kept and
// the result is false.
bool vasa_store_create(const std::string &path, const std::string &bytes, mode_t mode = 0600);

// The whole file. False when it cannot be opened or read to its end.
bool vasa_store_read(const std::string &path, std::string &bytes);

// True when something exists at `path`, readable or not.
bool vasa_store_present(const std::string &path);

// Whether a store loads `path` at start: true when the file can be read. A file that is there but
// cannot be read is logged and sets `unread`, since rewriting it would destroy what it holds.
bool vasa_store_loadable(const std::string &path, bool &unread);

// Log lines of a store change that did not happen; both answer false for `return ...`.
bool vasa_store_refused(const std::string &path);  // the file held what a rewrite would drop
bool vasa_store_not_kept(const std::string &path); // the file could not be rewritten

// Tests only: called with the temporary file's path once it is written and synced, before it replaces
// the old file. A hook that answers false stops the write there, as a crash at that point would (the
// temporary file stays); null removes the hook.
typedef bool (*VasaStoreWriteHook)(const std::string &tmpPath);
void vasa_set_store_write_hook(VasaStoreWriteHook hook);

#endif
