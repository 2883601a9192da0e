/*
 * Builds and runs the main window: fixed-place regions with a navigation bar, a mode banner, four
 * tabs, a side panel with tint sliders and a status bar. Their buttons and menus act on the shared
 * `ItemList`, on the `ItemListBuilder` that fills it and on the `CollectionEngine` that turns it
 * into a package. The window is also the callback target of the engine and the builder. Calls from
 * other threads reach the widgets through `on_ui_thread` or queued invocations. Dialogs go through
 * a prompts object and outside actions through a desktop shell, each either supplied in the setup
 * or created here. The engine and the builder are made last in the constructor and destroyed first
 * in the destructor.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <algorithm>

#include "app/activity_log.h"
#include "app/app_icon.h"
#include "app/collect_page.h"
#include "app/configuration_tab.h"
#include "app/desktop_shell.h"
#include "app/item_list_model.h"
#include "app/navigation_bar.h"
#include "app/watch_tab.h"
#include "app/picture_settings_group.h"
#include "app/qt_text.h"
#include "app/save_path_rule.h"
#include "app/secondary_windows.h"
#include "app/spreadsheet_view.h"
#include "app/ui_texts.h"
#include "app/user_prompts.h"
#include "engine/job_texts.h"
#include "engine/row_journal.h"
#include "engine/stages/item_source.h"
#include "engine/stages/market_stages.h"
#include "listing/item_list_builder.h"
#include "listing/list_file.h"
#include "maker/maker_service.h"

namespace shelf {

namespace {

// Converts through UTF-8 bytes held in a narrow string, so the path's bytes are the UTF-8 of the
// text.
std::filesystem::path fs_path(const QString& path) {
    const QByteArray utf8 = path.toUtf8();
    return std::filesystem::path(
        std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Copies only the entries, in the list's row order, for the writers that take plain entries.
std::vector<ItemEntry> entries_of(const ItemList& items) {
    std::vector<ItemEntry> entries;
    for (const ItemRow& row : items.rows()) entries.push_back(row.entry);
    return entries;
}

QString qt_path(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Resource addresses, passed through ui() like the other texts before use.
const char* const HELP_PAGE = "qrc:/help/help.html";
const char* const SIDE_PAGE = "qrc:/help/side.html";
const char* const IMPORT_PAGE = "qrc:/help/import.html";

}  // namespace

// The settings file in the user's configuration folder, where the tint is loaded from at start and
// saved after each slider release.
QString app_settings_file(const PlatformPaths& paths) {
    return qt_path(paths.user_config_folder() / "app-settings.ini");
}

// Runs fn at once when called on the window's own thread. From any other thread fn is queued to
// the window's event loop and runs later, so whatever it captures must be held by value to still
// be valid then.
template <typename Fn>
void MainWindow::on_ui_thread(Fn fn) {
    if (QThread::currentThread() == thread()) {
        fn();
    } else {
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    }
}

// Each collaborator the setup leaves null is created and owned here, and the pointer used
// everywhere points at whichever one applies. Order matters: maker_ exists before the stages are
// given its pointer, and the model exists before build_window hands it to the collection page. The
// engine and builder, which call back into this window, come only after the widgets those calls
// touch.
MainWindow::MainWindow(MainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent),
      paths_(*setup.paths),
      options_location_(std::move(setup.options)),
      credentials_(std::move(setup.credentials)),
      network_(std::move(setup.network)),
      clock_(setup.clock != nullptr ? *setup.clock : system_clock()) {
    if (setup.shell == nullptr) own_shell_ = std::make_unique<SystemDesktopShell>();
    shell_ = setup.shell != nullptr ? setup.shell : own_shell_.get();
    if (setup.prompts == nullptr) {
        own_prompts_ = std::make_unique<DialogPrompts>(
            this, *shell_, [this] { show_help_page(ui(IMPORT_PAGE)); },
            qt_from_gbk(network_.maker_service_base) + QStringLiteral("/why_failed.html"),
            qt_from_gbk(network_.login_page_url),
            [this](const CompletionSummary& summary) { finish_package(summary); });
    }
    prompts_ = setup.prompts != nullptr ? setup.prompts : own_prompts_.get();

    maker_ = std::make_unique<MakerService>(maker_service_base_of(network_));
    if (setup.stages == nullptr) {
        MarketStagesSetup stages;
        stages.hosts = network_;
        stages.maker = maker_.get();
        stages.options_folder = options_location_.folder;
        stages.private_source_cipher = read_private_source_cipher(options_location_.folder);
        own_stages_ = std::make_unique<MarketJobStages>(std::move(stages));
    }
    stages_ = setup.stages != nullptr ? setup.stages : own_stages_.get();

    model_ = new ItemListModel(items_, this);
    build_window();
    build_menus();
    wire_commands();

    engine_ = std::make_unique<CollectionEngine>(
        EngineSetup{*this, items_, credentials_, options_, *stages_, paths_, clock_, {}});
    builder_ = std::make_unique<ItemListBuilder>(ListingSetup{items_, *this, *this, clock_});
}

MainWindow::~MainWindow() {
    // The workers call back into this window: halt them before anything they use goes.
    engine_.reset();
    builder_.reset();
    // The widgets and the list model hold references to members of this class (the list,
    // the options holder), which die before the QObject children would: remove them now.
    delete takeCentralWidget();
    // takeCentralWidget hands back ownership, so the widgets are deleted before the list and
    // options they refer to. The model is deleted by hand for the same reason.
    delete model_;
    model_ = nullptr;
}

void MainWindow::build_window() {
    setWindowTitle(ui(ui_texts::WINDOW_CAPTION));
    setObjectName(QStringLiteral("MainWindow"));
    // Every region is placed by fixed coordinates in a central widget of at least 900 × 560.
    // layout_regions later stretches only the heights.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralArea"));
    central->setMinimumSize(900, 560);
    setCentralWidget(central);

    nav_ = new NavigationBar(central);
    nav_->setGeometry(0, 0, 896, 64);
    auto* separator = new QFrame(central);
    separator->setFrameShape(QFrame::HLine);
    separator->setGeometry(0, 64, 900, 2);
    banner_ = new ModeBanner(central);
    banner_->setGeometry(0, 65, 900, 38);

    tabs_ = new QTabWidget(central);
    tabs_->setObjectName(QStringLiteral("mainTabs"));
    tabs_->setGeometry(2, 107, 698, 466);
    // The collection page shows model_, which must already exist at this point.
    collect_ = new CollectPage(*model_, tabs_);
    tabs_->addTab(collect_, ui(ui_texts::TAB_COLLECT));
    config_ = new ConfigurationTab(options_, tabs_);
    config_->set_network_folder(options_location_.folder);
    // The picture group asks for its file through the prompts, so an injected prompts object
    // answers that request too.
    config_->picture_group()->set_file_chooser([this]() -> std::optional<QString> {
        return prompts_->choose_open_file(
            FileRequest{ui(ui_texts::PICTURE_CHOOSE_FILTER), QString(), true, QString()});
    });
    tabs_->addTab(config_, ui(ui_texts::TAB_SETTINGS));
    help_ = new QTextBrowser(tabs_);
    help_->setObjectName(QStringLiteral("helpBrowser"));
    help_->setOpenLinks(false);
    tabs_->addTab(help_, ui(ui_texts::TAB_HELP));
    // The watched sources: their state sits beside options/, and runs are the command line's.
    watch_ = new WatchTab(options_location_.folder.parent_path(),
                          paths_.executable_folder() / "shelfmirror-cli", paths_.desktop_folder(),
                          tabs_);
    tabs_->addTab(watch_, ui(ui_texts::TAB_WATCH));

    side_frame_ = new QFrame(central);
    QFrame* side_frame = side_frame_;
    side_frame->setObjectName(QStringLiteral("sideFrame"));
    side_frame->setFrameShape(QFrame::StyledPanel);
    side_ = new QTextBrowser(side_frame);
    side_->setObjectName(QStringLiteral("sidePanel"));
    side_->setOpenLinks(false);

    // Tint sliders under the side panel.
    const char* const names[] = {ui_texts::SLIDER_HUE, ui_texts::SLIDER_SATURATION,
                                 ui_texts::SLIDER_BRIGHTNESS};
    const int maxima[] = {HUE_SLIDER_MAX, TONE_SLIDER_MAX, TONE_SLIDER_MAX};
    // The tint of the last run when one was saved, else the start-up tint. The sliders show
    // it and count as set to it: moving one keeps the others where they show.
    const SkinTint start =
        load_saved_tint(app_settings_file(paths_)).value_or(STARTUP_TINT);
    tint_.restore(start);
    // Slider positions are the tint shifted up: a tint value of 0 sits at position 181 on the hue
    // slider and at 101 on the saturation and brightness sliders.
    const int starts[] = {start.hue + 181, start.saturation + 101, start.brightness + 101};
    for (int k = 0; k < 3; ++k) {
        slider_labels_[k] = new QLabel(ui(names[k]), side_frame);
        auto* slider = new QSlider(Qt::Horizontal, side_frame);
        slider->setObjectName(QStringLiteral("tintSlider%1").arg(k));
        slider->setRange(0, maxima[k]);
        slider->setValue(starts[k]);
        // Only a release acts, so dragging does not re-skin and save the tint at every step.
        connect(slider, &QSlider::sliderReleased, this,
                [this, k, slider] { release_tint_slider(k, slider->value()); });
        sliders_[k] = slider;
    }

    status_version_ = new QLabel(ui(ui_texts::STATUS_VERSION), this);
    status_version_->setFixedWidth(150);
    auto* credit = new QLabel(ui(ui_texts::STATUS_CREDIT), this);
    credit->setFixedWidth(150);
    statusBar()->addWidget(status_version_);
    statusBar()->addWidget(credit);
    statusBar()->setSizeGripEnabled(false);

    layout_regions();
    // The pages load after layout into browsers that open no links themselves; wire_commands
    // decides where clicked links go.
    help_->setSource(QUrl(ui(HELP_PAGE)));
    side_->setSource(QUrl(ui(SIDE_PAGE)));
    banner_->set_picture(ModeBanner::Picture::single);
}

void MainWindow::layout_regions() {
    // The regions keep their places; only the heights follow the window, so that the tabs
    // and the side panel reach down to the status bar whatever the fonts make of the menu bar.
    const int h = std::max(centralWidget()->height(), 560);
    // With the minimum height of 560, the tabs are 449 high, the side frame 447 and its text 355.
    // The three slider rows start at 363, 389 and 415, and the last ends at 435, inside the frame.
    tabs_->setGeometry(2, 107, 698, h - 107 - 4);
    const int side_height = h - 109 - 4;
    side_frame_->setGeometry(702, 109, 194, side_height);
    side_->setGeometry(4, 4, 186, side_height - 92);
    const int top = side_height - 84;
    for (int k = 0; k < 3; ++k) {
        slider_labels_[k]->setGeometry(8, top + k * 26, 40, 20);
        sliders_[k]->setGeometry(46, top + k * 26, 140, 20);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layout_regions();
}

void MainWindow::build_menus() {
    function_menu_ = menuBar()->addMenu(ui(ui_texts::MENU_FUNCTIONS));
    const char* const entries[] = {ui_texts::NAV_SINGLE, ui_texts::NAV_LIST, ui_texts::NAV_SHOP,
                                   ui_texts::NAV_SETTINGS, ui_texts::MENU_HELP};
    // Entries 1 to 5 call switch_mode with their number: 1 to 3 are the collect modes, 4 is
    // settings and 5 is help. Exit is its own entry and goes through the confirmation.
    for (int n = 1; n <= 5; ++n) {
        function_menu_->addAction(ui(entries[n - 1]), this, [this, n] { switch_mode(n); });
    }
    function_menu_->addAction(ui(ui_texts::MENU_EXIT), this, &MainWindow::request_exit);

    // The list menu pops up at the list view's context-menu position. The row actions work on the
    // view's current row and do nothing without one.
    list_menu_ = new QMenu(this);
    list_menu_->addAction(ui(ui_texts::MENU_EXPORT_LIST));  // has no action of its own
    list_menu_->addAction(ui(ui_texts::MENU_OPEN_PAGE), this, &MainWindow::open_item_page);
    list_menu_->addAction(ui(ui_texts::MENU_OPEN_EXCEL), this, &MainWindow::open_list_in_excel);
    list_menu_->addSeparator();
    list_menu_->addAction(ui(ui_texts::MENU_COPY_ADDRESS), this, &MainWindow::copy_item_address);
    list_menu_->addAction(ui(ui_texts::MENU_COPY_NAME), this, &MainWindow::copy_item_name);
    list_menu_->addAction(ui(ui_texts::MENU_DELETE_SELECTED), this,
                          &MainWindow::delete_selected_rows);
    list_menu_->addSeparator();
}

void MainWindow::wire_commands() {
    // The navigation bar's command numbers go straight to switch_mode, which also takes 6 as exit.
    connect(nav_, &NavigationBar::command, this, &MainWindow::switch_mode);
    connect(watch_, &WatchTab::addCurrentRequested, this, &MainWindow::watch_current_address);
    connect(watch_, &WatchTab::openPackageRequested, this, &MainWindow::open_watched_package);
    connect(nav_, &NavigationBar::homeClicked, this, [this] {
        shell_->open_address(qt_from_gbk(network_.maker_service_base) + QStringLiteral("/"));
    });
    CollectPage& c = *collect_;
    // The filter installed here (see eventFilter) swaps the mode hint in and out of the address
    // box.
    c.address_box->installEventFilter(this);
    connect(c.add_button, &QPushButton::clicked, this, &MainWindow::add_to_list);
    connect(c.login_button, &QPushButton::clicked, this,
            [this] { prompts_->open_login_browser(); });
    connect(c.change_button, &QPushButton::clicked, this, &MainWindow::choose_save_path);
    connect(c.delete_button, &QPushButton::clicked, this, &MainWindow::delete_selected_rows);
    connect(c.clear_button, &QPushButton::clicked, this, &MainWindow::clear_item_list);
    connect(c.import_button, &QPushButton::clicked, this, &MainWindow::import_item_list);
    connect(c.export_button, &QPushButton::clicked, this, &MainWindow::export_item_list);
    connect(c.generate_button, &QPushButton::clicked, this, &MainWindow::start_job);
    connect(c.pause_button, &QPushButton::clicked, this, &MainWindow::toggle_pause);
    connect(c.stop_button, &QPushButton::clicked, this, &MainWindow::stop_job);
    connect(c.list_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        list_menu_->popup(collect_->list_view->viewport()->mapToGlobal(pos));
    });
    connect(config_, &ConfigurationTab::saveRequested, this, &MainWindow::save_options);
    // Links to non-resource addresses go to the desktop shell. Resource links in the help tab open
    // there, and those in the side panel open in the help tab. Relative links are first resolved
    // against the page that holds them.
    for (QTextBrowser* browser : {help_, side_}) {
        connect(browser, &QTextBrowser::anchorClicked, this, [this, browser](const QUrl& url) {
            const QUrl target = browser->source().resolved(url);
            if (target.scheme() != QLatin1String("qrc")) {
                shell_->open_address(target.toString());
            } else if (browser == side_) {
                show_help_page(target.toString());  // the side panel's links open in 帮助
            } else {
                browser->setSource(target);
            }
        });
    }
}

void MainWindow::message(const QString& text, const char* caption_utf8) {
    prompts_->show_message(text, ui(caption_utf8), MessageIcon::information);
}

// The single-item mode has no case of its own and falls through to the item hint.
QString MainWindow::mode_hint() const {
    switch (mode_) {
        case CollectMode::list:
            return ui(ui_texts::HINT_LIST);
        case CollectMode::shop:
            return ui(ui_texts::HINT_SHOP);
        case CollectMode::single:
            break;
    }
    return ui(ui_texts::HINT_ITEM);
}

// n counts from 1 as in the function menu: 1 to 3 pick a collection mode and bring up the collect
// tab, 4 shows settings, 5 shows help and 6 exits. Any other number does nothing.
void MainWindow::switch_mode(int n) {
    struct ModeRow {
        ModeBanner::Picture picture;
        const char* explanation;
        const char* label;
        CollectMode mode;
    };
    static const ModeRow MODES[] = {
        {ModeBanner::Picture::single, ui_texts::EXPLAIN_SINGLE, ui_texts::LABEL_ITEM_ADDRESS,
         CollectMode::single},
        {ModeBanner::Picture::list, ui_texts::EXPLAIN_LIST, ui_texts::LABEL_LIST_ADDRESS,
         CollectMode::list},
        {ModeBanner::Picture::shop, ui_texts::EXPLAIN_SHOP, ui_texts::LABEL_SHOP_ADDRESS,
         CollectMode::shop},
    };
    if (n >= 1 && n <= 3) {
        const ModeRow& row = MODES[n - 1];
        banner_->set_picture(row.picture);
        banner_->set_explanation(ui(row.explanation));
        collect_->address_label->setText(ui(row.label));
        tabs_->setCurrentIndex(0);
        // Choosing the mode that is already current keeps whatever the box holds.
        if (mode_ != row.mode) {
            mode_ = row.mode;
            collect_->address_box->setText(mode_hint());
        }
        // The builder is told the mode even when it did not change, so it always matches the
        // banner.
        builder_->set_collect_mode(mode_);
    } else if (n == 4) {
        banner_->set_picture(ModeBanner::Picture::settings);
        banner_->set_explanation(ui(ui_texts::EXPLAIN_SETTINGS));
        tabs_->setCurrentIndex(1);
    } else if (n == 5) {
        banner_->set_picture(ModeBanner::Picture::help);
        banner_->set_explanation(QString());
        tabs_->setCurrentIndex(2);
    } else if (n == 6) {
        request_exit();
    }
}

// Events are never swallowed; the filter only edits the box, then the base class handles the
// event. A left click clears any of the three hints, not only the current mode's. Leaving the box
// empty puts the current mode's hint back.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    QLineEdit* box = collect_->address_box;
    if (watched == box) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            const QString text = box->text();
            if (text == ui(ui_texts::HINT_ITEM) || text == ui(ui_texts::HINT_LIST) ||
                text == ui(ui_texts::HINT_SHOP)) {
                box->clear();
            }
        } else if (event->type() == QEvent::FocusOut && box->text().isEmpty()) {
            box->setText(mode_hint());
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The mode is set again before each add, so the builder works in the mode the window shows.
void MainWindow::add_to_list() {
    builder_->set_collect_mode(mode_);
    builder_->add_to_list(gbk_from_qt(collect_->address_box->text()));
}

void MainWindow::export_item_list() {
    // An empty list exports nothing and asks nothing.
    if (items_.empty()) return;
    const auto file = prompts_->choose_save_file(
        {ui(ui_texts::FILTER_LIST_FILE), QStringLiteral("txt"), false, start_folder()});
    if (!file) return;
    const ItemListFileWrite written = write_item_list_file(fs_path(*file), entries_of(items_));
    if (written.status == ListFileStatus::ok) {
        message(ui(ui_texts::MESSAGE_EXPORTED), ui_texts::CAPTION_INFO);
    } else {
        prompts_->show_message(ui(ui_texts::MESSAGE_EXPORT_FAILED) + *file,
                               ui(ui_texts::CAPTION_NOTICE), MessageIcon::warning);
    }
}

void MainWindow::import_item_list() {
    const auto file = prompts_->choose_open_file(
        {ui(ui_texts::FILTER_LIST_FILE), QStringLiteral("txt"), true, start_folder()});
    if (!file) return;
    // A file that is too large gets its own message; every other failure gets the general one.
    ItemListFileRead read = read_item_list_file(fs_path(*file));
    if (read.status != ListFileStatus::ok) {
        // The list stays as it was: a file that cannot be read replaces nothing.
        const char* text = read.status == ListFileStatus::too_large
                               ? ui_texts::MESSAGE_IMPORT_TOO_LARGE
                               : ui_texts::MESSAGE_IMPORT_FAILED;
        prompts_->show_message(ui(text) + *file, ui(ui_texts::CAPTION_NOTICE),
                               MessageIcon::warning);
        return;
    }
    // A successful read replaces the whole list, and the count is shown at once.
    items_.assign(std::move(read.content.entries));
    show_count_now(items_.size());
    message(ui(ui_texts::MESSAGE_IMPORTED), ui_texts::CAPTION_WARM);
}

void MainWindow::watch_current_address() {
    // Only list and shop addresses are watched. The single mode, an empty box and the mode's hint
    // are refused with a notice.
    const std::string address = collect_->address_box->text().trimmed().toStdString();
    if (mode_ == CollectMode::single || address.empty() ||
        collect_->address_box->text() == mode_hint()) {
        message(ui(ui_texts::MESSAGE_WATCH_NEEDS_SHOP), ui_texts::CAPTION_NOTICE);
        return;
    }
    watch_->add_source(address, mode_ == CollectMode::list ? "list" : "shop");
}

// An empty package leaves the list untouched. Otherwise it replaces the list and brings the
// collect tab to the front.
void MainWindow::open_watched_package(const std::vector<ItemEntry>& entries) {
    if (entries.empty()) return;
    items_.assign(entries);
    show_count_now(items_.size());
    tabs_->setCurrentIndex(0);
}

void MainWindow::clear_item_list() {
    items_.clear();
    show_count_now(0);
}

// The list removes the rows in its own selection set, and the count is then read back from it.
void MainWindow::delete_selected_rows() {
    items_.delete_selected_rows();
    show_count_now(items_.size());
}

void MainWindow::copy_item_address() {
    if (const ItemRow* row = collect_->list_view->current_row()) {
        shell_->set_clipboard_text(qt_from_gbk(row->entry.address));
    }
}

void MainWindow::copy_item_name() {
    if (const ItemRow* row = collect_->list_view->current_row()) {
        shell_->set_clipboard_text(qt_from_gbk(row->entry.name));
    }
}

void MainWindow::open_item_page() {
    if (const ItemRow* row = collect_->list_view->current_row()) {
        // The failure message names the address that was tried.
        const QString address = qt_from_gbk(row->entry.address);
        if (!shell_->open_address(address)) {
            prompts_->show_message(ui(ui_texts::MESSAGE_OPEN_ADDRESS_FAILED) + address,
                                   ui(ui_texts::CAPTION_NOTICE), MessageIcon::warning);
        }
    }
}

// The sheet is written beside the executable under a fixed name and then opened through the shell.
// Each of the two steps has its own failure message.
void MainWindow::open_list_in_excel() {
    const std::filesystem::path file =
        paths_.executable_folder() / std::string(SPREADSHEET_FILE_NAME);
    if (!write_spreadsheet(file, entries_of(items_))) {
        prompts_->show_message(ui(ui_texts::MESSAGE_EXCEL_FAILED) + qt_path(file),
                               ui(ui_texts::CAPTION_NOTICE), MessageIcon::warning);
        return;
    }
    if (!shell_->open_path(qt_path(file))) {
        prompts_->show_message(ui(ui_texts::MESSAGE_OPEN_SHEET_FAILED) + qt_path(file),
                               ui(ui_texts::CAPTION_NOTICE), MessageIcon::warning);
    }
}

// An existing folder gives itself. A file path whose folder exists gives that folder. A relative
// or empty path, or one whose folder is gone, gives the desktop.
QString MainWindow::start_folder(const QString& current) const {
    if (!current.isEmpty() && QDir::isAbsolutePath(current)) {
        const QFileInfo info(current);
        if (info.isDir()) return info.absoluteFilePath();
        if (info.absoluteDir().exists()) return info.absolutePath();
    }
    return qt_path(paths_.desktop_folder());
}

void MainWindow::choose_save_path() {
    FileRequest request{ui(ui_texts::FILTER_CSV_FILE), QStringLiteral("csv"), false,
                        start_folder(collect_->save_path_box->text())};
    // A package already there is asked about when the job starts (add to it, or another
    // name); "replace it?" here would only be in the way.
    request.confirm_overwrite = false;
    const auto file = prompts_->choose_save_file(request);
    if (!file) return;
    // The box and the engine take the choice even when name_ok is false; the notice only asks the
    // user to check the name.
    const SavePathChoice choice = apply_save_path_choice(gbk_from_qt(*file));
    collect_->save_path_box->setText(qt_from_gbk(choice.box_text));
    engine_->set_save_target(choice.target);
    if (!choice.name_ok) message(ui(ui_texts::MESSAGE_CHECK_FILE_NAME), ui_texts::CAPTION_NOTICE);
}

void MainWindow::start_job() {
    // A package already where this job would write is never replaced unasked.
    const SaveTarget target = engine_->save_target();
    std::error_code ec;
    // A package chosen to be finished (by the summary or a recovery) is added to unasked.
    if (save_path_text() != Text(job_texts::SAVE_PATH_HINT) && !target.csv_path.empty() &&
        engine_->save_mode() != CollectionEngine::SaveMode::append &&
        std::filesystem::exists(path_from_text(target.csv_path), ec)) {
        // The question comes only when all of these hold: the box holds a path rather than the
        // hint, a target is set, the engine is not already appending, and a file exists there. A
        // failed existence check counts as no file.
        switch (prompts_->ask_about_existing_package(ui(ui_texts::EXISTING_PACKAGE_TEXT) +
                                                     qt_from_gbk(target.csv_path))) {
            case ExistingPackageAnswer::append:
                // Append keeps the same target and only changes the mode, so the job adds rows to
                // the package already there.
                engine_->set_save_target(target, CollectionEngine::SaveMode::append);
                break;
            case ExistingPackageAnswer::new_name:
                choose_save_path();
                // Cancelled: nothing starts; another name: asked again if taken too.
                if (!(engine_->save_target() == target)) start_job();
                return;
            case ExistingPackageAnswer::cancel:
                return;
        }
    }
    engine_->start_job();
}
// Acts only when items are left, the summary names a package and no job is running. Those items
// then go back in the list, and a new job adds them to the same file.
void MainWindow::finish_package(const CompletionSummary& summary) {
    std::vector<ItemEntry> left = items_left(summary);
    if (left.empty() || summary.csv_path.empty() || engine_->progress().running) return;
    put_back_for_package(std::move(left), summary.csv_path);
    engine_->start_job();
}

// Replaces the list, shows the path in the box and sets append mode. A following start_job
// therefore adds to csv_path without asking about the existing package.
void MainWindow::put_back_for_package(std::vector<ItemEntry> items, const Text& csv_path) {
    items_.assign(std::move(items));
    show_count_now(items_.size());
    collect_->save_path_box->setText(qt_from_gbk(csv_path));
    engine_->set_save_target(save_target_of(csv_path), CollectionEngine::SaveMode::append);
}

// Both go straight to the engine, which applies them to whatever job it holds.
void MainWindow::toggle_pause() { engine_->toggle_pause(); }
void MainWindow::stop_job() { engine_->stop_job(); }

// The page's current state goes into options_ before the file is read over it, and the result is
// shown on the page again.
void MainWindow::load_options() {
    options_.set_page(config_->state());
    shelf::load_options(options_location_.file, options_);
    config_->set_state(options_.page());
    show_copy_rules();
}

void MainWindow::show_copy_rules() {
    // The price column follows the saved rules, not the ones currently on the page.
    model_->set_copy_rules(options_.saved().copy_rules);
    // Rules that cannot be read are not applied; the page shows them, and says why.
    const CopyRulesParse rules =
        parse_copy_rules(options_.page().rules, {options_location_.file.parent_path(), {}});
    if (!rules.ok()) {
        prompts_->show_message(qt_from_gbk(rules.error), qt_from_gbk(CAPTION_INFO),
                               MessageIcon::warning);
    }
}

void MainWindow::save_options() {
    // The price column is refreshed from the saved rules whatever the outcome. A message appears
    // only when the save returns one, shown as a warning unless the outcome is saved.
    const SaveOptionsResult result = shelf::save_options(options_location_.file, options_);
    model_->set_copy_rules(options_.saved().copy_rules);
    if (!result.message.text.empty()) {
        prompts_->show_message(
            qt_from_gbk(result.message.text), qt_from_gbk(result.message.caption),
            result.outcome == SaveOutcome::saved ? MessageIcon::information : MessageIcon::warning);
    }
}

void MainWindow::request_exit() {
    // Ending now cuts a running job off; what it finished waits in its journal.
    const QString note = engine_->progress().running ? ui(ui_texts::EXIT_JOB_NOTE) : QString();
    if (prompts_->confirm_exit(note)) emit exitConfirmed();
}

void MainWindow::show_help_page(const QString& page) {
    tabs_->setCurrentIndex(2);
    help_->setSource(QUrl(page));
}

// slider is 0, 1 or 2 for hue, saturation and brightness. The new tint is applied, saved for the
// next run, and the painted bar and banner are redrawn.
void MainWindow::release_tint_slider(int slider, int position) {
    if (slider == 0) tint_.release_hue(position);
    if (slider == 1) tint_.release_saturation(position);
    if (slider == 2) tint_.release_brightness(position);
    apply_skin(tint_.tint());
    save_tint(app_settings_file(paths_), tint_.tint());
    nav_->update();
    banner_->update();
}

void MainWindow::install_tray_icon() {
    if (tray_ != nullptr) return;
    // A second call does nothing, so there is at most one icon. The window's own icon is used when
    // it has one.
    tray_ = new QSystemTrayIcon(windowIcon().isNull() ? application_icon() : windowIcon(), this);
    // The tip holds at most 127 bytes.
    QString tip = windowTitle();
    while (tip.toLocal8Bit().size() > 127) tip.chop(1);
    // The title is chopped from the end one character at a time until its local 8-bit encoding
    // fits in 127 bytes.
    tray_->setToolTip(tip);
    tray_menu_ = new QMenu(this);
    tray_menu_->addAction(ui(ui_texts::MENU_TRAY_EXIT), this, &MainWindow::request_exit);
    tray_->setContextMenu(tray_menu_);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a double click brings the hidden window back; the icon's menu offers exit.
                if (reason != QSystemTrayIcon::DoubleClick) return;
                showNormal();
                raise();
                activateWindow();
            });
    tray_->show();
}

bool MainWindow::tray_can_restore() const {
    if (tray_ == nullptr || !tray_->isVisible()) return false;
    // tray_probe_, when set, takes the place of the system's availability query.
    return tray_probe_ ? tray_probe_() : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Only the exit confirmation ends the program. Where the tray icon can bring the window
    // back, the close box hides it and a running job goes on; without a notification area a
    // hidden window could never return, so the close box asks as "退出系统" does.
    event->ignore();
    if (tray_can_restore()) {
        hide();
    } else {
        request_exit();
    }
}

// Sets the label directly, so it must run on the user-interface thread; show_count is the form for
// other threads.
void MainWindow::show_count_now(std::size_t rows) {
    collect_->count_label->setText(QString::number(rows));
}

void MainWindow::offer_interrupted_jobs() {
    const std::filesystem::path folder =
        paths_.desktop_folder() / path_from_text(Text(job_texts::PACKAGE_FOLDER_NAME));
    // Each group of journals left by an interrupted job is offered in turn, one question per
    // group.
    for (const JournalGroup& group : pending_journals(folder)) {
        if (group.rows == 0) {
            // Nothing was collected before the interruption: nothing to offer.
            for (const std::filesystem::path& file : group.files) {
                std::error_code ec;
                std::filesystem::remove(file, ec);
            }
            continue;
        }
        const Text question = journal_group_text(group) + "\r\n\r\n" + Text(JOURNAL_QUESTION);
        switch (prompts_->ask_about_journal(qt_from_gbk(question))) {
            case JournalAnswer::keep:
                // Keep leaves the files in place, so the group is offered again on a later call.
                break;
            case JournalAnswer::discard:
                for (const std::filesystem::path& file : group.files) {
                    std::error_code ec;
                    std::filesystem::remove(file, ec);
                }
                break;
            case JournalAnswer::recover: {
                // The engine logs what it wrote; a failure keeps the journal and says so.
                JournalRecovery result = engine_->recover_journals(group.files);
                if (result.status == JournalRecovery::Status::written) {
                    QString text = qt_from_gbk(
                        Text(LINE_JOURNAL_RECOVERED).substr(2) + std::to_string(result.rows) +
                        Text(LINE_JOURNAL_ITEMS) + "\r\n" +
                        Text(job_texts::LINE_PACKAGE_PLACE).substr(1) + result.csv_path);
                    // The items the job never wrote go back in the list, bound for the same
                    // package, so collecting them again adds to it instead of duplicating.
                    if (!result.remaining_items.empty() && items_.empty()) {
                        // Reached only when the list is empty, so a list the user already has is
                        // never replaced. The note says how many items went back.
                        text += QStringLiteral("\r\n") + ui(ui_texts::RECOVERED_LEFT_BEFORE) +
                                QString::number(result.remaining_items.size()) +
                                ui(ui_texts::RECOVERED_LEFT_AFTER);
                        put_back_for_package(std::move(result.remaining_items), result.csv_path);
                    }
                    message(text, ui_texts::CAPTION_WARM);
                } else {
                    // The failure message names the group's first journal file.
                    message(qt_from_gbk(Text(MESSAGE_JOURNAL_NOT_RECOVERED) +
                                        text_from_path(group.files.front())),
                            ui_texts::CAPTION_NOTICE);
                }
                break;
            }
        }
    }
}

void MainWindow::append_log(const Text& line) { collect_->log->append_line(line); }

// The callbacks from here on may come from worker threads. Those that touch widgets go through
// on_ui_thread, with their arguments copied into the closure.
void MainWindow::show_count(std::size_t rows) {
    on_ui_thread([this, rows] { show_count_now(rows); });
}

// controls is copied into the closure, so the caller's object may be gone by the time the buttons
// are set.
void MainWindow::set_controls(const JobControls& controls) {
    on_ui_thread([this, controls] {
        CollectPage& c = *collect_;
        c.generate_button->setEnabled(controls.generate);
        c.add_button->setEnabled(controls.add_to_list);
        c.import_button->setEnabled(controls.import_list);
        c.change_button->setEnabled(controls.change_path);
        c.list_view->setEnabled(controls.item_list);
        c.delete_button->setEnabled(controls.delete_rows);
        c.clear_button->setEnabled(controls.clear_list);
        c.pause_button->setEnabled(controls.pause);
        c.stop_button->setEnabled(controls.stop);
    });
}

void MainWindow::set_pause_caption(const Text& caption) {
    on_ui_thread([this, caption] { collect_->pause_button->setText(qt_from_gbk(caption)); });
}

Text MainWindow::save_path_text() { return gbk_from_qt(collect_->save_path_box->text()); }

void MainWindow::set_save_path_text(const Text& text) {
    on_ui_thread([this, text] { collect_->save_path_box->setText(qt_from_gbk(text)); });
}

void MainWindow::show_message(const Text& text, const Text& caption) {
    on_ui_thread([this, text, caption] {
        prompts_->show_message(qt_from_gbk(text), qt_from_gbk(caption), MessageIcon::information);
    });
}

void MainWindow::show_summary(const CompletionSummary& summary) {
    // Queued even on the user-interface thread: the summary opens after the calls that led
    // to it (the last log lines, the controls) have been shown.
    QMetaObject::invokeMethod(
        this,
        [this, summary] {
            prompts_->close_stop_question();  // its job has ended; the answer no longer matters
            prompts_->show_summary(summary);
        },
        Qt::QueuedConnection);
}

// Always queued, like the summary. The job ticket travels with the answer, so the engine can tell
// which job the answer belongs to.
void MainWindow::ask_stop_question(const StopQuestion& question) {
    QMetaObject::invokeMethod(
        this,
        [this, question] {
            const std::uint64_t ticket = question.job_ticket;
            prompts_->ask_stop(question, [this, ticket](StopAnswer answer) {
                engine_->answer_stop(ticket, answer);
            });
        },
        Qt::QueuedConnection);
}

// Runs pending events on the calling thread, so the window keeps repainting during long work on
// that thread.
void MainWindow::let_events_run() { QCoreApplication::processEvents(); }

std::optional<PageRange> MainWindow::choose_page_range(const PageRange& full) {
    return prompts_->choose_page_range(full);
}

}  // namespace shelf
