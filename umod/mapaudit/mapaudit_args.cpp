// The command line, the help text, the tunable tables with their touch files and the
// block-difference request of -j.
#include <errno.h>
#include <getopt.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "mapaudit.h"
#include "mapaudit_env.h"
#include "mapaudit_helper.h"

// Turns the command line into the global settings an audit runs by: mode flags, file paths, the
// list of volume names and the thread pool size. initargs takes the options in order and refuses
// bad values or combinations through help, which prints its message and the usage text and ends
// the run. It then reads the one touch file that belongs to the chosen mode; a touch file is
// matched by its path to a table of tunables. Those values must be in place before
// choose_thdpool_size picks among them. A block-difference request leaves this path early,
// answered while options are still being parsed.
int32_t mapaudit_var_def_thdpool = 16;
int32_t mapaudit_var_pst_pfrec_thdpool = 32;
int32_t mapaudit_var_report_invalid_meta = 0;
int32_t dfg_var_defrag_thdpool = 16;
int32_t dfg_var_max_defrag_ioctl_gb = 1;
int32_t dfg_var_defrag_l2bmap_free_pct = 33;
int32_t dfg_var_defrag_pct = 60;
int32_t updss_var_space_thdpool = 8;

// The variable's own C name is turned into the string that a touch file line must use, so renaming
// a variable also changes the accepted touch file syntax.
#define MA_VAR(var, desc, lo, hi) {&var, #var, desc, lo, hi, nullptr, nullptr, 0, 0, 0, 0}
// The null address marks the end of a table; touchfile_vars_list walks rows until it meets one, so
// each table has to finish with this row.
#define MA_VAR_END {nullptr, "", "", 0, 0, nullptr, nullptr, 0, 0, 0, 0}

// Also serves a run with -s: there is no separate table for it, only the post pfrec row here,
// which choose_thdpool_size picks out.
mkdef_t qor_mapaudit_var_table[] = {
    MA_VAR(mapaudit_var_def_thdpool, "default threadpool", 1, 64),
    MA_VAR(mapaudit_var_pst_pfrec_thdpool, "post pfrec threadpool", 1, 64),
    MA_VAR(mapaudit_var_report_invalid_meta, "report invalid SA metadata to Sysmgr when set", 0, 1),
    MA_VAR_END,
};

mkdef_t qor_defrag_var_table[] = {
    MA_VAR(dfg_var_defrag_thdpool, "defrag threadpool", 1, 64),
    MA_VAR(dfg_var_max_defrag_ioctl_gb, "max defrag IOCTL in GB per node", 1, 4294967295u),
    MA_VAR(dfg_var_defrag_l2bmap_free_pct, "min defrag SD/SD2 l2bmap free pct", 1, 100),
    MA_VAR(dfg_var_defrag_pct, "max pct of free pages for SD/SD2 defrag", 1, 100),
    MA_VAR_END,
};

mkdef_t qor_updss_var_table[] = {
    MA_VAR(updss_var_space_thdpool, "updatesnapspace threadpool", 1, 64),
    MA_VAR_END,
};

