// The outcome of a gateway command, shared by the gateway (which writes it) and the provider (which
// reads it). Before the gateway deletes the command file it leaves one line beside it, in
// "<command file>.outcome":
//
//   "OK <word>"              the command was carried out (REFRESH_PROVIDER_CERT: taken up)
//   "FAILED <word>: <why>"   it was not; the gateway keeps what it had
//   "IGNORED <word>"         a word the gateway has nothing to do for (REFRESH_CLIENT)
//
// The file is renamed into place whole, before the command file goes, so a reader that sees the
// command file gone finds the outcome already there.
#ifndef VASA_GW_COMMAND_H
#define VASA_GW_COMMAND_H

#include <string>

// Where the outcome of the command in `command_file` is written: the same name with ".outcome".
std::string command_outcome_path(const std::string &command_file);

enum VpCommandOutcome {
    VP_OUTCOME_NONE,     // no outcome line, or one for another word
    VP_OUTCOME_OK,
    VP_OUTCOME_FAILED,   // `why` holds the gateway's reason
    VP_OUTCOME_IGNORED,
};

// What the outcome `text` (the file's bytes) says about the command `word`.
VpCommandOutcome vp_parse_command_outcome(const std::string &text, const std::string &word, std::string &why);

#endif
