// The command line: initargs, the help text and the version line.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "storesweep.h"
#include "storesweep_env.h"

// Turns the command line into process-wide settings and, for a client, the run record that the
// rest of the tool works on. Options are parsed in one pass: global settings change as each option
// is met, while the store name and dry-run flag stay local until the whole line has been accepted.
// A malformed line ends the process inside the help routine, so code after such a call relies on
// its not returning. Server mode combined with client options is instead reported to the caller by
// status, and server mode creates no run record here.
int server_mode;
int display_log_len_mode;
int waitsecs;
int wantcore = 1;
int max_dds_segs = SS_DEF_SEGS;

// The null entry ends the printing loop in help, so it must stay last.
const char *const storesweep_help_text[] = {
    "Syntax: storesweep [options] [-v <.sysvv name>]\nstoresweep options:\n",
    "\n",
    "--background(-b)               Run in server mode\n",
    "--nocore(-c)                   Do not dump core on panic\n",
    "--help(-h)                     Print this help text\n",
    "--loglevel(-l) <loglevel>      Output with this log level\n",
    "--dryrun(-n)                   Just print stats. Don't do any reclaim\n",
    "--version(-X)                  Print version string, compile date and\n",
    "                               time.\n",
    "--segments(-s) <numsegs>       Partition DDS to so many segments\n",
    "--loglen(-p)                   Print logpage queue len on master node\n",
    "--wait(-w) <secs>              In interactive mode, wait for injects\n",
    "\n",
    nullptr,
};

// The two tests of fmt belong together: a message goes out ahead of the text and selects the
// qor_death ending, while null skips both and leaves through exit(0).
void help(const char *fmt, ...)
{
    if (fmt != nullptr) {
        va_list ap;
        va_start(ap, fmt);
        qor_vprint(fmt, ap);
        va_end(ap);
        qor_print("\n");
    }
    for (const char *const *line = storesweep_help_text; *line != nullptr; line++)
        qor_print("%s", *line);
    if (fmt != nullptr)
        qor_death(nullptr);
    std::fflush(stdout);
    std::exit(0);
}

void log_version(void)
{
    log_info(0, "Storesweep version %s compiled on %s at %s.\n", storesweep_version_string(), storesweep_build_date(),
             storesweep_build_time());
}

void log_dryrun(void)
{
    log_info(0, "*** Dry run: No space will be freed ***\n");
}

namespace {

// A decimal number: an optional '-' and digits only, within a long.
bool strict_decimal(const char *text, long *out)
{
    const char *p = text[0] == '-' ? text + 1 : text;
    if (*p == '\0')
        return false;
    for (const char *q = p; *q != '\0'; q++) {
        if (*q < '0' || *q > '9')
            return false;
    }
    // strtol sets errno on overflow but does not clear it on success, so a stale value would
    // otherwise refuse a good number.
    errno = 0;
    *out = std::strtol(text, nullptr, 10);
    return errno == 0;
}

// A decimal number in [lo, hi], else the refusal of the option.
int decimal_arg(int opt, const char *text, long lo, long hi)
{
    long v = 0;
    if (!strict_decimal(text, &v) || v < lo || v > hi)
        help("Error -- bad number \"%s\" for option -%c", text, opt);
    return static_cast<int>(v);
}

// With a null flag field, getopt_long returns the letter in the last column, so long and short
// forms share one case in initargs. A new option needs its letter here, in the short option string
// and in the switch.
const struct option kLongOptions[] = {
    {"background", no_argument, nullptr, 'b'},
    {"nocore", no_argument, nullptr, 'c'},
    {"help", no_argument, nullptr, 'h'},
    {"loglevel", required_argument, nullptr, 'l'},
    {"dryrun", no_argument, nullptr, 'n'},
    {"loglen", no_argument, nullptr, 'p'},
    {"segments", required_argument, nullptr, 's'},
    {"vv", required_argument, nullptr, 'v'},
    {"wait", required_argument, nullptr, 'w'},
    {"version", no_argument, nullptr, 'X'},
    {nullptr, 0, nullptr, 0},
};

} // namespace

