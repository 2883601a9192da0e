/*
 * Builds a simulated marketplace for the fault drills and runs one real collection job over it.
 * FaultWorld::start writes each JSON fixture into a fixtures folder and starts the simulator
 * harness with those fixtures. It then installs the network settings the simulator wrote into the
 * options folder, builds the maker service from them and reads the harness manifest. The
 * destructor installs empty settings again. run_job turns every manifest item into a list entry
 * and wires the market stages and a collection engine with fixed paths and a fixed clock. It waits
 * for the job, then gathers the host's output and the written package into a JobRun. The remaining
 * helpers count log lines, check a package with Python's csv module and list files.
 */
#include "tests/faults/fault_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "config/options.h"
#include "config/platform_paths.h"
#include "engine/package_writer.h"
#include "engine/stages/item_source.h"
#include "engine/stages/market_stages.h"
#include "tests/support/temp_dir.h"

namespace shelf::testing {

namespace {

/// The recording host of the stage tests, with a look at every line as it is logged.
class HookedHost : public LogHost {
public:
    // on_log_ may be empty, and then the host only records.
    explicit HookedHost(std::function<void(const Text&)> on_log) : on_log_(std::move(on_log)) {}
    void append_log(const Text& line) override {
        // The line is recorded in the base host before the hook runs, so a hook that reads the
        // host's log already finds this line there.
        LogHost::append_log(line);
        if (on_log_) on_log_(line);
    }

private:
    std::function<void(const Text&)> on_log_;
};

/// Header lines of a 5.X package.
constexpr std::size_t HEADER_LINES = 3;

// Fills the package fields of run from the file at run.csv_path. Row 1 holds the field names, and
// the item rows begin after the HEADER_LINES header lines. An empty file, an unparsable one, one
// with too few lines, a missing num_id column or a name row without PACKAGE_FIELDS_V5 fields each
// leaves csv_well_formed false and rows empty.
void read_package(JobRun& run) {
    run.csv = read_file_bytes(run.csv_path);
    if (run.csv.empty()) return;
    const auto rows = read_csv(run.csv);
    if (!rows || rows->size() < HEADER_LINES) return;
    const auto& names = (*rows)[1];
    // names.size() stands for "no num_id column". If the name repeats, the loop keeps the last
    // matching column.
    std::size_t id_column = names.size();
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == "num_id") id_column = k;
    if (id_column == names.size() || names.size() != PACKAGE_FIELDS_V5) return;
    bool well_formed = true;
    // A row of the wrong width is left out of rows and row_ids, but it marks the whole package as
    // not well-formed. The other rows are still kept so a drill can inspect them.
    for (std::size_t r = HEADER_LINES; r < rows->size(); ++r) {
        const auto& row = (*rows)[r];
        if (row.size() != PACKAGE_FIELDS_V5) {
            well_formed = false;
            continue;
        }
        run.rows.push_back(row);
        run.row_ids.insert(row[id_column]);
    }
    run.csv_well_formed = well_formed;
}

}  // namespace

// Matches on the fixed index 36, not on the column read_package found. Rows with 36 fields or
// fewer are skipped, the first match is returned, and no match gives an empty vector.
std::vector<std::string> JobRun::row_of(const std::string& id) const {
    for (const auto& row : rows)
        if (row.size() > 36 && row[36] == id) return row;  // num_id is field 37
    return {};
}

nlohmann::json fixture_item(std::int64_t id, const std::string& title, std::int64_t category) {
    // n goes into every picture path, so fixtures with different ids never share a picture
    // address.
    const std::string n = std::to_string(id);
    // The two img tags in the description use protocol-relative addresses. The two main pictures
    // are site-relative paths. Category, price and properties are fixed, so fixtures differ only
    // by id and title.
    return {
        {"id", id},
        {"title", title},
        {"cid", category},
        {"location", "浙江杭州"},
        {"price", "88.00"},
        {"subtitle", "演练"},
        {"properties", nlohmann::json::array({nlohmann::json::array({"品牌", "青岚"}),
                                              nlohmann::json::array({"材质", "棉"})})},
        {"description", "<p>演练</p><img src=\"//img.shop.example/desc/" + n +
                            "/a.jpg\"><img src=\"//img.shop.example/desc/" + n + "/b.jpg\">"},
        {"mobile_pages", {"<txt>演练</txt>"}},
        {"main_pictures",
         {"/bao/uploaded/main/" + n + "/0.jpg", "/bao/uploaded/main/" + n + "/1.jpg"}},
    };
}