namespace {

// Slots that an entry leaves out are null, and help stops at the first null. An entry may fill all
// three, as --inj_btte does.
struct HelpEntry {
    const char *option;
    const char *lines[3];
};

// The help text, one entry per option in the long-option table's order.
const HelpEntry kHelp[] = {
    {"--all(-a)", {"Attempt to make all VVs consistent"}},
    {"--bmapsize(-b) <size>", {"Internal mapaudit TET option, bmap size"}},
    {"--nocore(-c)", {"Do not dump core on panic"}},
    {"--fakesd(-d)", {"Internal mapaudit TET option, fake SD start", "from 2T-2G"}},
    {"--elrootfile(-e) <path_name>", {"Internal mapaudit TET option, elroot path", "name"}},
    {"--family(-f)", {"Get SA/SD space for all volumes in", "family"}},
    {"--generate(-g)", {"Internal mapaudit TET option, generate fake", "SA file"}},
    {"--help(-h)", {"Print this help text"}},
    {"--threads(-i) <thread num>", {"Number of threads"}},
    {"--fakesa(-k) <path_name>", {"Internal mapaudit TET option, fake SA path", "name"}},
    {"--loglevel(-l) <loglevel>", {"Output with this log level"}},
    {"--sysmgr(-m)", {"Internal Sysmgr option, not for command", "line usage"}},
    {"--n(-n)", {"Do not fix errors"}},
    {"--output(-o) <path_name>", {"Internal mapaudit TET option, mapaudit output", "path name"}},
    {"--replay(-p)", {"Internal mapaudit TET option, replay with", "fake SA file"}},
    {"--fake_dmap(-q) <path_name>", {"Internal mapaudit TET option, fake dmap", "path name"}},
    {"--el2bmap(-r)", {"Report empty l2bmap"}},
    {"--pst_pfrec(-s)", {"Internal Sysmgr option, invoked post", "pfrec"}},
    {"--taskid(-t) <taskid>", {"Internal Sysmgr option, not for command", "line usage"}},
    {"--space(-u)", {"Estimate the SA/SD space usage"}},
    {"--vv(-v) <vv_name>", {"Check only the specified volume(s)"}},
    {"--inj_btte(-w) <vtte_level>",
     {"Internal for error injection, inject", "non-fixable L0 or fixable L1/L2/L3 vtte",
      "error while claiming exception ptbl"}},
    {"--l2cr (-x)", {"Do l2 bitmap cross reference audition"}},
    {"--y(-y)", {"Fix errors that are found"}},
    {"--l2defrag (-z)", {"Do l2 bitmap defrag calculation"}},
    {"--version(-X)", {"Print version string, compile date and", "time."}},
};

// Width of the option column. The longest option text, "--elrootfile(-e) <path_name>", takes 28
// characters and so keeps 3 blanks before its description; a text of 31 or more would run into it.
const int kHelpColumn = 31;

// With a null flag pointer getopt_long returns the last member, so a long option and its letter
// reach the same case in initargs. The letter j has no row here: it exists only as a short option.
const struct option kLongOptions[] = {
    {"all", no_argument, nullptr, 'a'},
    {"bmapsize", required_argument, nullptr, 'b'},
    {"nocore", no_argument, nullptr, 'c'},
    {"fakesd", no_argument, nullptr, 'd'},
    {"elrootfile", required_argument, nullptr, 'e'},
    {"family", required_argument, nullptr, 'f'},
    {"generate", no_argument, nullptr, 'g'},
    {"help", no_argument, nullptr, 'h'},
    {"threads", required_argument, nullptr, 'i'},
    {"fakesa", required_argument, nullptr, 'k'},
    {"loglevel", required_argument, nullptr, 'l'},
    {"sysmgr", no_argument, nullptr, 'm'},
    {"n", no_argument, nullptr, 'n'},
    {"output", required_argument, nullptr, 'o'},
    {"replay", no_argument, nullptr, 'p'},
    {"fake_dmap", required_argument, nullptr, 'q'},
    {"el2bmp", no_argument, nullptr, 'r'},
    {"pst_pfrec", no_argument, nullptr, 's'},
    {"taskid", required_argument, nullptr, 't'},
    {"space", no_argument, nullptr, 'u'},
    {"vv", required_argument, nullptr, 'v'},
    {"inj_btte", required_argument, nullptr, 'w'},
    {"l2cr", no_argument, nullptr, 'x'},
    {"y", no_argument, nullptr, 'y'},
    {"l2defrag", no_argument, nullptr, 'z'},
    {"version", no_argument, nullptr, 'X'},
    {nullptr, 0, nullptr, 0},
};
// Catches an option added to or dropped from the table without a look at the help text and the
// short option string, which have to be kept in step by hand.
static_assert(sizeof kLongOptions / sizeof kLongOptions[0] == 27, "26 long options and the end");

// The leading ':' tells a missing argument (':') from an unknown option ('?').
const char kShortOptions[] = ":ab:cde:f:ghi:j:k:l:mno:pq:rst:uv:w:xyzX";

const char kBadParameters[] = "Incorrect command parameters";

// Names become "|"-joined listing filters for sysmgr and name the log directory.
void add_name(const char *name)
{
    // A name fills its 32 bytes with its terminating zero: 31 characters at most.
    if (strlen(name) >= MA_NAME_LEN)
        help("Error -- volume name \"%s\" longer than %d chars", name, MA_NAME_LEN - 1);
    // Since the joined lists use '|' as separator, a name holding one would read as two names.
    if (strchr(name, '|') != nullptr)
        help("Error -- volume name \"%s\" contains '|'", name);
    // No bound is tested here because initargs allocates one slot per command-line word. A word
    // yields at most one name, whether through -v or as an operand, and the program's own name
    // yields none.
    qor_strncpy(vvlist[vvlstcnt++], name, MA_NAME_LEN);
}

// dst must have room for MA_PATH_LEN bytes, as the copy is bounded by that length and not by the
// real size of the buffer.
void set_path(char *dst, const char *arg)
{
    // The comparison includes equality so that the terminating zero still fits.
    if (strlen(arg) >= MA_PATH_LEN)
        help("Error -- file name \"%s\" longer than %d chars", arg, MA_PATH_LEN);
    qor_strncpy(dst, arg, MA_PATH_LEN);
}

void set_bmap_size(const char *arg)
{
    // strtoll reports overflow only through errno and does not clear it on success, so a stale
    // ERANGE from an earlier call would refuse a good number.
    errno = 0;
    char *end = nullptr;
    // Base 0 takes the prefix into account: "0x10" gives 16, "010" gives 8 and "10" gives 10. The
    // numbers read by strict_number are decimal only.
    long long v = strtoll(arg, &end, 0);
    if (*end != '\0')
        help("Error -- bmap size %s has extra characters", arg);
    // Tested before the range check, so that a number too far below zero, which strtoll turns into
    // the lowest long long, gets this message too.
    if (v < 0)
        help("%s", kBadParameters);
    // An overflowing value comes back as the highest long long together with ERANGE, so it is
    // refused before the cast to 32 bits could cut it down.
    if (errno == ERANGE || v > MA_MAX_BMAP_SZ)
        help("Error -- bmap size %s above %d", arg, MA_MAX_BMAP_SZ);
    bmap_sz = static_cast<uint32_t>(v);
}

// A whole decimal number within [lo, hi], else the parameters are refused (with the message
// given, or the general one).
long long strict_number(const char *arg, long long lo, long long hi, const char *refused = nullptr)
{
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(arg, &end, 10);
    // Four ways to fail: no digits at all, text after the number, overflow, or a value outside the
    // range. "0x10" is refused, since base 10 stops at the x, and so is "2" for -f, whose range is
    // 0 to 1.
    if (end == arg || *end != '\0' || errno == ERANGE || v < lo || v > hi) {
        // A message given by the caller must take exactly two int arguments, the lower and the
        // upper bound in that order.
        if (refused != nullptr)
            help(refused, static_cast<int>(lo), static_cast<int>(hi));
        help("%s", kBadParameters);
    }
    return v;
}

// The command-line word holding the option getopt_long could not match: the word it is inside
// while a group of short options goes on, else the one it has just passed.
const char *unknown_word(int argc, char **argv, int before)
{
    // For "-Qa" getopt_long rejects Q with letters still left in the word, so optind has not moved
    // and the word is argv[optind]. For "-aQ" the rejected letter is the last, optind has moved
    // on, and the word is the one before it. An unknown long option leaves optopt at 0 and takes
    // the second way as well.
    if (optopt != 0 && optind < argc && optind >= before) {
        const char *w = argv[optind];
        if (w[0] == '-' && w[1] != '-' && strchr(w + 1, optopt) != nullptr)
            return w;
    }
    return optind > 0 && optind - 1 < argc ? argv[optind - 1] : "";
}

// -j: the number of blocks in which the volume differs from its base, as the kernel counts them.
void block_difference(uint32_t vvid) QOR_NORETURN;
// Ends the process on every path, with the exit code telling the caller whether the count was
// obtained. Options after -j are therefore not looked at, and neither a volume name nor -a is
// needed.
void block_difference(uint32_t vvid)
{
    vvssdf_t *req = static_cast<vvssdf_t *>(ioctl_alloc(VVCMD_SSDIFF, sizeof(vvssdf_t)));
    if (req == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Cannot allocate the VVCMD_SSDIFF request.\n");
    req->vvssdf_hdr.io_node = static_cast<uint8_t>(cluster_my_node_id());
    req->vvssdf_ss1id = vvid;
    req->vvssdf_ss2id = NODSK;
    req->vvssdf_va = 0;
    req->vvssdf_len = 0;
    req->vvssdf_totaldiff = 0;
    req->vvssdf_verbose = 0;
    int status = ioctl_check(&req->vvssdf_hdr);
    if (status != 0) {
        // The error text is printed with a length limit, so it need not end in a zero when it
        // fills its field. It lives inside the request, which is why the request is freed only
        // afterwards.
        printf("error: VVCMD_SSDIFF of volume %u failed with status %d: %.*s\n", vvid, status, IO_ERTXT_LEN,
               req->vvssdf_hdr.io_ertxt);
        ioctl_free(req);
        fflush(stdout);
        exit(MA_EXIT_ERROR);
    }
    printf("Found %llu differing blocks \n", static_cast<unsigned long long>(req->vvssdf_totaldiff));
    ioctl_free(req);
    fflush(stdout);
    exit(MA_EXIT_OK);
}

} // namespace

// A null fmt gives the plain usage text with no error line, as -h wants. The option checks put no
// return after their call, so they depend on this function ending the run: add_name, for one,
// would otherwise go on to store the name it has just refused.
void help(const char *fmt, ...)
{
    if (fmt != nullptr) {
        va_list ap;
        va_start(ap, fmt);
        vfprintf(stdout, fmt, ap);
        va_end(ap);
        fputs("\n", stdout);
    }
    fputs("Syntax: mapaudit [options] [<list of vv or snap names>]\nmapaudit options:\n", stdout);
    fputs("\n", stdout);
    for (const HelpEntry &e : kHelp) {
        fprintf(stdout, "%-*s%s\n", kHelpColumn, e.option, e.lines[0]);
        // The index bound is needed besides the null test, because an entry with all three lines
        // filled has no null behind them.
        for (size_t i = 1; i < sizeof e.lines / sizeof e.lines[0] && e.lines[i] != nullptr; i++)
            fprintf(stdout, "%*s%s\n", kHelpColumn, "", e.lines[i]);
    }
    fputs("\n", stdout);
    // All three tables are listed whatever the mode, though a run reads only one of the files.
    touchfile_vars_list(mapaudit_path(MA_PATH_MAPAUDIT_VARS).c_str());
    touchfile_vars_list(mapaudit_path(MA_PATH_DEFRAG_VARS).c_str());
    touchfile_vars_list(mapaudit_path(MA_PATH_UPDSS_VARS).c_str());
    fflush(stdout);
    qor_death(nullptr);
}

// The match is on the exact path text that mapaudit_path returns, so the same file spelled another
// way finds no table. Both callers assert on the null result.
mkdef_t *get_touchfile_var_table(const char *path)
{
    if (mapaudit_path(MA_PATH_MAPAUDIT_VARS) == path)
        return qor_mapaudit_var_table;
    if (mapaudit_path(MA_PATH_DEFRAG_VARS) == path)
        return qor_defrag_var_table;
    if (mapaudit_path(MA_PATH_UPDSS_VARS) == path)
        return qor_updss_var_table;
    return nullptr;
}

void touchfile_vars_init(const char *path)
{
    mkdef_t *table = get_touchfile_var_table(path);
    MA_ASSERT(table != nullptr);
    // The e flag closes the file on exec, so a child process does not inherit it.
    FILE *fp = fopen(path, "re");
    if (fp == nullptr) {
        // errno is saved before anything else runs, since evaluating or printing the message could
        // change it. A file that cannot be opened is no error: the values already in the variables
        // stay.
        int err = errno;
        log_info(5, nullptr, "Cannot open touchfile %s, errno is %d: %s\n", path, err, strerror(err));
        return;
    }
    log_info(-1, nullptr, "Parsing vars from %s\n", path);
    // Lines are taken whole: the tail of a long comment is never read as a setting.
    char *line = nullptr;
    // getline enlarges one buffer and reuses it for the following lines; it is freed once, after
    // the loop.
    size_t cap = 0;
    while (getline(&line, &cap, fp) > 0) {
        // A comment stays one, whatever it holds.
        if (line[0] == '#')
            continue;
        // %lli also takes hexadecimal and octal, so "name=0x10" sets 16 and "name=010" sets 8. A
        // blank before '=' becomes part of the name.
        char name[MKVAR_NAME_LEN];
        long long value = 0;
        // The name fits the table's 48-byte names; a longer one does not match.
        if (sscanf(line, "%47[^=*]=%lli", name, &value) == 2) {
            // Starts empty so that the message below is well formed even if no reason is filled
            // in.
            char reason[256] = "";
            if (qor_mkvar_set(table, name, value, reason) == 0)
                log_info(-1, nullptr, "vars: %s set to %#x\n", name, static_cast<unsigned>(value));
            else
                log_info(-1, nullptr, "vars: could not set %s to %lld because %s\n", name, value, reason);
        } else {
            // Blank lines end up here too. A bad line is only logged, and the lines after it are
            // still applied.
            log_info(-1, nullptr, "vars: could not parse %s\n", line);
        }
    }
    free(line);
    fclose(fp);
}

void touchfile_vars_list(const char *path)
{
    mkdef_t *table = get_touchfile_var_table(path);
    MA_ASSERT(table != nullptr);
    log_info(-1, nullptr, "\n\nDump touchfile %s vars table:\n\n", path);
    for (mkdef_t *row = table; row->mkd_addr != nullptr; row++)
        log_info(-1, nullptr, "%-*s -- %s\n", MKVAR_NAME_LEN, row->mkd_name, row->mkd_desc);
    log_info(-1, nullptr, "\n");
}

// Tests the modes in the order in which initargs chooses the touch file, so the value taken comes
// from the table just read. With both -u and -z the space estimate wins, which gives 8 threads
// unless its touch file says otherwise.
void choose_thdpool_size(void)
{
    if (sasdspace)
        global_thdpool_sz = updss_var_space_thdpool;
    else if (l2defrag)
        global_thdpool_sz = dfg_var_defrag_thdpool;
    else if (pst_pfrec)
        global_thdpool_sz = mapaudit_var_pst_pfrec_thdpool;
    else
        global_thdpool_sz = mapaudit_var_def_thdpool;
}

int initargs(int argc, char **argv)
{
    // Frees the list of an earlier call, and the new one is sized for the present command line;
    // the count goes back to 0 with it.
    qor_free(vvlist);
    vvlist = static_cast<char(*)[MA_NAME_LEN]>(qor_alloc(static_cast<size_t>(argc > 0 ? argc : 1) * MA_NAME_LEN));
    if (vvlist == nullptr)
        return 1;
    vvlstcnt = 0;
    // Silences getopt's own messages, as help prints the error instead.
    opterr = 0;
    // 0 starts getopt afresh, so that a test may parse more than one command line.
    optind = 0;
    log_version();
    bool k = false, e = false, o = false, q = false;
    for (;;) {
        // Remembered for unknown_word, which has to tell a word still being scanned from one
        // already passed.
        int before = optind;
        int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'a': mapaudit_all = 1; break;
        case 'b': set_bmap_size(optarg); break;
        case 'c': wantcore = 0; break;
        // In 512-byte blocks this is the 2T-2G of the help text: 2^32 - 2^22 blocks.
        case 'd': fake_r5 = 0xffc00000u; break;
        case 'e': set_path(elroot_name, optarg); e = true; break;
        case 'f': whole_family = static_cast<uint8_t>(strict_number(optarg, 0, 1)); break;
        case 'g': fakesa_new = 1; break;
        // No break is needed, because help ends the run; the same goes for -j, -X and the two
        // error cases below.
        case 'h': help(nullptr);
        case 'i':
            // The lower bound of 1 matters beyond the message: 0 in global_thdpool_sz means that
            // no size was chosen, and is tested for at the end.
            global_thdpool_sz = static_cast<int32_t>(
                strict_number(optarg, 1, MA_MAX_THREADS, "Error -- Thread pool size should be b/w %d to %d"));
            break;
        case 'j': block_difference(static_cast<uint32_t>(strict_number(optarg, 0, UINT32_MAX)));
        case 'k': set_path(fakesa_name, optarg); k = true; break;
        case 'l': loglevel = static_cast<int32_t>(strict_number(optarg, INT32_MIN, INT32_MAX)); break;
        case 'm': manual_run = 0; break;
        case 'n': adm_fix = 0; break;
        case 'o': set_path(mapaudit_output, optarg); o = true; break;
        // just_do_it makes check_vvfamily skip asking sysmgr for leave to start.
        case 'p': fakesa_replay = 1; just_do_it = 1; break;
        case 'q': set_path(fake_dmap_name, optarg); fake_dmap_flag = 1; q = true; break;
        case 'r': report_empty_l2bmap = 2; break;
        case 's': pst_pfrec = 1; break;
        case 't': taskid = static_cast<uint32_t>(strict_number(optarg, 0, UINT32_MAX)); break;
        // Options act in the order given, so "-l 5 -u" ends with log level -1 but "-u -l 5" with
        // 5.
        case 'u': sasdspace = 1; just_do_it = 1; loglevel = -1; break;
        case 'v': add_name(optarg); break;
        case 'w':
            inj_btte_level = static_cast<int32_t>(strict_number(optarg, 0, 3));
            atomic_set(&inj_btte, 1);
            break;
        case 'x': l2cr = 1; break;
        case 'y': adm_fix = 1; break;
        case 'z': l2defrag = 1; break;
        case 'X': fflush(stdout); qor_death(nullptr);
        case '?': help("Error -- unknown option: %s", unknown_word(argc, argv, before));
        case ':': help("%s", kBadParameters);
        default: qor_death("Unknown getopt_long_only() value: %02X", c);
        }
    }
    // What is left after the options are volume names, added to those given with -v.
    for (int i = optind; i < argc; i++)
        add_name(argv[i]);
    // An estimate only counts: a fix on its walk would write tables it never checked.
    if (sasdspace && adm_fix) {
        // Done after the whole command line is read, so that "-y -u" and "-u -y" end alike.
        adm_fix = 0;
        sasd_fix_ignored = 1;
    }