// Restarting the scan does not reset the globals: settings from an earlier call in the same
// process persist unless an option overwrites them.
int initargs(int argc, char **argv)
{
    char name[SS_NAME_LEN] = "";
    int have_name = 0, dryrun = 0;

    log_version();
    opterr = 0;
    optind = 0; // a fresh scan, also when called again in one process
    // "+": options end at the first other word, which is refused below; ":": a missing
    // argument is told from an unknown option.
    for (;;) {
        // Remembers the word about to be scanned, because optind may have moved past it when an
        // error is returned. For "-nz" as the first argument, both calls see 1, so the refusal of
        // 'z' prints the whole word "-nz".
        int at = optind == 0 ? 1 : optind;
        int c = getopt_long(argc, argv, "+:bchl:nps:v:w:X", kLongOptions, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'b':
            // Conflicts are checked after the loop, so "-b -n" and "-n -b" give the same result.
            server_mode = 1;
            break;
        case 'c':
            wantcore = 0;
            break;
        case 'h':
            help(nullptr);
        case 'l':
            // Takes effect at once, so with "-l 3 -s 4" the segment count logged at level 3 is
            // shown.
            loglevel = decimal_arg('l', optarg, INT32_MIN, INT32_MAX);
            break;
        case 'n':
            dryrun = 1;
            break;
        case 'p':
            display_log_len_mode = 1;
            break;
        case 's': {
            // The segment table holds 64 entries and the split divides by the count.
            long v = 0;
            if (!strict_decimal(optarg, &v))
                help("Error -- bad number \"%s\" for option -%c", optarg, 's');
            if (v < 1 || v > SS_MAX_SEGS)
                help("Error -- segments \"%s\" not between 1 and %d", optarg, SS_MAX_SEGS);
            max_dds_segs = static_cast<int>(v);
            log_info(3, "DDS Segs: %d\n", max_dds_segs);
            break;
        }
        case 'v':
            if (have_name)
                help("Error -- Only one vv name can be specified\n");
            // The longest accepted name has 31 characters, leaving room for the terminating zero.
            if (std::strlen(optarg) >= SS_NAME_LEN)
                help("Error -- volume name \"%s\" longer than %d chars", optarg, SS_NAME_LEN);
            // Names are joined with '|' into the listing filters: one holding it would match others.
            if (std::strchr(optarg, '|') != nullptr)
                help("Error -- volume name \"%s\" contains '|'", optarg);
            // An empty argument would otherwise set have_name and slip past the missing-name check
            // at the end.
            if (optarg[0] == '\0')
                help("Error -- must specify one ddstore vv name\n");
            qor_strncpy(name, optarg, sizeof name);
            have_name = 1;
            break;
        case 'w':
            waitsecs = decimal_arg('w', optarg, 0, INT32_MAX);
            break;
        // The version line was already logged before parsing began, so only the exit remains.
        case 'X':
            std::fflush(stdout);
            std::exit(0);
        // optopt holds the option's letter here, for "--wait" as well as "-w".
        case ':':
            if (optopt == 'w')
                help("Incorrect command parameters for w option");
            help("Incorrect command parameters");
        case '?':
            help("Error -- unknown option: %s", at < argc ? argv[at] : "");
        default:
            // Reached only if an option is added to the tables without a case here.
            qor_death("Unknown getopt_long_only() value: %02X", c);
        }
    }
    // For "-v store extra", optind stops at "extra", which is refused here.
    if (optind < argc)
        help("Error -- unknown option: %s", argv[optind]);

    if (server_mode) {
        if (dryrun || have_name || display_log_len_mode) {
            log_info(3, "Cannot use dryrun %d vvlstcnt %d log len mode %d in server mode\n", dryrun, have_name,
                     display_log_len_mode);
            return SS_ARGS_SERVER_CONFLICT;
        }
        return 0;
    }
    if (!have_name)
        help("Error -- must specify one ddstore vv name\n");
    // Only the name is known at this point; the id stays NODSK until the store is looked up.
    init_cur_dds(name, NODSK, DVI_NAME_KNOWN, dryrun);
    if (dryrun)
        log_dryrun();
    return 0;
}
