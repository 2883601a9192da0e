#pragma once

// The `MainWindow`: navigation bar, mode banner, the tabs "采集" / "配置" / "帮助", the side
// panel, the tint sliders and the status bar, with the list commands and the job buttons.
// It is the collection engine's `JobHost` and the item-list builder's `ListingHost`: calls
// from worker threads are turned into queued calls on the user-interface thread (log lines
// batched), so no worker ever waits for the window.

#include <QMainWindow>
#include <functional>
#include <memory>

#include "app/skin.h"
#include "config/options.h"
#include "config/options_file.h"
#include "config/platform_paths.h"
#include "engine/collection_engine.h"
#include "engine/item_list.h"
#include "engine/job_host.h"
#include "listing/collect_mode.h"
#include "listing/listing_host.h"
#include "maker/credential.h"
#include "net/network_settings.h"

class QFrame;
class QLabel;
class QMenu;
class QSlider;
class QSystemTrayIcon;
class QTabWidget;
class QTextBrowser;

namespace shelf {

class CollectPage;
class ConfigurationTab;
class WatchTab;
class DesktopShell;
class ItemListBuilder;
class ItemListModel;
class MakerService;
class ModeBanner;
class NavigationBar;
class UserPrompts;

/// The application's own settings (the remembered tint), apart from the options file.
QString app_settings_file(const PlatformPaths& paths);

/// What start-up hands the window. Pointers left null get the real implementation.
struct MainWindowSetup {
    const PlatformPaths* paths = nullptr;  ///< required; must outlive the window
    OptionsLocation options;
    CredentialPool credentials;
    NetworkSettings network;
    UserPrompts* prompts = nullptr;  ///< null: the real dialogs
    DesktopShell* shell = nullptr;   ///< null: the system's shell
    JobStages* stages = nullptr;     ///< null: the marketplace stages over `network`
    const Clock* clock = nullptr;    ///< null: the system clock
};

class MainWindow : public QMainWindow, public JobHost, public ListingHost {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowSetup setup, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Commands (the buttons, menus and navigation bar call these).
    void switch_mode(int n);
    void add_to_list();
    void export_item_list();
    void import_item_list();
    void clear_item_list();
    /// 监控: watches the shop or category in the address box.
    void watch_current_address();
    /// 监控: a run's package as the item list.
    void open_watched_package(const std::vector<ItemEntry>& entries);
    WatchTab* watch_tab() const { return watch_; }
    void delete_selected_rows();
    void copy_item_address();
    void copy_item_name();
    void open_item_page();
    void open_list_in_excel();
    void choose_save_path();
    void start_job();
    /// The summary's "finish this package": the items the job left go back in the list and
    /// are collected into its package, added to it. Nothing while a job runs.
    void finish_package(const CompletionSummary& summary);
    void toggle_pause();
    void stop_job();
    void load_options();
    void save_options();
    /// The saved copy rules in the list's column; a message when the file's cannot be read.
    void show_copy_rules();
    void request_exit();
    void show_help_page(const QString& page);
    /// A released tint slider: 0 hue, 1 saturation, 2 brightness.
    void release_tint_slider(int slider, int position);
    /// The tray icon (start-up installs it).
    void install_tray_icon();
    /// Replaces the question "is there a notification area?" (tests; the default asks Qt).
    void set_tray_probe(std::function<bool()> probe) { tray_probe_ = std::move(probe); }
    /// Whether the close box may hide the window: only where the tray icon is shown and can
    /// bring it back.
    bool tray_can_restore() const;
    /// Start-up: offers the journals of interrupted collections in the default package folder
    /// (recover, keep for later, or discard), one question per package.
    void offer_interrupted_jobs();

    // JobHost.
    void append_log(const Text& line) override;
    void show_count(std::size_t rows) override;
    void set_controls(const JobControls& controls) override;
    void set_pause_caption(const Text& caption) override;
    Text save_path_text() override;
    void set_save_path_text(const Text& text) override;
    void show_message(const Text& text, const Text& caption) override;
    void show_summary(const CompletionSummary& summary) override;
    void ask_stop_question(const StopQuestion& question) override;

    // ListingHost.
    void let_events_run() override;
    std::optional<PageRange> choose_page_range(const PageRange& full) override;

    // Parts, for start-up and tests.
    CollectMode collect_mode() const { return mode_; }
    ItemList& items() { return items_; }
    OptionsHolder& options() { return options_; }
    CollectionEngine& engine() { return *engine_; }
    const CredentialPool& credentials() const { return credentials_; }
    CollectPage& collect_page() const { return *collect_; }
    ConfigurationTab& configuration_tab() const { return *config_; }
    ItemListModel& item_list_model() const { return *model_; }
    NavigationBar& navigation_bar() const { return *nav_; }
    ModeBanner& mode_banner() const { return *banner_; }
    QTabWidget& tabs() const { return *tabs_; }
    QTextBrowser& help_browser() const { return *help_; }
    QTextBrowser& side_panel() const { return *side_; }
    QMenu& function_menu() const { return *function_menu_; }
    QMenu& list_menu() const { return *list_menu_; }
    QSlider* tint_slider(int k) const { return sliders_[k]; }
    QSystemTrayIcon* tray_icon() const { return tray_; }
    QLabel& status_version() const { return *status_version_; }
    const TintSliders& tint() const { return tint_; }
    const OptionsLocation& options_location() const { return options_location_; }

signals:
    /// The exit confirmation was answered with "确 定": the process should end now.
    void exitConfirmed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build_window();
    void layout_regions();
    void build_menus();
    void wire_commands();
    /// Runs `fn` on the user-interface thread: at once when already there, else queued.
    template <typename Fn>
    void on_ui_thread(Fn fn);
    void message(const QString& text, const char* caption_utf8);
    QString mode_hint() const;
    /// Where file dialogs open: the folder of `current` when it names an existing one, else
    /// the desktop.
    QString start_folder(const QString& current = {}) const;
    void show_count_now(std::size_t rows);
    /// The list becomes `items`, and the next job adds them to the package `csv_path`.
    void put_back_for_package(std::vector<ItemEntry> items, const Text& csv_path);

    const PlatformPaths& paths_;
    OptionsLocation options_location_;
    CredentialPool credentials_;
    NetworkSettings network_;
    std::unique_ptr<DesktopShell> own_shell_;
    DesktopShell* shell_ = nullptr;
    std::unique_ptr<UserPrompts> own_prompts_;
    UserPrompts* prompts_ = nullptr;
    const Clock& clock_;

    ItemList items_;
    OptionsHolder options_;
    std::unique_ptr<MakerService> maker_;
    std::unique_ptr<JobStages> own_stages_;
    JobStages* stages_ = nullptr;
    std::unique_ptr<CollectionEngine> engine_;
    std::unique_ptr<ItemListBuilder> builder_;
    CollectMode mode_ = CollectMode::single;
    TintSliders tint_;

    ItemListModel* model_ = nullptr;
    NavigationBar* nav_ = nullptr;
    ModeBanner* banner_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    CollectPage* collect_ = nullptr;
    ConfigurationTab* config_ = nullptr;
    WatchTab* watch_ = nullptr;
    QTextBrowser* help_ = nullptr;
    QTextBrowser* side_ = nullptr;
    QSlider* sliders_[3] = {};
    QLabel* slider_labels_[3] = {};
    QFrame* side_frame_ = nullptr;
    QMenu* function_menu_ = nullptr;
    QMenu* list_menu_ = nullptr;
    QMenu* tray_menu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    std::function<bool()> tray_probe_;
    QLabel* status_version_ = nullptr;
};

}  // namespace shelf