std::unique_ptr<FaultWorld> FaultWorld::start(const fs::path& folder, int generated,
                                              const std::vector<nlohmann::json>& fixtures,
                                              const std::function<void(sim::SimConfig&)>& tweak,
                                              std::string& error) {
    // The constructor is private, so std::make_unique cannot reach it and the object is built with
    // new.
    std::unique_ptr<FaultWorld> world(new FaultWorld());
    world->folder_ = folder;
    const fs::path fixture_folder = folder / "fixtures";
    fs::create_directories(fixture_folder);
    int k = 0;
    // Fixtures are named drill1.json, drill2.json and so on, in vector order. A failed write
    // returns before the simulator is started.
    for (const auto& item : fixtures) {
        if (!write_file_bytes(fixture_folder / ("drill" + std::to_string(++k) + ".json"),
                              item.dump())) {
            error = "cannot write a fixture";
            return nullptr;
        }
    }

    sim::HarnessOptions options;
    options.config.seed = 11;
    options.config.item_count = generated;
    options.config.fixtures_dir = fixture_folder;
    // tweak runs after the defaults are set, so it can override the seed, the item count or the
    // fixtures folder.
    if (tweak) tweak(options.config);
    options.options_dir = world->options_folder();
    world->harness_ = sim::SimHarness::start(options, error);
    if (!world->harness_) return nullptr;
    // A non-empty world error is reported with a "fixtures:" prefix, which tells it apart from a
    // failure of the harness itself.
    if (!world->harness_->sim().world_error().empty()) {
        error = "fixtures: " + world->harness_->sim().world_error();
        return nullptr;
    }
    // A port of zero or below means the maker service did not come up, and its note says why.
    if (world->harness_->maker_port() <= 0) {
        error = "maker service: " + world->harness_->maker_note();
        return nullptr;
    }
    // Any load warning counts as a failure. The settings must be installed before MakerService is
    // built from settings_ in the next lines.
    const NetworkSettingsLoad load = load_network_settings(world->options_folder());
    if (!load.warnings.empty() || !install_network_settings(load.settings)) {
        error = "network settings of the simulator do not load";
        return nullptr;
    }
    world->settings_ = load.settings;
    world->maker_ = std::make_unique<MakerService>(maker_service_base_of(world->settings_));
    // Every credential of the simulator's config becomes a key and secret pair in the pool the
    // engine draws from.
    for (const auto& c : world->harness_->sim().config().credentials)
        world->pool_.push_back({c.key, c.secret});
    std::ifstream manifest(world->harness_->manifest_file());
    // With exceptions off, a parse failure gives a discarded value instead of throwing, and the
    // check below turns that into an error.
    world->manifest_ = nlohmann::json::parse(manifest, nullptr, false);
    if (world->manifest_.is_discarded()) {
        error = "manifest does not parse";
        return nullptr;
    }
    return world;
}

// Puts default network settings back so the simulator's settings do not outlive the world.
FaultWorld::~FaultWorld() { install_network_settings(NetworkSettings{}); }

std::set<std::string> FaultWorld::all_ids() const {
    std::set<std::string> ids;
    // get<std::string> throws if an item_id is not a string.
    for (const auto& item : manifest_["items"]) ids.insert(item["item_id"].get<std::string>());
    return ids;
}

std::set<std::string> FaultWorld::ids_failing_anyway() const {
    std::set<std::string> ids;
    for (const auto& item : manifest_["items"])
        if (item["expect_failure"].get<bool>()) ids.insert(item["item_id"].get<std::string>());
    return ids;
}

