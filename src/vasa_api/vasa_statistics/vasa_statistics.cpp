/*
 * Logs the statistics manifests a client sends, within a fixed number of lines, and refuses the
 * three statistics queries. The context call checks the session, gives it back, and then walks
 * manifests, entities and counters, passing each line through a local budget object. That object
 * decides whether the line is written or merely counted, and reports the count when the function
 * ends.
 */
#include "vasa_statistics/vasa_statistics.h"

#include <cstdarg>
#include <cstdio>

#include "log.h"
#include "vasa_session_helper.h"

namespace {

// INFO lines up to the call's budget; the lines past it are counted and named in one last line.
class LineBudget {
public:
    LineBudget(const LineBudget &) = delete;
    LineBudget &operator=(const LineBudget &) = delete;
    LineBudget() = default;
    // Runs when the logging function returns, so the summary comes after all other lines and uses
    // the slot that line() keeps free.
    ~LineBudget() {
        if (skipped_ > 0) VP_LOG(LOG_INFO, "vasa_setStatisticsContext: %ld more lines left out\n", skipped_);
    }
    // In the attribute the hidden `this` is argument 1, hence 2 for the format and 3 for the first
    // value.
    void line(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        // One line less than the limit of 64, to leave room for the summary. A hundred empty
        // manifests ask for 2 + 3 * 100 = 302 lines: 63 are written, 239 are counted, and the
        // summary is the 64th.
        if (written_ >= kStatisticsContextLogLines - 1) {
            ++skipped_;
            return;
        }
        ++written_;
        // Longer text is cut to 511 characters; vsnprintf still ends it with a null.
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // Passed as an argument, not as the format: the text may hold a client's "%" signs.
        VP_LOG(LOG_INFO, "%s", text);
    }

private:
    int written_ = 0;
    long skipped_ = 0;
};

bool not_implemented(Vasa_VASAFault &fault) { return vasa_fail(fault, NOT_IMPLEMENTED, ""); }

}  // namespace

bool vasa_setStatisticsContext(const Vasa_HttpCookies &httpCookies,
                               const std::vector<Vasa_ArrayStatisticsManifest> &manifests, Vasa_VASAFault &fault) {
    // Only a client with a session may write to the log.
    VasaSessionGuard session;
    // A fault of its own, so that borrowing cannot touch the caller's when it succeeds.
    Vasa_VASAFault sessionFault;
    if (!session.borrow(httpCookies, sessionFault)) {
        VP_LOG(LOG_SEVERE, "vasa_setStatisticsContext, Invalid session");
        fault = sessionFault;
        return false;
    }
    // The rest reads only the request, so the session need not be held while the lines are
    // written.
    session.release();
    LineBudget log;
    log.line("=== Begin vasa_setStatisticsContext\n\n");
    log.line("Input params: Size of ArrayStatisticsManifest List: %zu\n", manifests.size());
    // The loops run to the end even when the budget is spent, which is what makes the final count
    // exact. One manifest with one entity and one counter asks for 2 + 3 + 3 + 2 = 10 lines.
    for (const Vasa_ArrayStatisticsManifest &manifest : manifests) {
        log.line("arrStatsMnfst.arrayId: %s\n", log_client_text(manifest.arrayId).c_str());
        log.line("Size of EntityStatisticsManifest list: %zu\n", manifest.entityStatsManifest.size());
        log.line("ArrayStatisticsManifest.EntityStatisticsManifest:\n");
        for (const Vasa_EntityStatisticsManifest &entity : manifest.entityStatsManifest) {
            log.line("entityTypeName: %d\n", static_cast<int>(entity.entityTypeName));
            log.line("Size of counterInfo: %zu\n", entity.counterInfo.size());
            log.line("ArrayStatisticsManifest.EntityStatisticsManifest.CounterInfo:\n");
            for (const Vasa_CounterInfo &counter : entity.counterInfo) {
                log.line("counterInfo.counterId: %d\n", counter.counterId);
                log.line("Size of NameValue pair list: %zu\n", counter.nameValue.size());
            }
        }
    }
    return true;
}

bool vasa_queryAssociatedStatisticsForEntity(const Vasa_HttpCookies &, const std::string &,
                                             const std::vector<std::string> &, std::vector<Vasa_AssociatedStatistics> &,
                                             Vasa_VASAFault &fault) {
    VP_LOG(LOG_INFO, "=== Begin vasa_queryAssociatedStatisticsForEntity ===\n\n");
    return not_implemented(fault);
}

bool vasa_queryAssociatedStatisticsManifestForArray(const Vasa_HttpCookies &,
                                                    const std::vector<Vasa_ArrayStatisticsManifest> &,
                                                    std::vector<Vasa_ArrayStatisticsManifest> &,
                                                    Vasa_VASAFault &fault) {
    VP_LOG(LOG_INFO, "=== Begin vasa_queryAssociatedStatisticsManifestForArray\n\n");
    return not_implemented(fault);
}

bool vasa_queryBackingStoragePools(const Vasa_HttpCookies &, const std::vector<std::string> &,
                                   std::vector<Vasa_BackingStoragePool> &, Vasa_VASAFault &fault) {
    return not_implemented(fault);
}
