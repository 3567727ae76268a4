/*
 * Names the outcome file of a command and matches the first line of its text against the three
 * known forms; later lines are ignored.
 */
#include "vasa_gw_command.h"

std::string command_outcome_path(const std::string &command_file) { return command_file + ".outcome"; }

VpCommandOutcome vp_parse_command_outcome(const std::string &text, const std::string &word, std::string &why) {
    why.clear();
    const std::string line = text.substr(0, text.find('\n'));
    struct Form {
        const char *status;
        VpCommandOutcome outcome;
    };
    static const Form kForms[] = {{"OK ", VP_OUTCOME_OK}, {"FAILED ", VP_OUTCOME_FAILED}, {"IGNORED ", VP_OUTCOME_IGNORED}};
    for (const Form &f : kForms) {
        const std::string head = f.status + word;
        if (line.compare(0, head.size(), head) != 0) continue;
        const std::string rest = line.substr(head.size());
        // The word whole: "OK REFRESH_CAxyz" is not an outcome of "REFRESH_CA".
        if (f.outcome == VP_OUTCOME_FAILED) {
            // For the word REFRESH_CA, "FAILED REFRESH_CA: no file" leaves ": no file" here and
            // why becomes "no file"; without the colon and space the line counts as no outcome.
            if (rest.compare(0, 2, ": ") != 0) return VP_OUTCOME_NONE;
            why = rest.substr(2);
            return f.outcome;
        }
        return rest.empty() ? f.outcome : VP_OUTCOME_NONE;
    }
    return VP_OUTCOME_NONE;
}
