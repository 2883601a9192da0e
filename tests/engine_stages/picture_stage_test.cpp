// The description and picture stages over loopback against the marketplace simulator: the
// fields match the simulator's manifest, every picture entry and every local reference names
// a file holding the served bytes, and failed description pictures follow the policy.

#include "engine/stages/picture_stage.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/platform_paths.h"
#include "engine/stages/description_stage.h"
#include "services/market_sim/pictures.h"
#include "tests/engine_stages/picture_test_support.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;
using testing::gbk_of;
using testing::PictureStageContext;
using testing::read_file_bytes;
using testing::TempDir;

// Ids of two items in the simulator's world. The first is used as a mall item; the second as a
// marketplace item with five main and three sales value pictures.
constexpr std::int64_t MALL_FIXTURE = 699100000001;
constexpr std::int64_t MARKET_FIXTURE = 699100000002;

// Runs the stages against the simulator suite, which supplies the world, its items, the expected
// manifest, the config and the hit counters.
class DescriptionAndPictures : public testing::SimStageSuite {};

/// The path the simulator serves an address under ("http://" and host dropped, no query).
std::string served_path(const std::string& address) {
    // The host after the first // is skipped up to its first slash, and the query is cut at ?. So
    // host/desc/1/c.jpg?t=1 gives /desc/1/c.jpg; with no ?, find returns npos and the rest is
    // kept.
    std::string rest = address.substr(address.find("//") + 2);
    rest = rest.substr(rest.find('/'));
    return rest.substr(0, rest.find('?'));
}

/// name:... entries of a picture column.
std::vector<Text> entries_of(const Text& column) {
    // Entries are separated by |;. A column ending with the separator leaves an empty last piece,
    // which is dropped, so a:1:0:|;b:1:1:|; gives two entries.
    std::vector<Text> entries = split_text(column, "|;");
    if (!entries.empty() && entries.back().empty()) entries.pop_back();
    return entries;
}

/// The file name of a description picture found at `address` (without "http://").
Text local(const std::string& address, const std::string& type) {
    // Description pictures are named from the digest of their address without the scheme, then a
    // dot and the type.
    return md5_hex(address, true) + "." + type;
}

std::size_t files_in(const fs::path& folder, const std::string& extension) {
    std::size_t count = 0;
    std::error_code ec;
    // With an error_code, a folder that does not exist yields no entries instead of throwing, so
    // the count is 0. Subfolders are not entered.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == extension) ++count;
    return count;
}