JobRun FaultWorld::run_job(const JobHooks& hooks) {
    HookedHost host(hooks.on_log);
    ItemList items;
    // Title and price are converted to GBK for the list, while address and id are taken as the
    // manifest gives them.
    for (const auto& item : manifest_["items"]) {
        items.append({gbk(item["page_title"].get<std::string>()),
                      gbk(item["price"].get<std::string>()), item["address"].get<std::string>(),
                      item["item_id"].get<std::string>()});
    }
    OptionsHolder options;
    options.set_saved(Options{});

    MarketStagesSetup setup;
    setup.hosts = settings_;
    setup.maker = maker_.get();
    // The category cache goes to hooks.cache_folder when one is given. The private source cipher
    // is always read from the world's own options folder.
    setup.options_folder = hooks.cache_folder.empty() ? options_folder() : hooks.cache_folder;
    setup.private_source_cipher = read_private_source_cipher(options_folder());
    setup.request_timeout_seconds = hooks.request_timeout_seconds;
    MarketJobStages stages(setup);

    const fs::path desktop = hooks.desktop.empty() ? folder_ / "desktop" : hooks.desktop;
    FixedPlatformPaths paths(folder_, desktop, folder_ / "config");
    // A fixed clock keeps every time the engine reads the same from run to run.
    FixedClock clock(LocalTime{2015, 11, 18, 17, 0, 0, 0});
    CollectionEngine engine(EngineSetup{host, items, pool_, options, stages, paths, clock, {}});

    JobRun run;
    // EXPECT rather than ASSERT, so a job that fails to start still falls through and its recorded
    // output is collected.
    EXPECT_EQ(engine.start_job(), StartOutcome::started);
    if (hooks.while_running) hooks.while_running(engine);
    // ended is false when JOB_BOUND passes first, and the run is read out either way.
    run.ended = engine.wait_until_idle(JOB_BOUND);
    // after runs only once the wait is over. A non-empty path it returns replaces the engine's
    // save target as the package to read.
    const fs::path rescued = hooks.after ? hooks.after(engine) : fs::path();
    run.unsaved = engine.has_unsaved_package();
    run.summaries = host.summaries();
    run.log = host.log();
    run.messages = host.messages();
    run.csv_path =
        rescued.empty() ? fs::path(path_from_text(engine.save_target().csv_path)) : rescued;
    read_package(run);
    // Whatever the job left in the item list is recorded by id.
    for (const ItemRow& row : items.rows()) run.left_ids.insert(row.entry.id);
    return run;
}

int count_lines_with_bytes(const std::vector<Text>& log, std::string_view piece) {
    int n = 0;
    for (const Text& line : log) n += line.find(piece) != Text::npos ? 1 : 0;
    return n;
}

// Log lines hold GBK bytes, so the UTF-8 piece is converted before the byte search.
int count_lines_with(const std::vector<Text>& log, const std::string& piece_utf8) {
    return count_lines_with_bytes(log, gbk(piece_utf8));
}

std::string python_csv_problem(const fs::path& csv) {
#ifdef SHELF_PYTHON3
    // The field size limit is raised so long fields do not raise an error. With strict=True,
    // malformed quoting raises, and its traceback becomes the returned text. Every row after the
    // first is checked for 49 fields.
    static const char* SCRIPT =
        "import csv, io, sys\n"
        "csv.field_size_limit(sys.maxsize)\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "text = data.decode('gbk')\n"
        "rows = list(csv.reader(io.StringIO(text, newline=''), strict=True))\n"
        "bad = [i for i, r in enumerate(rows[1:], 1) if len(r) != 49]\n"
        "print('rows with a wrong field count: %s' % bad if bad else 'ok')\n";
    const TempDir scratch;
    const fs::path script = scratch.path() / "check_package.py";
    if (!write_file_bytes(script, SCRIPT)) return "cannot write the check script";
    // Both paths are quoted, and stderr is merged into the pipe so Python's own errors come back
    // as the output.
    const std::string command = std::string("\"") + SHELF_PYTHON3 + "\" \"" + script.string() +
                                "\" \"" + csv.string() + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "cannot run python";
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    // Only a zero exit status together with exactly "ok\n" counts as no problem. Any other output
    // is returned as it is.
    if (status == 0 && output == "ok\n") return {};
    return output.empty() ? "python failed" : output;
#else
    (void)csv;
    return {};
#endif
}

std::vector<fs::path> files_under(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // An error ends the walk quietly and returns what was gathered. A missing folder gives an
    // empty list.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    return files;
}

}  // namespace shelf::testing
