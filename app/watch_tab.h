#pragma once

// The "监控" page: the watched sources with their last runs, adding the shop shown in the
// address box, and a run of `shelfmirror-cli watch run` started from here. A run's packages
// open in the item list like a list file does.

#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProcess;
class QPushButton;
class QTableWidget;

namespace shelf {

class WatchStore;
struct ItemEntry;

class WatchTab : public QWidget {
    Q_OBJECT
public:
    /// `home`: the folder that holds options/ (the state is HOME/state/watch.sqlite);
    /// `program`: the shelfmirror-cli that runs the sources; `desktop`: its --desktop.
    WatchTab(std::filesystem::path home, std::filesystem::path program,
             std::filesystem::path desktop, QWidget* parent = nullptr);
    ~WatchTab() override;

    /// Adds a source (UTF-8 address, "shop" or "list"); false with the reason shown.
    bool add_source(const std::string& address, const std::string& mode);
    /// Reads the sources and their last runs again.
    void refresh();
    /// Starts a run of every source; false when one is going on or the program is missing.
    bool start_run();
    bool running() const;

    QTableWidget* sources_table() const { return table_; }
    QListWidget* package_list() const { return packages_; }
    QPlainTextEdit* run_output() const { return output_; }

signals:
    /// The "添加当前店铺" button: the main window answers with `add_source`.
    void addCurrentRequested();
    /// A package of a run, as list rows for the item list.
    void openPackageRequested(const std::vector<shelf::ItemEntry>& entries);
    void runFinished(int exit_code);

private:
    void remove_selected();
    void open_selected_package();
    void run_ended(int exit_code);
    WatchStore* store();

    std::filesystem::path home_;
    std::filesystem::path program_;
    std::filesystem::path desktop_;
    std::unique_ptr<WatchStore> store_;
    QTableWidget* table_ = nullptr;
    QListWidget* packages_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* run_button_ = nullptr;
    QProcess* process_ = nullptr;
};

}  // namespace shelf