/// Regular files anywhere below `folder`.
std::size_t files_below(const fs::path& folder) {
    std::size_t count = 0;
    // Recursive, so files inside title folders count too.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

TEST_F(DescriptionAndPictures, DescriptionsMatchTheManifestForEveryItem) {
    ASSERT_GE(world().items.size(), 42u);
    for (const sim::Item& item : world().items) {
        // A fresh context for each item keeps its log to this item's lines alone.
        PictureStageContext context;
        ItemWork work = work_of(item);
        acquire_description(context, work);
        const auto& e = expected(item.id);
        EXPECT_EQ(work.record.subtitle, gbk_of(e["subtitle"])) << item.id;
        EXPECT_EQ(work.record.description, gbk_of(e["description"])) << item.id;
        EXPECT_EQ(work.record.wireless_description, gbk_of(e["wireless_description"])) << item.id;
        // acquire_description writes exactly two lines: description_line with false, then with
        // true.
        EXPECT_EQ(context.log(), (std::vector<Text>{description_line(context, false),
                                                    description_line(context, true)}));
    }
}

TEST_F(DescriptionAndPictures, MallDescriptionIsNormalisedForThePictureStage) {
    PictureStageContext context;
    ItemWork work = work_of(item(MALL_FIXTURE));
    acquire_description(context, work);
    const Text& d = work.record.description;
    EXPECT_EQ(work.record.subtitle, gbk_of("年货 礼盒"));
    // Description pictures come out as upper-case IMG, with the src in doubled quotes and a space
    // before the self-closing slash.
    EXPECT_NE(d.find("<IMG src=\"\"http://img.shop.example/desc/699100000001/a.jpg\"\" />"),
              Text::npos);
    EXPECT_NE(d.find("src=\"\"http://img.shop.example/desc/699100000001/b.png\"\">"), Text::npos);
    EXPECT_NE(d.find("c.jpg?t=1&amp;v=2\"\""), Text::npos);
    // The inch mark after 15.6 is written as a doubled quote, as quotes inside package fields are.
    EXPECT_NE(d.find(gbk_of("15.6\"\" 宽")), Text::npos);
    EXPECT_NE(d.find("background=\"\"http://img.shop.example/desc/bg/699100000001.jpg\"\""),
              Text::npos);
    EXPECT_EQ(d.find("https"), Text::npos);
    EXPECT_EQ(d.find("_.webp"), Text::npos);
    EXPECT_EQ(work.record.wireless_description,
              gbk_of("<wapDesc><img>http://img.shop.example/mdesc/699100000001/m0.jpg</img>"
                     "<img>http://img.shop.example/desc/missing/699100000001m.jpg</img>"
                     "<txt>礼盒</txt></wapDesc>"));
}

TEST_F(DescriptionAndPictures, MissingSourcesLeaveOnlyTheirFieldsEmpty) {
    // A mall page without a description address: the bare scheme is fetched and fails.
    PictureStageContext context;
    ItemWork work = work_of(item(MALL_FIXTURE));
    // With a source lacking the description address, the subtitle comes out as x and the
    // description empty. The mobile description still matches the manifest.
    work.item_source = "<html><p>x</p></html>";
    acquire_description(context, work);
    EXPECT_EQ(work.record.subtitle, "x");
    EXPECT_EQ(work.record.description, "");
    EXPECT_EQ(work.record.wireless_description,
              gbk_of(expected(MALL_FIXTURE)["wireless_description"]));
    // An item the interfaces do not know: both replies are error pages without markers.
    ItemWork unknown;
    unknown.record.item_id = "1";
    acquire_description(context, unknown);
    EXPECT_EQ(unknown.record.description, "");
    EXPECT_EQ(unknown.record.wireless_description, "<wapDesc></wapDesc>");
    // Two lines per call, as in the first test: 2 × 2 = 4.
    EXPECT_EQ(context.log().size(), 4u);
}

// Each item goes through four stages in order: description, description pictures, main pictures,
// sales value pictures.
TEST_F(DescriptionAndPictures, EveryPictureIsALocalFileWithTheServedBytes) {
    TempDir out;
    std::set<Text> tbi_names;
    std::size_t tbi_entries = 0;
    Text picture_folder;
    // Every item saves into the same out folder, and each context's fixed clock gives the same
    // package folder. So all .tbi files land side by side.
    for (const sim::Item& item : world().items) {
        SCOPED_TRACE(item.id);
        PictureStageContext context;
        context.save_into(out.path());
        picture_folder = context.save_target().picture_folder();
        ItemWork work = work_of(item);
        const auto& e = expected(item.id);
        acquire_description(context, work);
        // The title is set before the picture stages, since the description picture folder is
        // derived from it.
        work.record.title = gbk_of(e["title"]);
        localize_description_pictures(context, work);
        download_main_pictures(context, work);
        download_sales_value_pictures(context, work);

        const ItemRecord& record = work.record;
        const Text folder = description_picture_folder(picture_folder, record.title);
        // file_form selects the reference form: a file address in the description, or the bare
        // path inside an img element in the mobile description.
        auto check_pictures = [&](const nlohmann::json& list, const Text& text, bool file_form) {
            for (const auto& picture : list) {
                const std::string address = picture["address"];
                const Text remote = gbk_of(address);
                // A failed picture has no file to check; only its remote address must remain.
                if (picture["fails"].get<bool>()) {
                    // The default policy keeps the remote address of a failed picture.
                    EXPECT_NE(text.find(remote), Text::npos) << address;
                    continue;
                }
                const Text name = md5_hex(remote.substr(7), true) + "." +
                                  Text(picture["type"].get<std::string>());
                const Text full_path = folder + name;
                EXPECT_EQ(read_file_bytes(path_from_text(full_path)),
                          sim::picture_bytes(config().seed, served_path(address)))
                    << address;
                const Text reference =
                    file_form ? file_address(full_path) : "<img>" + full_path + "</img>";
                EXPECT_NE(text.find(reference), Text::npos) << address;
                EXPECT_EQ(text.find(remote), Text::npos) << address;
            }
        };
        check_pictures(e["description_pictures"], record.description, true);
        check_pictures(e["background_pictures"], record.description, true);
        check_pictures(e["wireless_pictures"], record.wireless_description, false);

        const std::vector<Text> entries = entries_of(record.picture_entries);
        const auto& mains = e["main_pictures"];
        const auto& sales = e["sales_value_pictures"];
        // Main picture entries come first, then sales value entries, one for each manifest
        // picture.
        ASSERT_EQ(entries.size(), mains.size() + sales.size());
        for (std::size_t k = 0; k < entries.size(); ++k) {
            // The first 32 characters of an entry are the .tbi name, the length of an MD5 hex
            // digest.
            const Text name = entries[k].substr(0, 32);
            const bool main = k < mains.size();
            // Main entry k ends :1:k:, so the third main picture ends :1:2:. Sales value entries
            // end :2:0: plus the value, such as :2:0:1627207:28341.
            const Text tail =
                main ? ":1:" + std::to_string(k) + ":"
                     : ":2:0:" + Text(sales[k - mains.size()]["value"].get<std::string>());
            EXPECT_EQ(entries[k], name + tail);
            const std::string address = main
                                            ? mains[k].get<std::string>()
                                            : sales[k - mains.size()]["address"].get<std::string>();
            EXPECT_EQ(read_file_bytes(path_from_text(picture_folder + name + ".tbi")),
                      sim::picture_bytes(config().seed, served_path(address)))
                << address;
            tbi_names.insert(name);
            ++tbi_entries;
        }
    }
    // Every picture of every item was named in the same millisecond, yet no two share a file.
    EXPECT_EQ(tbi_names.size(), tbi_entries);
    // The folder holds as many .tbi files as there were entries, so no two entries shared a name
    // and no file was overwritten.
    EXPECT_EQ(files_in(path_from_text(picture_folder), ".tbi"), tbi_entries);
}

TEST_F(DescriptionAndPictures, DescriptionPicturesGoIntoTheTitleFolder) {
    TempDir out;
    PictureStageContext context;
    context.save_into(out.path());
    ItemWork work = work_of(item(MALL_FIXTURE));
    acquire_description(context, work);
    work.record.title = gbk_of("青岚 礼盒/套装.2016");
    localize_description_pictures(context, work);
    // The package folder is csv followed by the fixed clock's seconds, 1447837200. The title loses
    // its space, slash and dot.
    const fs::path title_folder = out.path() / "csv1447837200" / "青岚礼盒套装2016";
    ASSERT_TRUE(fs::is_directory(title_folder));
    // a.jpg (twice in the text, one file), b, c, the background and the mobile picture.
    EXPECT_EQ(files_in(title_folder, ".jpg") + files_in(title_folder, ".png") +
                  files_in(title_folder, ".gif") + files_in(title_folder, ".bmp"),
              5u);
    // The digest covers the query with &amp;, as the address stands in the description.
    const Text c_name = md5_hex("img.shop.example/desc/699100000001/c.jpg?t=1&amp;v=2", true);
    EXPECT_NE(
        work.record.description.find("file://" + utf8_to_gbk(title_folder.string()) + "/" + c_name),
        Text::npos);
}

TEST_F(DescriptionAndPictures, HostileTitlesCannotLeaveThePictureFolder) {
    const struct {
        std::string title;
        fs::path folder;  // relative to the package folder
    } cases[] = {
        {"../../逃逸", fs::path("csv1447837200") / "逃逸"},
        {"..", fs::path("csv1447837200")},
        {"/etc/x", fs::path("csv1447837200") / "etcx"},
    };
    for (const auto& c : cases) {
        TempDir out;
        PictureStageContext context;
        // Saving into a pkg subfolder leaves out itself free for checking that nothing lands
        // beside the package.
        context.save_into(out.path() / "pkg");
        ItemWork work;
        work.record.title = gbk_of(c.title);
        work.record.description = "<img src=\"\"http://img.shop.example/desc/7/h.jpg\"\">";
        localize_description_pictures(context, work);
        // ../../逃逸 keeps only 逃逸, and /etc/x becomes etcx. .. leaves nothing, so the picture goes
        // into the package folder itself.
        const fs::path file = out.path() / "pkg" / c.folder /
                              (md5_hex("img.shop.example/desc/7/h.jpg", true) + "." +
                               sim::picture_format(config().seed, "/desc/7/h.jpg"));
        EXPECT_TRUE(fs::is_regular_file(file)) << c.title;
        // Nothing was written beside the package folder.
        std::size_t outside = 0;
        // Any entry of out other than pkg would be something written outside the package.
        for (const auto& entry : fs::directory_iterator(out.path()))
            if (entry.path().filename() != "pkg") ++outside;
        EXPECT_EQ(outside, 0u) << c.title;
    }
}

TEST_F(DescriptionAndPictures, EntriesFollowTheSavedFormatAndTheLiveRadioButton) {
    const sim::Item& market = item(MARKET_FIXTURE);
    // Each pair sets the saved format and the radio button to different formats, so each part of
    // the entries shows which setting it follows.
    for (const auto& [saved, radio] : {std::pair{PackageFormat::v4, PackageFormat::v5},
                                       std::pair{PackageFormat::v5, PackageFormat::v4}}) {
        TempDir out;
        PictureStageContext context;
        context.save_into(out.path());
        context.options_.package_format = saved;
        context.options_.selected_format = radio;
        ItemWork work = work_of(market);
        work.record.title = gbk_of("户外登山鞋 男款");
        download_main_pictures(context, work);
        download_sales_value_pictures(context, work);
        const std::vector<Text> entries = entries_of(work.record.picture_entries);
        ASSERT_EQ(entries.size(), 8u);
        // The five main entries follow the saved format: :0:k: under v4, :1:k: under v5.
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_EQ(entries[k].substr(32),
                      (saved == PackageFormat::v4 ? ":0:" : ":1:") + std::to_string(k) + ":");
        // The first sales value entry follows the live radio button: :1:0: under v4, :2:0: under
        // v5.
        EXPECT_EQ(entries[5].substr(32),
                  (radio == PackageFormat::v4 ? ":1:0:" : ":2:0:") + std::string("1627207:28341"));
    }
}

TEST_F(DescriptionAndPictures, MainAndSalesValueLines) {
    TempDir out;
    PictureStageContext context;
    context.save_into(out.path());
    // Worker, item and total appear in the lines as 线程：2 and 第：4/9.
    context.worker_ = 2;
    context.item_ = 4;
    context.total_ = 9;
    ItemWork work = work_of(item(MARKET_FIXTURE));
    // Cutting the source before the first sales value list item leaves no sales values. That stage
    // then writes only its start and done lines.
    work.item_source = text_before(work.item_source, "<li data-value") + "\n";  // no sales values
    download_main_pictures(context, work);
    download_sales_value_pictures(context, work);
    std::vector<Text> expected_lines = {
        gbk_of("2015年11月18日17时 线程：2  开始下载 第：4/9  个宝贝   宝贝主图数据！\r\n")};
    // One line for each main picture, numbered 1/5 to 5/5.
    for (int i = 1; i <= 5; ++i)
        expected_lines.push_back(gbk_of("2015年11月18日17时 线程：2  正在下载 第：" +
                                        std::to_string(i) + "/5  张 宝贝主图数据... \r\n"));
    expected_lines.push_back(
        gbk_of("2015年11月18日17时 线程：2  下载完毕 第：4/9  个宝贝   宝贝主图数据！\r\n"));
    expected_lines.push_back(
        gbk_of("2015年11月18日17时 线程：2  开始下载 第：4/9  个宝贝   销售属性图片数据！\r\n"));
    expected_lines.push_back(
        gbk_of("2015年11月18日17时 线程：2  下载完毕 第：4/9  个宝贝   销售属性图片数据！\r\n"));
    EXPECT_EQ(context.log(), expected_lines);
}

// --- Failed description pictures ------------------------------------------------------------

/// A picture server of our own for what the simulator does not serve: an empty body, a TIFF,
/// and a picture that arrives empty the first time and whole the second.
class OddPictureServer {
public:
    OddPictureServer() {
        server_.set_tcp_nodelay(true);
        // One request per connection, so that stopping never waits for an idle keep-alive.
        server_.set_keep_alive_max_count(1);
        // An empty body fails the download check, and each fetch is counted.
        server_.Get("/empty.jpg", [this](const httplib::Request&, httplib::Response& res) {
            ++empty_hits;
            res.set_content("", "image/jpeg");
        });
        server_.Get("/photo.tif", [this](const httplib::Request&, httplib::Response& res) {
            ++tiff_hits;
            res.set_content(tiff(), "image/tiff");
        });
        server_.Get("/late.jpg", [this](const httplib::Request&, httplib::Response& res) {
            // The post-increment sees 0 only on the first request, so the first reply is empty and
            // every later one is the JPEG.
            res.set_content(late_hits++ == 0 ? std::string() : jpeg(), "image/jpeg");
        });
        // Replies that are no pictures: an error page, a picture's bytes under an error
        // status, a page under 200 (its bytes begin "<htm", not "404").
        server_.Get("/missing.jpg", [this](const httplib::Request&, httplib::Response& res) {
            // Each of the three odd routes counts into odd_hits.
            ++odd_hits;
            res.status = 404;
            res.set_content(sim::not_found_page(), "text/html");
        });
        server_.Get("/refused.jpg", [this](const httplib::Request&, httplib::Response& res) {
            ++odd_hits;
            res.status = 500;
            res.set_content(jpeg(), "image/jpeg");
        });
        server_.Get("/page.jpg", [this](const httplib::Request&, httplib::Response& res) {
            ++odd_hits;
            res.set_content("<html><body>welcome</body></html>", "text/html");
        });
        server_.Get("/photo.jpg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(jpeg(), "image/jpeg");
        });
        // Binds to any free port on loopback; address() builds on the port chosen here.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The socket listens from the bind on: connections made before the loop runs wait in
        // the backlog.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~OddPictureServer() {
        // stop ends listen_after_bind on the server thread so that join can return.
        server_.stop();
        thread_.join();
    }
    /// The address as a description holds it, without "http://".
    std::string address(const std::string& path) const {
        return "127.0.0.1:" + std::to_string(port_) + path;
    }
    // Twelve bytes starting with the big-endian TIFF signature, enough to be typed as tiff.
    static std::string tiff() { return std::string("MM\0*\0\0\0\x08\0\x01\0\0", 12); }
    // A JPEG start, FF D8, which types as jpg, with no picture data behind it.
    static std::string jpeg() { return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11); }

    // Atomic because the handlers run on the server thread while the test reads the counts.
    std::atomic<int> empty_hits{0};
    std::atomic<int> tiff_hits{0};
    std::atomic<int> late_hits{0};
    std::atomic<int> odd_hits{0};  ///< missing, refused and page together

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

