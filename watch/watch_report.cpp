/*
 * Turns a finished watch run's summary into its outputs: a JSON text, a GBK CSV, a UTF-8 HTML
 * page, and an HTTP POST of the JSON. Item fields are GBK and are converted to UTF-8 for JSON and
 * HTML. The CSV stays GBK and converts the UTF-8 captions and sources instead. write_watch_report
 * stores both report paths in the summary before writing, so JSON built afterwards names them.
 * Each line kind has a fixed key and a Chinese caption, and the HTML uses the key as the row's
 * class.
 */
#include "watch/watch_report.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "net/timed_request.h"
#include "text/file_io.h"

namespace shelf {

namespace {

using Kind = WatchReportLine::Kind;

const char* kind_word(Kind kind) {
    switch (kind) {
        case Kind::fresh:
            return "new";
        case Kind::changed:
            return "changed";
        case Kind::missing:
            return "missing";
        case Kind::gone:
            return "gone";
    }
    // Reached only for a value outside the enum's four cases; the empty text keeps the function
    // total.
    return "";
}

/// The kind as the report's reader sees it (UTF-8).
const char* kind_caption(Kind kind) {
    switch (kind) {
        case Kind::fresh:
            return "新品";
        case Kind::changed:
            return "改价改名";
        case Kind::missing:
            return "本次未见";
        case Kind::gone:
            return "已下架";
    }
    return "";
}

/// A CSV field: quoted when it holds a quote, a comma or a line end.
std::string csv_field(const std::string& text) {
    // A field with none of these is written bare. Inside quotes each quote is doubled, so a"b
    // becomes "a""b".
    if (text.find_first_of("\",\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string html_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string plain_text(const WatchRunSummary& s) {
    std::string text = "青岚货架镜 监控: ";
    text += std::to_string(s.new_written) + " 个新品, " + std::to_string(s.changed_written) +
            " 个改价改名, " + std::to_string(s.gone) + " 个下架";
    // Unwritten items and unlisted sources appear only when there are any, and the report path
    // only once it is set.
    if (s.not_written > 0) text += ", " + std::to_string(s.not_written) + " 个未写入";
    for (const WatchSourceSummary& source : s.sources)
        if (!source.listed) text += "; 未能列出 " + source.address;
    if (!s.report_html.empty()) text += "; 报告: " + s.report_html;
    return text;
}

}  // namespace

const char* watch_outcome_word(WatchOutcome outcome) {
    switch (outcome) {
        case WatchOutcome::nothing_new:
            return "nothing_new";
        case WatchOutcome::written:
            return "written";
        case WatchOutcome::failed:
            return "failed";
        case WatchOutcome::interrupted:
            return "interrupted";
    }
    return "";
}

std::string watch_summary_json(const WatchRunSummary& s) {
    using nlohmann::json;
    json j;
    j["run_id"] = s.run_id;
    j["resumed"] = s.resumed;
    j["outcome"] = watch_outcome_word(s.outcome);
    j["exit_code"] = s.exit_code;
    j["new_written"] = s.new_written;
    j["changed_written"] = s.changed_written;
    j["not_written"] = s.not_written;
    j["missing"] = s.missing;
    j["gone"] = s.gone;
    j["folder"] = s.folder;
    j["packages"] = s.packages;
    j["report_csv"] = s.report_csv;
    j["report_html"] = s.report_html;
    json sources = json::array();
    for (const WatchSourceSummary& source : s.sources) {
        // The keys differ from the summary's field names: listed_count goes out as listed_items
        // and fresh as new.
        sources.push_back({{"address", source.address},
                           {"listed", source.listed},
                           {"listed_items", source.listed_count},
                           {"new", source.fresh},
                           {"changed", source.changed},
                           {"missing", source.missing},
                           {"gone", source.gone}});
    }
    j["sources"] = sources;
    json items = json::array();
    for (const WatchReportLine& line : s.lines) {
        items.push_back({{"kind", kind_word(line.kind)},
                         {"source", line.source},
                         {"item_id", gbk_to_utf8(line.item_id)},
                         {"name", gbk_to_utf8(line.name)},
                         {"old_price", gbk_to_utf8(line.old_price)},
                         {"new_price", gbk_to_utf8(line.new_price)},
                         {"written_price", gbk_to_utf8(line.written_price)},
                         {"written", line.written}});
    }
    j["items"] = items;
    const std::string text = plain_text(s);
    // The same plain text sits under two key layouts, msgtype/text.content and
    // msg_type/content.text, so a receiver expecting either shape finds a message.
    j["msgtype"] = "text";
    j["text"] = {{"content", text}};
    j["msg_type"] = "text";
    j["content"] = {{"text", text}};
    // The replace handler writes U+FFFD for invalid UTF-8 in any string instead of throwing.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

Text watch_report_csv(const WatchRunSummary& s) {
    // The UTF-8 header row is converted, so the whole file is GBK with CRLF line ends.
    Text csv = utf8_to_gbk("类别,来源,宝贝ID,宝贝名称,原价格,新价格,写入价格,已写入数据包\r\n");
    for (const WatchReportLine& line : s.lines) {
        csv += utf8_to_gbk(kind_caption(line.kind));
        csv += "," + csv_field(utf8_to_gbk(line.source));
        csv += "," + csv_field(line.item_id);
        csv += "," + csv_field(line.name);
        csv += "," + csv_field(line.old_price);
        csv += "," + csv_field(line.new_price);
        csv += "," + csv_field(line.written_price);
        // Written lines get yes. Only fresh or changed lines left unwritten get no, and missing or
        // gone lines that are not written get an empty cell.
        csv +=
            "," +
            utf8_to_gbk(line.written
                            ? "是"
                            : (line.kind == Kind::fresh || line.kind == Kind::changed ? "否" : ""));
        csv += "\r\n";
    }
    return csv;
}

std::string watch_report_html(const WatchRunSummary& s) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<title>青岚货架镜 监控报告</title><style>body{font-family:sans-serif;margin:2em}"
        "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:4px 8px}"
        ".new{background:#eaffea}.changed{background:#fff7e0}.gone{background:#fde8e8}"
        "</style></head><body>\n<h1>监控报告</h1>\n<p>" +
        html_escaped(std::to_string(s.new_written) + " 个新品，" +
                     std::to_string(s.changed_written) + " 个改价改名，" + std::to_string(s.gone) +
                     " 个下架，" + std::to_string(s.missing) + " 个本次未见") +
        "</p>\n";
    if (!s.packages.empty()) {
        page += "<p>数据包：</p><ul>\n";
        for (const std::string& package : s.packages)
            page += "<li>" + html_escaped(package) + "</li>\n";
        page += "</ul>\n";
    }
    page +=
        "<table><tr><th>类别</th><th>来源</th><th>宝贝ID</th><th>宝贝名称</th>"
        "<th>价格</th><th>写入价格</th></tr>\n";
    for (const WatchReportLine& line : s.lines) {
        // Fresh lines show the new price, changed lines show old → new, and missing and gone lines
        // show the old price only.
        std::string price = gbk_to_utf8(line.kind == Kind::fresh ? line.new_price : line.old_price);
        if (line.kind == Kind::changed) price += " → " + gbk_to_utf8(line.new_price);
        page += std::string("<tr class=\"") + kind_word(line.kind) + "\"><td>" +
                kind_caption(line.kind) + "</td><td>" + html_escaped(line.source) + "</td><td>" +
                html_escaped(gbk_to_utf8(line.item_id)) + "</td><td>" +
                html_escaped(gbk_to_utf8(line.name)) + "</td><td>" + html_escaped(price) +
                "</td><td>" + html_escaped(gbk_to_utf8(line.written_price)) + "</td></tr>\n";
    }
    page += "</table>\n</body></html>\n";
    return page;
}

bool write_watch_report(WatchRunSummary& s, const std::filesystem::path& folder,
                        std::string& error) {
    const std::filesystem::path csv = folder / "report.csv";
    const std::filesystem::path html = folder / "report.html";
    // The paths are set before writing, so they are in the summary even when a write fails.
    s.report_csv = csv.string();
    s.report_html = html.string();
    if (!write_file_atomic(csv, watch_report_csv(s))) {
        // The message pairs the path with strerror of errno as it stands after the call.
        error = csv.string() + ": " + std::strerror(errno);
        return false;
    }
    // The HTML is written only after the CSV succeeds, so a CSV failure leaves no new HTML.
    if (!write_file_atomic(html, watch_report_html(s))) {
        error = html.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool post_watch_summary(const std::string& url, const std::string& json, std::string& error) {
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.body = json;
    request.extra_headers = "Content-Type: application/json; charset=utf-8\r\n";
    // Redirects are not followed, so only the given address receives the summary, and a 3xx answer
    // fails the status check below.
    request.follow_redirects = false;
    request.timeout_seconds = 30;
    HttpResponse response;
    timed_request(request, &response);
    if (response.outcome != HttpOutcome::completed) {
        // A timeout is told apart from every other incomplete outcome, which is reported as
        // refused or broken off.
        error = response.outcome == HttpOutcome::timed_out ? "no answer within 30 s"
                                                           : "no answer (refused or broken off)";
        return false;
    }
    // Any status outside 200..299 is a failure, and its number goes into the error.
    if (response.status_code < 200 || response.status_code > 299) {
        error = "answered with status " + std::to_string(response.status_code);
        return false;
    }
    return true;
}

}  // namespace shelf
