// The command line: "-m" and "-t" for the system manager, the volume names.
#include <getopt.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "sharetally.h"

namespace sharetally {

const char kHelpText[] = "Syntax: sharetally [options] [<list of vv names>]\nsharetally options:\n"
                         "\n"
                         "--sysmgr(-m)                   Internal Sysmgr option, not for command\n"
                         "                               line usage\n"
                         "--taskid(-t) <taskid>          Internal Sysmgr option, not for command\n"
                         "                               line usage\n";

// Never returns, so callers need neither a return nor a break after it.
void help(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    qor_vprint(fmt, ap);
    va_end(ap);
    qor_print("\n");
    qor_print("%s", kHelpText);
    // A refused command line is a failure: the system manager and scripts see it in the status.
    std::fflush(stdout);
    qor_death(nullptr);
}

namespace {

// Accepts a whole decimal number up to 4294967295 and writes id only on success.
bool task_id(const char *text, uint32_t &id)
{
    // strtoull sets errno on overflow but never clears it, so an old value would look like a
    // failure.
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    // Refuses text without digits, trailing characters as in "12x", and a leading minus, which
    // strtoull would accept and wrap to a large unsigned value.
    if (errno != 0 || end == text || *end != '\0' || *text == '-' || v > UINT32_MAX)
        return false;
    id = static_cast<uint32_t>(v);
    return true;
}

} // namespace

int initargs(int argc, char **argv)
{
    static const struct option kLong[] = {
        {"sysmgr", no_argument, nullptr, 'm'},
        {"taskid", required_argument, nullptr, 't'},
        {nullptr, 0, nullptr, 0},
    };
    // Kept apart from taskid because 0 is an id that "-t 0" may give.
    bool have_task = false;
    opterr = 0;
    optind = 1;
    for (;;) {
        // Taken before the call because getopt_long moves optind on; the unknown-option message
        // quotes this word.
        int at = optind;
        // The leading ':' makes a missing argument come back as ':' rather than '?', so it gets
        // its own message.
        int c = getopt_long(argc, argv, ":mt:", kLong, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'm':
            sysmgr_mode = true;
            break;
        case 't':
            if (!task_id(optarg, taskid))
                help("Incorrect command parameters");
            have_task = true;
            break;
        case ':':
            help("Incorrect command parameters");
        default:
            help("ERROR: unknown command: %s", at < argc ? argv[at] : "");
        }
    }
    // Repeated names count towards this limit, since get_vv_info drops them only later.
    if (argc - optind > ST_MAX_VVS) {
        qor_print("ERROR: too many VVs given\n");
        std::fflush(stdout);
        std::exit(ST_EXIT_ERROR);
    }
    for (int i = optind; i < argc; i++) {
        // Names are joined with '|' into the listing's filter: one holding it would select others.
        if (std::strchr(argv[i], '|') != nullptr)
            help("Error -- volume name \"%s\" contains '|'", argv[i]);
        // The longest name accepted is SS_NAME_LEN - 1 characters, leaving room for the
        // terminating zero.
        if (std::strlen(argv[i]) >= SS_NAME_LEN)
            help("Error -- volume name \"%s\" longer than %d chars", argv[i], SS_NAME_LEN - 1);
        // Stores the pointer, not a copy: the argv strings must stay unchanged for the whole run.
        vvlist.push_back(argv[i]);
    }
    // Checked after the loop so that -m and -t may come in either order; -t without -m is
    // accepted.
    if (sysmgr_mode && !have_task)
        help("TaskID not given");
    if (vvlist.empty())
        help("No VV is given");
    vvlstcnt = static_cast<unsigned>(vvlist.size());
    return 0;
}

} // namespace sharetally