// What one policy run leaves: the record, its log lines, and the requests that the empty picture
// and the simulator's picture_404 route received during that run alone.
struct PolicyRun {
    ItemRecord record;
    std::vector<Text> log;
    int empty_hits = 0;
    int not_found_hits = 0;
};

class FailedDescriptionPictures : public DescriptionAndPictures {
protected:
    // The simulator addresses under missing fail, as does BLANK; GOOD and GOOD_MOBILE are served.
    static constexpr const char* MISSING = "img.shop.example/desc/missing/9.jpg";
    static constexpr const char* BLANK = "img.shop.example/desc/blank/9.gif";
    static constexpr const char* GOOD = "img.shop.example/desc/9/ok.jpg";
    static constexpr const char* MISSING_MOBILE = "img.shop.example/desc/missing/w9.jpg";
    static constexpr const char* GOOD_MOBILE = "img.shop.example/mdesc/9/m0.jpg";
    static constexpr const char* MISSING_BACKGROUND = "img.shop.example/desc/missing/bg9.jpg";

    Text description() const {
        // Four img elements, MISSING, BLANK, empty.jpg and GOOD, numbered 1/4 to 4/4 in the log.
        // One background attribute, numbered 1/1.
        return "<p>x</p><IMG src=\"\"http://" + Text(MISSING) + "\"\" /><img src=\"\"http://" +
               Text(BLANK) + "\"\"><img src=\"\"http://" + servers_.address("/empty.jpg") +
               "\"\"><img src=\"\"http://" + Text(GOOD) + "\"\"><td background=\"\"http://" +
               Text(MISSING_BACKGROUND) + "\"\">";
    }
    static Text wireless() {
        // Two mobile pictures, numbered 1/2 and 2/2; the first one fails.
        return "<wapDesc><img>http://" + Text(MISSING_MOBILE) + "</img><img>http://" +
               Text(GOOD_MOBILE) + "</img></wapDesc>";
    }

