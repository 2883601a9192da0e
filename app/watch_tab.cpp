/*
 * Builds the watch page and runs the command-line program against the shared watch state. A
 * `WatchStore` is opened lazily through `store()` and fills the sources table through `refresh()`.
 * `start_run` drops the store, then starts the program as a `QProcess` whose merged output streams
 * into the output pane. When the process finishes, `run_ended` collects the "package: " lines into
 * the package list, reports the exit code and refreshes the table, which opens the store again.
 * Opening a package looks its items up in the store and hands them on through
 * `openPackageRequested`.
 */
#include "app/watch_tab.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "engine/item_list.h"
#include "watch/watch_store.h"

namespace shelf {

namespace fs = std::filesystem;

namespace {

// `c_str()` makes the conversion stop at the first NUL byte in `text`.
QString from_utf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// The cells are read-only because `remove_selected` parses column 0 back into a source id, so an
// edited cell would change which source is removed.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

WatchTab::WatchTab(fs::path home, fs::path program, fs::path desktop, QWidget* parent)
    : QWidget(parent),
      home_(std::move(home)),
      program_(std::move(program)),
      desktop_(std::move(desktop)) {
    setObjectName(QStringLiteral("watchTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    // Starts with no rows; `refresh` sets the row count. Column 0 holds the store's id for each
    // row.
    table_ = new QTableWidget(0, 7, this);
    table_->setObjectName(QStringLiteral("watchSources"));
    table_->setHorizontalHeaderLabels({ui("编号"), ui("监控地址"), ui("上次运行"), ui("新品"),
                                       ui("改价改名"), ui("下架"), ui("状态")});
    // Every column first fits its contents; the next call then overrides section 1 alone so the
    // address column takes the remaining width.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->verticalHeader()->hide();
    // Clicks select whole rows, which `selectedRows()` in `remove_selected` needs in order to
    // report a row.
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The stretch factors 3 here and 2 for the lower pane split the height between the table and
    // the lower pane.
    layout->addWidget(table_, 3);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(ui("添加地址栏中的店铺"), this);
    add->setObjectName(QStringLiteral("watchAdd"));
    auto* remove = new QPushButton(ui("移除所选"), this);
    run_button_ = new QPushButton(ui("立即运行"), this);
    run_button_->setObjectName(QStringLiteral("watchRun"));
    auto* open = new QPushButton(ui("在列表中打开数据包"), this);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(run_button_);
    buttons->addWidget(open);
    layout->addLayout(buttons);

    status_ = new QLabel(this);
    layout->addWidget(status_);
    auto* lower = new QHBoxLayout;
    packages_ = new QListWidget(this);
    packages_->setObjectName(QStringLiteral("watchPackages"));
    output_ = new QPlainTextEdit(this);
    output_->setReadOnly(true);
    output_->setObjectName(QStringLiteral("watchOutput"));
    // The package list gets one third of the lower pane's width and the output two thirds.
    lower->addWidget(packages_, 1);
    lower->addWidget(output_, 2);
    layout->addLayout(lower, 2);

    // The button only emits a signal; the page has no address of its own to add.
    connect(add, &QPushButton::clicked, this, &WatchTab::addCurrentRequested);
    connect(remove, &QPushButton::clicked, this, [this] { remove_selected(); });
    connect(run_button_, &QPushButton::clicked, this, [this] { start_run(); });
    connect(open, &QPushButton::clicked, this, [this] { open_selected_package(); });
    connect(packages_, &QListWidget::itemDoubleClicked, this, [this] { open_selected_package(); });
    // This is the first call to `store()`. If opening fails, the status line shows the error and
    // the table stays empty.
    refresh();
}

WatchTab::~WatchTab() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        // A run left alone is resumed by the next one; ending it here loses nothing.
        process_->terminate();
        // This waits at most 5000 ms for the program to exit after `terminate`; destruction
        // continues either way.
        process_->waitForFinished(5000);
    }
}

// On failure `store_` stays null, so each caller returns early, and the next call tries to open
// the store again.
WatchStore* WatchTab::store() {
    if (!store_) {
        std::string error;
        store_ = WatchStore::open(watch_state_file(home_), error);
        if (!store_) status_->setText(ui("无法打开监控状态：") + from_utf8(error));
    }
    return store_.get();
}

bool WatchTab::add_source(const std::string& address, const std::string& mode) {
    if (!store()) return false;
    WatchSource source;
    source.address = address;
    source.mode = mode;
    std::string error;
    const std::int64_t id = store_->add_source(source, QDateTime::currentSecsSinceEpoch(), error);
    // An id of 0 means the store refused the source. The "watched already" reason gets a
    // translated message, and any other reason is shown as the store gave it.
    if (id == 0) {
        status_->setText(ui("无法添加 ") + from_utf8(address) + ui("：") +
                         (error == "watched already" ? ui("已在监控列表中") : from_utf8(error)));
        return false;
    }
    status_->setText(ui("已添加监控：") + from_utf8(address));
    refresh();
    return true;
}

void WatchTab::refresh() {
    if (!store()) return;
    const std::vector<WatchSource> sources = store_->sources();
    // Setting the row count also drops rows left over from a longer list, since every remaining
    // cell is replaced below.
    table_->setRowCount(static_cast<int>(sources.size()));
    for (int row = 0; row < static_cast<int>(sources.size()); ++row) {
        const WatchSource& s = sources[static_cast<std::size_t>(row)];
        // A `last_run_at` of 0 means the source never ran, so its counts and status stay blank and
        // column 2 reads "尚未运行".
        const bool ran = s.last_run_at != 0;
        table_->setItem(row, 0, cell(QString::number(s.id)));
        table_->setItem(row, 1, cell(from_utf8(s.address)));
        table_->setItem(row, 2,
                        cell(ran ? QDateTime::fromSecsSinceEpoch(s.last_run_at)
                                       .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                 : ui("尚未运行")));
        table_->setItem(row, 3, cell(ran ? QString::number(s.last_new) : QString()));
        table_->setItem(row, 4, cell(ran ? QString::number(s.last_changed) : QString()));
        table_->setItem(row, 5, cell(ran ? QString::number(s.last_gone) : QString()));
        // Any status other than "ok" is shown as "未能列出".
        table_->setItem(row, 6,
                        cell(!ran                    ? QString()
                             : s.last_status == "ok" ? ui("正常")
                                                     : ui("未能列出")));
    }
}

void WatchTab::remove_selected() {
    if (!store()) return;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        store_->remove_source(table_->item(index.row(), 0)->text().toLongLong());
    refresh();
}

// A process in the Starting state also counts as running.
bool WatchTab::running() const { return process_ && process_->state() != QProcess::NotRunning; }

bool WatchTab::start_run() {
    if (running()) return false;
    std::error_code ec;
    // With the error_code overload, a failed check counts as a missing program instead of
    // throwing.
    if (!fs::exists(program_, ec)) {
        status_->setText(ui("找不到命令行程序：") + from_utf8(program_.string()));
        return false;
    }
    // The program keeps the state; this page only reads it, and not while the run writes.
    store_.reset();
    output_->clear();
    packages_->clear();
    // The process and its connections are created once and reused, so later runs do not connect
    // the handlers twice.
    if (!process_) {
        process_ = new QProcess(this);
        process_->setProcessChannelMode(QProcess::MergedChannels);
        connect(process_, &QProcess::readyRead, this, [this] {
            // Each chunk read is trimmed and appended as its own block.
            output_->appendPlainText(QString::fromUtf8(process_->readAll()).trimmed());
        });
        connect(process_, &QProcess::finished, this,
                [this](int code, QProcess::ExitStatus) { run_ended(code); });
    }
    QStringList args = {QStringLiteral("--home"), from_utf8(home_.string())};
    // For example, home "/h" with no desktop gives the arguments "--home /h watch run".
    if (!desktop_.empty()) args << QStringLiteral("--desktop") << from_utf8(desktop_.string());
    args << QStringLiteral("watch") << QStringLiteral("run");
    // The button stays disabled until `run_ended` enables it again.
    run_button_->setEnabled(false);
    status_->setText(ui("正在运行监控…"));
    process_->start(from_utf8(program_.string()), args);
    return true;
}

void WatchTab::run_ended(int exit_code) {
    run_button_->setEnabled(true);
    // The scan covers the whole output, and each path after the 9-character "package: " prefix is
    // added once. For example, "package: /d/a.csv" adds "/d/a.csv".
    for (const QString& line : output_->toPlainText().split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("package: ")) &&
            packages_->findItems(line.mid(9), Qt::MatchExactly).isEmpty())
            packages_->addItem(line.mid(9));
    }
    switch (exit_code) {
        case 0:
            status_->setText(ui("运行结束：没有新品、改动或下架"));
            break;
        // Exit code 10 means items were written, 0 means nothing changed, and any other code is
        // reported as a failure.
        case 10:
            status_->setText(ui("运行结束：已写入新品或改动的宝贝"));
            break;
        default:
            status_->setText(ui("运行结束，但有失败（退出状态 ") + QString::number(exit_code) +
                             ui("）"));
    }
    // This reopens the store that `start_run` dropped.
    refresh();
    emit runFinished(exit_code);
}

void WatchTab::open_selected_package() {
    QListWidgetItem* item = packages_->currentItem();
    // With no current item, the first package in the list is opened.
    if (!item && packages_->count() > 0) item = packages_->item(0);
    if (!item || !store()) return;
    emit openPackageRequested(store_->items_in_package(item->text().toStdString()));
}

}  // namespace shelf
