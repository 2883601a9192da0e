#pragma once

// What one watch run did: the summary printed and POSTed (`--notify`), and the change report
// beside its packages (a GBK CSV for a spreadsheet and a short HTML page for a browser).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "text/gbk_text.h"

namespace shelf {

/// How a watch run ended; each has its own exit status (cli/cli_app.h).
enum class WatchOutcome {
    nothing_new,  ///< nothing new, changed or gone: no package written
    written,      ///< new or changed items written (or items gone)
    failed,       ///< a source could not be listed, or items failed or were not written
    interrupted,  ///< stopped: the next run resumes it
};

/// One line of the change report.
struct WatchReportLine {
    enum class Kind { fresh, changed, missing, gone };
    Kind kind = Kind::fresh;
    std::string source;  ///< the source's address (UTF-8)
    Text item_id;
    Text name;             ///< as listed (the last known name for missing and gone items)
    Text old_price;        ///< listed last time (changed, missing, gone)
    Text new_price;        ///< listed now (new, changed)
    Text written_price;    ///< in the package this run wrote, after the copy rules
    bool written = false;  ///< new and changed: the row is in this run's package
};

struct WatchSourceSummary {
    std::string address;
    bool listed = false;
    int listed_count = 0;
    int fresh = 0;
    int changed = 0;
    int missing = 0;
    int gone = 0;
};

struct WatchRunSummary {
    std::int64_t run_id = 0;
    bool resumed = false;  ///< it finished a run that an earlier process had begun
    std::string folder;    ///< UTF-8
    std::vector<WatchSourceSummary> sources;
    int new_written = 0;
    int changed_written = 0;
    int not_written = 0;  ///< new or changed items that failed or were not reached
    int missing = 0;
    int gone = 0;
    std::vector<std::string> packages;  ///< UTF-8 paths
    std::string report_csv;
    std::string report_html;
    WatchOutcome outcome = WatchOutcome::nothing_new;
    int exit_code = 0;
    std::vector<WatchReportLine> lines;
};

/// The outcome's word in the summary ("nothing_new", "written", "failed", "interrupted").
const char* watch_outcome_word(WatchOutcome outcome);

/// The summary as JSON (UTF-8, snake_case keys). It also carries a one-paragraph text in the
/// shapes that group-robot webhooks read (`msgtype`/`text.content`, `msg_type`/`content.text`).
std::string watch_summary_json(const WatchRunSummary& summary);

/// The report's CSV file (GBK, CR LF): one row per new, changed, missing or gone item.
Text watch_report_csv(const WatchRunSummary& summary);
/// The report's page (UTF-8 HTML, texts escaped).
std::string watch_report_html(const WatchRunSummary& summary);
/// Writes both into `folder` (report.csv, report.html), each whole or not at all; sets the
/// summary's report paths. False with `error` when one could not be written.
bool write_watch_report(WatchRunSummary& summary, const std::filesystem::path& folder,
                        std::string& error);

/// POSTs `json` to `url` (http or https, the network settings' routes apply). True on a 2xx
/// answer; otherwise `error` says what came back.
bool post_watch_summary(const std::string& url, const std::string& json, std::string& error);

}  // namespace shelf