    PolicyRun run(PictureFailurePolicy policy) {
        TempDir out;
        PictureStageContext context;
        // Each run has its own out folder and context, so no file or log line carries over between
        // policies.
        context.save_into(out.path());
        context.options_.picture_failure_policy = policy;
        ItemWork work;
        work.record.title = "T";
        work.record.description = description();
        work.record.wireless_description = wireless();
        // The servers and the simulator live across runs, so the counts are taken as differences.
        const int empty_before = servers_.empty_hits;
        const int not_found_before = sim().hits("picture_404");
        localize_description_pictures(context, work);
        return {work.record, context.log(), servers_.empty_hits - empty_before,
                sim().hits("picture_404") - not_found_before};
    }

    /// " 线程：1  第:1/1" + `what` + position, as the failure lines read.
    static Text failure_line(const std::string& what, const std::string& position) {
        // The line carries 字节集为0, then what the policy did and the picture's position, such as
        // 2/4.
        return gbk_of("2015年11月18日17时 线程：1  第:1/1 个宝贝 描述图片 字节集为0 " + what + " " +
                      position + "\r\n");
    }
    static Text download_line(const std::string& position) {
        return gbk_of("2015年11月18日17时 线程：1  正在下载第:1/1 个宝贝 描述图片 " + position +
                      "\r\n");
    }
    /// An item titled "T" whose pictures `context_` saves into `out_`.
    ItemWork item_titled_t() {
        // Points context_ at out_, which files_below later counts.
        context_.save_into(out_.path());
        ItemWork work;
        work.record.title = "T";
        return work;
    }

