// The picture stage with [PICTURES] settings on real pictures served over loopback: squares on
// white, watermark pixels where they were set, no metadata left (read back with exiftool),
// small description pictures left out and counted, identical pictures stored once, pictures
// that cannot be decoded kept as downloaded, and nothing changed without the settings.

#include <gtest/gtest.h>
#include <httplib.h>
#include <vips/vips8>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "config/platform_paths.h"
#include "engine/stages/description_texts.h"
#include "engine/stages/picture_stage.h"
#include "services/market_sim/real_pictures.h"
#include "tests/engine_stages/picture_test_support.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;
using testing::PictureStageContext;
using testing::read_file_bytes;
using testing::TempDir;

/// A loopback image host serving fixed real pictures by path.
class RealPictureServer {
public:
    RealPictureServer() {
        const std::string gallery = sim::real_jpeg(800, 800, 180, 40, 30, true);
        const std::string big = sim::real_jpeg(1200, 900, 20, 120, 60, true);
        pictures_ = {
            {"/big.jpg", big},
            {"/tall.png", sim::real_png(600, 900, 30, 60, 150, true)},
            {"/copy-a.jpg", gallery},
            {"/copy-b.jpg", gallery},
            {"/spacer.png", sim::real_png(750, 6, 200, 200, 200, false)},
            {"/pixel.gif", sim::real_gif(1, 1, 1)},
            {"/icon.png", sim::real_png(24, 24, 10, 10, 10, true)},
            {"/animated.gif", sim::real_gif(120, 90, 2)},
            // A JPEG start with nothing a decoder can read behind it, and a JPEG cut short:
            // both pass the download check.
            {"/broken.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + std::string(300, '\x11')},
            {"/truncated.jpg", big.substr(0, big.size() / 2)},
        };
        for (const auto& [path, bytes] : pictures_) {
            const std::string body = bytes;
            server_.Get(path, [body](const httplib::Request&, httplib::Response& res) {
                res.set_content(body, "image/jpeg");
            });
        }
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~RealPictureServer() {
        server_.stop();
        thread_.join();
    }
    /// Protocol-relative, as the item source holds gallery addresses.
    std::string address(const std::string& path) const {
        return "//127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::string& bytes(const std::string& path) const { return pictures_.at(path); }

private:
    std::map<std::string, std::string> pictures_;
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

struct Decoded {
    int width = 0;
    int height = 0;
    vips::VImage image;
    /// Red, green, blue at (x, y).
    std::array<double, 3> at(int x, int y) const {
        const std::vector<double> p = image.getpoint(x, y);
        if (p.size() < 3) return {p[0], p[0], p[0]};
        return {p[0], p[1], p[2]};
    }
    bool white_at(int x, int y) const {
        const auto p = at(x, y);
        return p[0] > 245 && p[1] > 245 && p[2] > 245;
    }
    bool red_at(int x, int y) const {
        const auto p = at(x, y);
        return p[0] > 200 && p[1] < 70 && p[2] < 70;
    }
};

Decoded decode(const std::string& bytes) {
    Decoded d;
    d.image = vips::VImage::new_from_buffer(bytes, "").copy_memory();
    d.width = d.image.width();
    d.height = d.image.height();
    return d;
}

/// What exiftool reads of a picture: every tag with its group, one per line.
std::string exif_tags(const std::string& bytes, const fs::path& scratch) {
    const fs::path file = scratch / "probe.jpg";
    { std::FILE* f = std::fopen(file.c_str(), "wb"); std::fwrite(bytes.data(), 1, bytes.size(), f); std::fclose(f); }
    const std::string command = "exiftool -G1 -s -a '" + file.string() + "' 2>&1";
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return out;
}

std::vector<Text> entries_of(const Text& column) {
    std::vector<Text> entries = split_text(column, "|;");
    if (!entries.empty() && entries.back().empty()) entries.pop_back();
    return entries;
}

Text entry_name(const Text& entry) { return entry.substr(0, entry.find(':')); }

class PictureProcessing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system("exiftool -ver >/dev/null 2>&1"), 0)
            << "exiftool is needed (scripts/install-deps)";
        context_.save_into(out_.path());
    }

    /// Settings from [PICTURES] texts; the test fails when they do not parse.
    void set_pictures(const PictureSettingsText& text) {
        const PictureSettingsParse parse = parse_picture_settings(text);
        ASSERT_TRUE(parse.ok()) << parse.error;
        context_.options_.pictures = parse.settings;
    }

    /// A marketplace item whose gallery holds `paths`, in order.
    ItemWork gallery_item(const std::vector<std::string>& paths) {
        ItemWork work;
        work.record.item_id = "42";
        work.record.title = "T";
        for (const std::string& path : paths)
            work.item_source += "<img data-src=\"" + server_.address(path) + "_50x50.jpg\">";
        return work;
    }

    /// Main pictures through the worker's processor.
    ItemWork run_main(const std::vector<std::string>& paths) {
        ItemWork work = gallery_item(paths);
        download_main_pictures(context_, work, 0, workshop_.for_item(context_));
        return work;
    }

    std::string tbi(const Text& name) const {
        return read_file_bytes(path_from_text(context_.save_target().picture_folder() + name + ".tbi"));
    }

    /// The log lines that hold `text`.
    int lines_with(std::string_view text) const {
        int n = 0;
        for (const Text& line : context_.log()) n += line.find(text) != Text::npos ? 1 : 0;
        return n;
    }

    fs::path write_watermark() const {
        vips::VImage red = vips::VImage::black(100, 100).new_from_image({255.0, 0.0, 0.0})
                               .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        const fs::path file = scratch_.path() / "mark.png";
        red.pngsave(file.c_str());
        return file;
    }

    RealPictureServer server_;
    TempDir out_;
    TempDir scratch_;
    PictureStageContext context_;
    PictureWorkshop workshop_;
};

TEST_F(PictureProcessing, MainPicturesBecomeSquaresOnWhiteWithoutMetadata) {
    set_pictures({.square = "800"});
    const ItemWork work = run_main({"/big.jpg", "/tall.png"});
    const std::vector<Text> entries = entries_of(work.record.picture_entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(context_.failed_pictures_, 0);

    // 1200×900 fits as 800×600: white bands above and below, the picture between.
    const std::string wide = tbi(entry_name(entries[0]));
    EXPECT_EQ(detect_picture_type(wide), "jpg");
    const Decoded w = decode(wide);
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(800, 800));
    EXPECT_TRUE(w.white_at(400, 20));
    EXPECT_TRUE(w.white_at(400, 780));
    EXPECT_FALSE(w.white_at(400, 400));
    EXPECT_FALSE(w.white_at(5, 110));  // the item itself is not cropped: it reaches both sides

    // 600×900 with a transparent left half fits as 533×800: white beside it and where it was
    // transparent; a PNG stays a PNG.
    const std::string tall = tbi(entry_name(entries[1]));
    EXPECT_EQ(detect_picture_type(tall), "png");
    const Decoded t = decode(tall);
    EXPECT_EQ(std::make_pair(t.width, t.height), std::make_pair(800, 800));
    EXPECT_TRUE(t.white_at(60, 400));
    EXPECT_TRUE(t.white_at(300, 400));
    EXPECT_FALSE(t.white_at(600, 400));
    EXPECT_EQ(t.image.bands(), 3);

    // The served JPEG carries a camera, a GPS position and a comment; the written one nothing.
    const std::string served = exif_tags(server_.bytes("/big.jpg"), scratch_.path());
    ASSERT_NE(served.find("[GPS]"), std::string::npos) << served;
    ASSERT_NE(served.find("ShelfSim"), std::string::npos) << served;
    ASSERT_NE(served.find("shelf-sim picture"), std::string::npos) << served;
    const std::string written = exif_tags(wide, scratch_.path());
    for (const char* gone : {"[GPS]", "[IFD0]", "[ExifIFD]", "ShelfSim", "Camera-7", "shelf-sim picture"})
        EXPECT_EQ(written.find(gone), std::string::npos) << gone << "\n" << written;
}

TEST_F(PictureProcessing, WatermarkLandsInTheSetCorner) {
    const fs::path mark = write_watermark();
    struct Case {
        const char* position;
        std::pair<int, int> inside;
        std::pair<int, int> outside;
    };
    // 800×800, watermark 0.2 of the side (160 px) with a margin of 16 px.
    const Case cases[] = {
        {"top_left", {96, 96}, {704, 704}},
        {"top_right", {704, 96}, {96, 96}},
        {"bottom_left", {96, 704}, {704, 96}},
        {"bottom_right", {704, 704}, {96, 96}},
        {"centre", {400, 400}, {96, 96}},
    };
    for (const Case& c : cases) {
        set_pictures({.square = "800", .watermark = mark.string(), .watermark_position = c.position,
                      .watermark_size = "0.2", .watermark_opacity = "1"});
        // 1200×900 fits as 800×600 between white bands: nothing of it is red by itself.
        const ItemWork work = run_main({"/big.jpg"});
        const std::vector<Text> entries = entries_of(work.record.picture_entries);
        ASSERT_EQ(entries.size(), 1u) << c.position;
        const Decoded d = decode(tbi(entry_name(entries[0])));
        EXPECT_TRUE(d.red_at(c.inside.first, c.inside.second)) << c.position;
        EXPECT_FALSE(d.red_at(c.outside.first, c.outside.second)) << c.position;
        EXPECT_FALSE(d.red_at(5, 5)) << c.position;  // the margin stays clear
    }
    // Half opacity mixes the mark with the picture below.
    set_pictures({.square = "800", .watermark = mark.string(), .watermark_position = "centre",
                  .watermark_opacity = "0.5"});
    const Decoded half = decode(tbi(entry_name(entries_of(run_main({"/big.jpg"}).record.picture_entries)[0])));
    const auto p = half.at(400, 400);
    EXPECT_GT(p[0], 150);
    EXPECT_FALSE(half.red_at(400, 400));
}

TEST_F(PictureProcessing, AWatermarkThatCannotBeReadIsSaidOnceAndPicturesGoOn) {
    const fs::path bad = scratch_.path() / "mark.png";
    { std::FILE* f = std::fopen(bad.c_str(), "wb"); std::fputs("not a picture", f); std::fclose(f); }
    set_pictures({.square = "400", .watermark = bad.string()});
    run_main({"/copy-a.jpg"});
    const ItemWork work = run_main({"/big.jpg"});
    EXPECT_EQ(lines_with(description_texts::WATERMARK_NOT_READ), 1);
    EXPECT_EQ(decode(tbi(entry_name(entries_of(work.record.picture_entries)[0]))).width, 400);
}

TEST_F(PictureProcessing, DescriptionPicturesAreBoundedAndSmallOnesLeftOut) {
    set_pictures({.max_side = "500", .min_side = "30"});
    ItemWork work;
    work.record.title = "T";
    const auto img = [&](const std::string& path) {
        return "<IMG src=\"\"http:" + server_.address(path) + "\"\" />";
    };
    work.record.description = "<p>a</p>" + img("/big.jpg") + img("/spacer.png") + img("/pixel.gif") +
                              "<p>b</p>" + img("/animated.gif") + img("/broken.jpg") +
                              img("/truncated.jpg");
    work.record.wireless_description =
        "<wapDesc><img>http:" + server_.address("/icon.png") + "</img><txt>t</txt></wapDesc>";
    localize_description_pictures(context_, work, 0, workshop_.for_item(context_));

    // Spacer, tracking pixel and icon: gone from the texts, element and all, and counted.
    EXPECT_EQ(context_.left_out_pictures_, 3);
    for (const char* path : {"/spacer.png", "/pixel.gif", "/icon.png"}) {
        EXPECT_EQ(work.record.description.find(path), Text::npos) << path;
        EXPECT_EQ(work.record.wireless_description.find(path), Text::npos) << path;
    }
    EXPECT_EQ(work.record.wireless_description, "<wapDesc><txt>t</txt></wapDesc>");
    EXPECT_EQ(lines_with("3" + Text(description_texts::PICTURES_LEFT_OUT)), 1);

    const Text folder = description_picture_folder(context_.save_target().picture_folder(), "T");
    auto local = [&](const std::string& path, const char* type) {
        const std::string address = server_.address(path).substr(2);
        return folder + md5_hex(address, true) + "." + type;
    };
    // The big one fits within 500×500 and is referred to under its name.
    const Text big = local("/big.jpg", "jpg");
    EXPECT_NE(work.record.description.find(file_address(big)), Text::npos);
    const Decoded d = decode(read_file_bytes(path_from_text(big)));
    EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(500, 375));
    // Animated: as it came. Undecodable, whole or cut short: as downloaded, with a line each.
    EXPECT_EQ(read_file_bytes(path_from_text(local("/animated.gif", "gif"))),
              server_.bytes("/animated.gif"));
    for (const char* path : {"/broken.jpg", "/truncated.jpg"}) {
        const Text file = local(path, "jpg");
        EXPECT_EQ(read_file_bytes(path_from_text(file)), server_.bytes(path)) << path;
        EXPECT_NE(work.record.description.find(file_address(file)), Text::npos) << path;
        EXPECT_EQ(lines_with(Text(description_texts::PICTURE_NOT_DECODED) + "http:" +
                             server_.address(path)),
                  1)
            << path;
    }
}