    if (vvlstcnt == 0 && !mapaudit_all)
        help("Error -- must specify some vv name or use '-a' option\n");
    if (fakesa_new && fakesa_replay)
        help("Error -- can not create and replay fake sa file at same time.\n");
    if (mapaudit_all && k)
        help("Error -- must specify vv name with fake sa file\n");
    // The fake SA, elroot and output files are accepted only together: -k and -e without -o are
    // refused. A fake dmap needs all three as well, and has its own message.
    if (q) {
        if (!(k && e && o))
            help("Error -- must give fake sa file name, elroot file name, fake dmap file & mapaudit_output file name "
                 "at same time.\n");
    } else if ((k || e || o) && !(k && e && o)) {
        help("Error -- must give fake sa file name, elroot file name & mapaudit_output file name at same time.\n");
    }

    std::string touchfile =
        mapaudit_path(sasdspace ? MA_PATH_UPDSS_VARS : l2defrag ? MA_PATH_DEFRAG_VARS : MA_PATH_MAPAUDIT_VARS);
    touchfile_vars_init(touchfile.c_str());
    // Has to follow the touch file, which may change the defaults picked here. A size given with
    // -i is not 0 and so takes precedence.
    if (global_thdpool_sz == 0)
        choose_thdpool_size();
    return 0;
}