    OddPictureServer servers_;
    TempDir out_;
    PictureStageContext context_;
};

TEST_F(FailedDescriptionPictures, KeepLeavesTheRemoteAddresses) {
    // none behaves as keep for every check here.
    for (PictureFailurePolicy policy : {PictureFailurePolicy::keep, PictureFailurePolicy::none}) {
        const PolicyRun r = run(policy);
        const Text& d = r.record.description;
        EXPECT_NE(d.find("src=\"\"http://" + Text(MISSING) + "\"\""), Text::npos);
        EXPECT_NE(d.find("src=\"\"http://" + Text(BLANK) + "\"\""), Text::npos);
        EXPECT_NE(d.find("src=\"\"http://" + servers_.address("/empty.jpg") + "\"\""), Text::npos);
        EXPECT_EQ(d.find(GOOD), Text::npos) << "the good picture is local";
        EXPECT_NE(d.find("background=\"\"http://" + Text(MISSING_BACKGROUND) + "\"\""), Text::npos);
        EXPECT_NE(
            r.record.wireless_description.find("<img>http://" + Text(MISSING_MOBILE) + "</img>"),
            Text::npos);
        // Under keep a failed picture adds no line of its own. There are seven download lines:
        // four description, two mobile and one background, in that order.
        EXPECT_EQ(r.log, (std::vector<Text>{download_line("1/4"), download_line("2/4"),
                                            download_line("3/4"), download_line("4/4"),
                                            download_line("1/2"), download_line("2/2"),
                                            download_line("1/1")}));
        // An empty body and an error page are not typed, so each is fetched a second time.
        EXPECT_EQ(r.empty_hits, 2);
        // Three missing addresses, MISSING, MISSING_MOBILE and MISSING_BACKGROUND, are each
        // fetched twice: 3 × 2 = 6.
        EXPECT_EQ(r.not_found_hits, 6);
    }
}