TEST_F(PictureProcessing, IdenticalPicturesAreStoredOnceAndEveryEntryFindsTheFile) {
    set_pictures({.square = "600"});
    const ItemWork first = run_main({"/copy-a.jpg", "/copy-b.jpg", "/big.jpg"});
    const ItemWork second = run_main({"/copy-b.jpg"});
    const std::vector<Text> a = entries_of(first.record.picture_entries);
    const std::vector<Text> b = entries_of(second.record.picture_entries);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(entry_name(a[0]), entry_name(a[1]));
    EXPECT_EQ(entry_name(b[0]), entry_name(a[0]));
    EXPECT_NE(entry_name(a[2]), entry_name(a[0]));
    // The positions still count every entry.
    EXPECT_EQ(a[1], entry_name(a[0]) + ":1:1:");
    std::set<Text> names;
    for (const Text& entry : a) {
        EXPECT_FALSE(tbi(entry_name(entry)).empty()) << entry;
        names.insert(entry_name(entry));
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(path_from_text(context_.save_target().picture_folder())))
        files += entry.path().extension() == ".tbi" ? 1 : 0;
    EXPECT_EQ(files, names.size());

    // Description pictures: both addresses point at one existing file.
    ItemWork work;
    work.record.title = "T";
    work.record.description = "<IMG src=\"\"http:" + server_.address("/copy-a.jpg") +
                              "\"\" /><IMG src=\"\"http:" + server_.address("/copy-b.jpg") + "\"\" />";
    localize_description_pictures(context_, work, 0, workshop_.for_item(context_));
    const Text folder = description_picture_folder(context_.save_target().picture_folder(), "T");
    const Text kept = folder + md5_hex(server_.address("/copy-a.jpg").substr(2), true) + ".jpg";
    EXPECT_EQ(work.record.description,
              "<IMG src=\"\"" + file_address(kept) + "\"\" /><IMG src=\"\"" + file_address(kept) + "\"\" />");
    EXPECT_TRUE(fs::exists(path_from_text(kept)));
    EXPECT_EQ(std::distance(fs::directory_iterator(path_from_text(folder)), fs::directory_iterator()), 1);
}

TEST_F(PictureProcessing, WithoutTheSectionPicturesAreWrittenAsServed) {
    ASSERT_FALSE(context_.options_.pictures.active);
    EXPECT_EQ(workshop_.for_item(context_), nullptr);
    const ItemWork work = run_main({"/big.jpg", "/copy-a.jpg", "/copy-b.jpg", "/broken.jpg"});
    const std::vector<Text> entries = entries_of(work.record.picture_entries);
    ASSERT_EQ(entries.size(), 4u);
    const char* paths[] = {"/big.jpg", "/copy-a.jpg", "/copy-b.jpg", "/broken.jpg"};
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(tbi(entry_name(entries[i])), server_.bytes(paths[i])) << paths[i];
    EXPECT_NE(entry_name(entries[1]), entry_name(entries[2]));  // no sharing either
    EXPECT_EQ(lines_with(description_texts::PICTURE_NOT_DECODED), 0);
}

}  // namespace
}  // namespace shelf
