// The change report a person opens, the summary a script reads, and its POST.

#include "watch/watch_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

using Kind = WatchReportLine::Kind;

// Builds one run with one new, one changed and one gone item from a single source. Only the gone
// item is marked not written, and only the changed item has an old price.
WatchRunSummary sample() {
    WatchRunSummary s;
    s.run_id = 7;
    s.folder = "/home/u/Desktop/watch-20261214-200000";
    s.new_written = 1;
    s.changed_written = 1;
    s.gone = 1;
    s.outcome = WatchOutcome::written;
    s.exit_code = 10;
    s.packages = {s.folder + "/new.csv", s.folder + "/changed.csv"};
    s.sources = {{"https://shop1001.shop.example/", true, 6, 1, 1, 0, 1}};
    const std::string src = s.sources[0].address;
    // 新款<b>"A",1 : a name with markup, a quote and a comma.
    s.lines = {{Kind::fresh, src, "101", "\xD0\xC2\xBF\xEE<b>\"A\",1", "", "9.90", "14.90", true},
               {Kind::changed, src, "102", "B", "10.00", "12.00", "18.00", true},
               {Kind::gone, src, "103", "C", "5.00", "", "7.50", false}};
    return s;
}

// The CSV is checked after conversion to UTF-8. The first line is the header. Each row ends in
// CRLF. A field with a quote or comma is wrapped in quotes with inner quotes doubled, an empty
// price stays an empty field, and the last column is "是" only for written items.
TEST(WatchReport, CsvIsGbkWithOneRowPerItemAndQuotedFields) {
    const Text csv = watch_report_csv(sample());
    const std::string utf8 = gbk_to_utf8(csv);
    EXPECT_EQ(utf8.substr(0, utf8.find("\r\n")),
              "类别,来源,宝贝ID,宝贝名称,原价格,新价格,写入价格,已写入数据包");
    EXPECT_NE(utf8.find("\r\n新品,https://shop1001.shop.example/,101,\"新款<b>\"\"A\"\",1\",,9.90,"
                        "14.90,是\r\n"),
              std::string::npos)
        << utf8;
    EXPECT_NE(
        utf8.find("\r\n改价改名,https://shop1001.shop.example/,102,B,10.00,12.00,18.00,是\r\n"),
        std::string::npos);
    EXPECT_NE(utf8.find("\r\n已下架,https://shop1001.shop.example/,103,C,5.00,,7.50,\r\n"),
              std::string::npos);
    // Converting the UTF-8 back must reproduce the CSV byte for byte.
    EXPECT_EQ(csv, utf8_to_gbk(utf8));  // every byte is GBK
}

// The item name must show up with its markup and quotes escaped and must never appear raw. A
// changed price is shown as old → new.
TEST(WatchReport, PageEscapesTextsAndShowsOldToNewPrices) {
    const std::string page = watch_report_html(sample());
    EXPECT_NE(page.find("新款&lt;b&gt;&quot;A&quot;,1"), std::string::npos);
    EXPECT_EQ(page.find("<b>\"A\""), std::string::npos);
    EXPECT_NE(page.find("10.00 → 12.00"), std::string::npos);
    EXPECT_NE(page.find("已下架"), std::string::npos);
}

// The report is written into the given folder, and its path is stored back into report_csv.
TEST(WatchReport, WrittenBesideThePackagesWholeOrNotAtAll) {
    testing::TempDir dir;
    WatchRunSummary s = sample();
    std::string error;
    ASSERT_TRUE(write_watch_report(s, dir.path(), error)) << error;
    EXPECT_EQ(s.report_csv, (dir / "report.csv").string());
    EXPECT_EQ(testing::read_file_bytes(dir / "report.csv"), watch_report_csv(s));

    WatchRunSummary elsewhere = sample();
    // A folder that does not exist makes the write fail, and the error names report.csv.
    EXPECT_FALSE(write_watch_report(elsewhere, dir / "no" / "such" / "folder", error));
    EXPECT_NE(error.find("report.csv"), std::string::npos);
}

// The JSON keeps the counts and one entry per line in order, with the fresh kind spelled "new". A
// readable message is carried both under text.content with msgtype "text" and again under
// content.text.
TEST(WatchSummary, JsonCarriesCountsItemsAndARobotText) {
    const nlohmann::json j = nlohmann::json::parse(watch_summary_json(sample()));
    EXPECT_EQ(j["outcome"], "written");
    EXPECT_EQ(j["exit_code"], 10);
    EXPECT_EQ(j["new_written"], 1);
    EXPECT_EQ(j["changed_written"], 1);
    EXPECT_EQ(j["gone"], 1);
    EXPECT_EQ(j["sources"][0]["listed_items"], 6);
    ASSERT_EQ(j["items"].size(), 3u);
    EXPECT_EQ(j["items"][0]["kind"], "new");
    EXPECT_EQ(j["items"][0]["name"], "新款<b>\"A\",1");
    EXPECT_EQ(j["items"][1]["old_price"], "10.00");
    EXPECT_EQ(j["items"][2]["kind"], "gone");
    EXPECT_EQ(j["msgtype"], "text");
    const std::string text = j["text"]["content"];
    EXPECT_NE(text.find("1 个新品"), std::string::npos) << text;
    EXPECT_EQ(j["content"]["text"], text);
}

TEST(WatchSummary, PostedAsJsonAndAFailedAnswerIsNamed) {
    testing::LoopbackServer server;
    int status = 200;
    // status is captured by reference, so changing it later makes the same handler answer 500.
    server.post("/hook", [&](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content("{}", "application/json");
    });
    ASSERT_TRUE(server.start());
    const std::string json = watch_summary_json(sample());
    std::string error;
    ASSERT_TRUE(post_watch_summary(server.base_url() + "/hook", json, error)) << error;
    const testing::RecordedRequest request = server.last_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, json);
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");

    // A non-2xx answer makes the post fail with the status in the error. A port where nothing
    // listens gives an error containing "no answer".
    status = 500;
    EXPECT_FALSE(post_watch_summary(server.base_url() + "/hook", json, error));
    EXPECT_EQ(error, "answered with status 500");
    const int closed = testing::unused_loopback_port();
    EXPECT_FALSE(
        post_watch_summary("http://127.0.0.1:" + std::to_string(closed) + "/hook", json, error));
    EXPECT_NE(error.find("no answer"), std::string::npos);
    server.stop();
}

}  // namespace
}  // namespace shelf