TEST_F(FailedDescriptionPictures, DeleteRemovesTheWholeAddress) {
    const PolicyRun r = run(PictureFailurePolicy::delete_picture);
    const Text& d = r.record.description;
    EXPECT_EQ(d.find("http://img.shop.example/desc/missing"), Text::npos);
    EXPECT_EQ(d.find(BLANK), Text::npos);
    EXPECT_EQ(d.find("empty.jpg"), Text::npos);
    // Deleting empties the address but keeps the element, so src becomes a pair of doubled quotes.
    EXPECT_NE(d.find("<IMG src=\"\"\"\" />"), Text::npos) << "the img element stays, src empty";
    EXPECT_NE(d.find("background=\"\"\"\""), Text::npos);
    EXPECT_EQ(r.record.wireless_description.find(MISSING_MOBILE), Text::npos);
    EXPECT_TRUE(r.record.wireless_description.starts_with("<wapDesc><img></img><img>"));
    // Each failed picture's line follows its own download line; the good pictures at 4/4 and 2/2
    // have none.
    EXPECT_EQ(r.log, (std::vector<Text>{download_line("1/4"), failure_line("已经删除", "1/4"),
                                        download_line("2/4"), failure_line("已经删除", "2/4"),
                                        download_line("3/4"), failure_line("已经删除", "3/4"),
                                        download_line("4/4"), download_line("1/2"),
                                        failure_line("已经删除", "1/2"), download_line("2/2"),
                                        download_line("1/1"), failure_line("已经删除", "1/1")}));
    // Deleting makes no retry, so empty.jpg gets the same two fetches as under keep.
    EXPECT_EQ(r.empty_hits, 2);
}

TEST_F(FailedDescriptionPictures, RetryDownloadsOnceMoreThenDeletes) {
    const PolicyRun r = run(PictureFailurePolicy::retry_then_delete);
    const Text& d = r.record.description;
    EXPECT_EQ(d.find("http://img.shop.example/desc/missing"), Text::npos);
    EXPECT_EQ(d.find(BLANK), Text::npos);
    EXPECT_EQ(d.find("empty.jpg"), Text::npos);
    EXPECT_NE(d.find("background=\"\"\"\""), Text::npos);
    EXPECT_EQ(r.record.wireless_description.find(MISSING_MOBILE), Text::npos);
    // Only the background pass reports the failed retry.
    EXPECT_EQ(r.log, (std::vector<Text>{download_line("1/4"), failure_line("正在重新下载", "1/4"),
                                        download_line("2/4"), failure_line("正在重新下载", "2/4"),
                                        download_line("3/4"), failure_line("正在重新下载", "3/4"),
                                        download_line("4/4"), download_line("1/2"),
                                        failure_line("正在重新下载", "1/2"), download_line("2/2"),
                                        download_line("1/1"), failure_line("正在重新下载", "1/1"),
                                        failure_line("重新下载失败===已经删除图片", "1/1")}));
    // Each of two attempts makes two fetches. That gives 2 × 2 = 4 for empty.jpg and 3 × 2 × 2 =
    // 12 for the three missing addresses.
    EXPECT_EQ(r.empty_hits, 4);
    EXPECT_EQ(r.not_found_hits, 12);
}

TEST_F(FailedDescriptionPictures, UntypedBodiesAreFetchedASecondTime) {
    ItemWork work = item_titled_t();
    PictureStageContext& context = context_;
    const std::string tiff = servers_.address("/photo.tif");
    const std::string late = servers_.address("/late.jpg");
    work.record.description =
        "<img src=\"\"http://" + tiff + "\"\"><img src=\"\"http://" + late + "\"\">";
    localize_description_pictures(context, work);

    // Description pictures go into the title folder, here T.
    const Text folder = context.save_target().picture_folder() + "T/";
    // "tiff" makes a 21-character name: fetched twice, and still "tiff" the second time.
    EXPECT_EQ(servers_.tiff_hits, 2);
    EXPECT_EQ(read_file_bytes(path_from_text(folder + local(tiff, "tiff"))),
              OddPictureServer::tiff());
    // Empty at first, a JPEG the second time: named and kept from the second body.
    EXPECT_EQ(servers_.late_hits, 2);
    // The name and the bytes come from the second body.
    EXPECT_EQ(read_file_bytes(path_from_text(folder + local(late, "jpg"))),
              OddPictureServer::jpeg());
    EXPECT_EQ(work.record.description,
              "<img src=\"\"" + file_address(folder + local(tiff, "tiff")) + "\"\"><img src=\"\"" +
                  file_address(folder + local(late, "jpg")) + "\"\">");
}

TEST_F(FailedDescriptionPictures, RepliesThatAreNoPicturesAreUnrecognisedAndNeverKept) {
    ItemWork work = item_titled_t();
    PictureStageContext& context = context_;
    const std::string odd[] = {servers_.address("/missing.jpg"), servers_.address("/refused.jpg"),
                               servers_.address("/page.jpg")};
    for (const std::string& address : odd)
        work.record.description += "<img src=\"\"http://" + address + "\"\">";
    const Text before = work.record.description;
    localize_description_pictures(context, work);

    // Each is fetched a second time, fails the check, and the default policy keeps its
    // remote address; nothing lands in the title folder. The policy has decided: these are
    // not counted.
    EXPECT_EQ(servers_.odd_hits, 6);
    // Three addresses fetched twice each give six hits. The text is unchanged, so every remote
    // address stayed.
    EXPECT_EQ(work.record.description, before);
    EXPECT_EQ(files_below(out_.path()), 0u);
    EXPECT_EQ(context.failed_pictures_, 0);
}

TEST_F(FailedDescriptionPictures, MainAndSalesValuePicturesAreKeptOnlyWhenTheReplyIsAPicture) {
    ItemWork work = item_titled_t();
    PictureStageContext& context = context_;
    work.record.item_id = "7";
    auto main = [&](const std::string& path) {
        // Gallery entries are written as data-src with a _50x50.jpg suffix, which is cut before
        // fetching.
        return "<img data-src=\"//" + servers_.address(path) + "_50x50.jpg\">";
    };
    // Five main pictures, of which only photo.jpg, the fourth, is a picture. One sales value whose
    // background is missing.jpg.
    work.item_source = main("/missing.jpg") + main("/refused.jpg") + main("/page.jpg") +
                       main("/photo.jpg") + main("/empty.jpg") +
                       "<li data-value=\"1627207:28341\" class=\"J_SKU\">\n<a "
                       "href=\"javascript:;\" style=\"background:url(//" +
                       servers_.address("/missing.jpg") + "_30x30.jpg) center no-repeat;\">";
    download_main_pictures(context, work);
    download_sales_value_pictures(context, work);

    // Only the picture is kept, and it leads: the entries are numbered without gaps.
    const Text folder = context.save_target().picture_folder();
    const std::vector<Text> entries = entries_of(work.record.picture_entries);
    ASSERT_EQ(entries.size(), 1u);
    // photo.jpg is fourth in the gallery, yet its entry is :1:0:, since failed pictures take no
    // number.
    EXPECT_EQ(entries[0].substr(32), ":1:0:");
    EXPECT_EQ(read_file_bytes(path_from_text(folder + entries[0].substr(0, 32) + ".tbi")),
              OddPictureServer::jpeg());
    // That .tbi is the only file written.
    EXPECT_EQ(files_below(out_.path()), 1u);

    // One line for each failed picture, with its address, and each one counted.
    EXPECT_EQ(context.failed_pictures_, 5);
    // Every failure line opens with the thread and item position, followed by the reason and the
    // address.
    const Text start = gbk_of("2015年11月18日17时 线程：1  第:1/1 个宝贝 ");
    auto has_line = [&](const std::string& tail) {
        const Text line = start + gbk_of(tail) + "\r\n";
        const std::vector<Text> log = context.log();
        return std::count(log.begin(), log.end(), line);
    };
    const std::string http = "http://";
    // missing.jpg appears twice, once as a main picture and once as the sales value background,
    // both times with 404.
    EXPECT_EQ(has_line("图片回复不是图片（HTTP 404），没有保存：" + http +
                       servers_.address("/missing.jpg")),
              2);
    EXPECT_EQ(has_line("图片回复不是图片（HTTP 500），没有保存：" + http +
                       servers_.address("/refused.jpg")),
              1);
    EXPECT_EQ(
        has_line("图片回复不是图片（HTTP 200），没有保存：" + http + servers_.address("/page.jpg")),
        1);
    // An empty body is logged as a failed download rather than as a reply that is no picture.
    EXPECT_EQ(has_line("图片下载失败：" + http + servers_.address("/empty.jpg")), 1);
}

TEST_F(DescriptionAndPictures, PictureFilesThatCannotBeWrittenAreReported) {
    TempDir out;
    PictureStageContext context;
    context.save_into(out.path());
    // A file stands where the title folder and the picture folder would be.
    fs::remove(out.path() / "csv1447837200");
    ASSERT_TRUE(testing::write_file_bytes(out.path() / "csv1447837200", "not a folder"));
    ItemWork work = work_of(item(MARKET_FIXTURE));
    work.record.title = "T";
    work.record.description = "<img src=\"\"http://img.shop.example/desc/7/w.jpg\"\">";
    localize_description_pictures(context, work);
    download_main_pictures(context, work);

    const Text picture_folder = context.save_target().picture_folder();
    const Text description_picture =
        picture_folder + "T/" +
        local("img.shop.example/desc/7/w.jpg", sim::picture_format(config().seed, "/desc/7/w.jpg"));
    const std::vector<Text> log = context.log();
    const Text failed = gbk_of("2015年11月18日17时 线程：1  第:1/1 个宝贝 图片文件写入失败：");
    // Description: download line, failure line; main pictures: start, 5 x (download, failure),
    // done.
    ASSERT_EQ(log.size(), 2u + 12u);
    // log[0] is the description download line and log[1] its write failure, naming the file under
    // T/.
    EXPECT_EQ(log[1], failed + description_picture + "\r\n");
    for (std::size_t k = 0; k < 5; ++k) {
        // Main lines start at log[2]. Picture k has its download line at 3 + 2k and its failure at
        // 3 + 2k + 1, so k = 4 gives 11 and 12, before the done line at 13.
        EXPECT_TRUE(log[3 + 2 * k + 1].starts_with(failed + picture_folder)) << k;
        EXPECT_TRUE(log[3 + 2 * k + 1].ends_with(".tbi\r\n")) << k;
    }
    // Failed pictures all: no entry and no local reference names a file that is not there.
    EXPECT_EQ(context.failed_pictures_, 6);
    // Six failures in all: one description and five main pictures. Failed writes leave no picture
    // entry and keep the remote description address.
    EXPECT_EQ(work.record.picture_entries, "");
    EXPECT_EQ(work.record.description, "<img src=\"\"http://img.shop.example/desc/7/w.jpg\"\">");
}

TEST_F(DescriptionAndPictures, AHaltedJobLeavesTheItemAtOnce) {
    TempDir out;
    PictureStageContext context;
    context.save_into(out.path());
    // Halting before any stage runs means each stage must return without a request.
    context.halt();
    ItemWork work = work_of(item(MALL_FIXTURE));
    // Requests to the picture and mall description routes are counted before the stages run, to
    // compare afterwards.
    const int before = sim().hits("picture") + sim().hits("mall_description");
    acquire_description(context, work);
    work.record.description = "<img src=\"\"http://img.shop.example/desc/7/h.jpg\"\">";
    localize_description_pictures(context, work);
    download_main_pictures(context, work);
    EXPECT_EQ(sim().hits("picture") + sim().hits("mall_description"), before);
    // No .tbi file is written either; files_in gives 0 even if the folder was never made.
    EXPECT_EQ(files_in(out.path() / "csv1447837200", ".tbi"), 0u);
}

}  // namespace
}  // namespace shelf
