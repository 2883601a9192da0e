#pragma once

// The "配置" page: the controls of every collection setting, on sub-pages (one per group of
// settings beyond the collection settings themselves). The page knows only
// `OptionsPageState`: every change of a control publishes the whole state to the shared
// `OptionsHolder` at once (the live fields workers read), while the saved fields change only
// through load and save, which the main window runs.

#include <QWidget>

#include <filesystem>

#include "config/options.h"

class QButtonGroup;
class QGroupBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QPushButton;
class QRadioButton;

namespace shelf {

class PictureSettingsGroup;

class ConfigurationTab : public QWidget {
    Q_OBJECT
public:
    ConfigurationTab(OptionsHolder& holder, QWidget* parent = nullptr);

    OptionsPageState state() const;
    /// Adds a sub-page titled `title` after the others, holding `content` (which the page
    /// takes over) at its natural size, scrolled when it is larger than the page. Returns the
    /// sub-page's index in `sections()`. A further group of settings is one call of this.
    int add_section(const QString& title, QWidget* content);
    QTabWidget* sections() const { return sections_; }
    /// Shows `state` and publishes it.
    void set_state(const OptionsPageState& state);

    QCheckBox* download_box() const { return download_; }
    QComboBox* failure_list() const { return failure_; }
    QRadioButton* link_radio(LinkHandling handling) const;
    QLineEdit* replacement_box() const { return replacement_; }
    /// The special options in page order: zdyzbb, qccx, zly, xsby, bmby.
    QCheckBox* special_box(int index) const;
    QRadioButton* format_radio(PackageFormat format) const;
    QPushButton* save_button() const { return save_; }
    /// The copy-rule boxes in [RULES] key order (`COPY_RULE_KEYS`).
    QLineEdit* rule_box(int index) const;
    /// The 图片处理 group ([PICTURES]) on its own sub-page.
    PictureSettingsGroup* picture_group() const { return pictures_; }

    /// The 网络 group edits `folder`/network.ini: shows what it holds now.
    void set_network_folder(const std::filesystem::path& folder);
    /// Checks the 网络 group, writes its keys into network.ini (the file's other keys stay)
    /// and puts them in force. False, with the reason in `network_note()` and nothing
    /// written, when the proxy address does not parse or the file cannot be written.
    bool save_network();
    QSpinBox* requests_per_second_box() const { return rate_; }
    QSpinBox* retries_box() const { return retries_; }
    QLineEdit* proxy_box() const { return proxy_; }
    QPushButton* save_network_button() const { return save_network_; }
    QLabel* network_note() const { return network_note_; }

signals:
    /// "保存配置" was clicked.
    void saveRequested();

private:
    void publish();
    /// Marks the rule box whose value cannot be saved, and clears the others.
    void mark_rule_boxes();
    QGroupBox* make_network_group();
    // The copy-rules group: its boxes, read into and shown from `OptionsPageState::rules`.
    QGroupBox* make_rules_group();
    CopyRulesText rules_state() const;
    void show_rules(const CopyRulesText& rules);

    OptionsHolder& holder_;
    bool applying_ = false;
    QTabWidget* sections_ = nullptr;
    QCheckBox* download_ = nullptr;
    QComboBox* failure_ = nullptr;
    QButtonGroup* links_ = nullptr;
    QRadioButton* link_keep_ = nullptr;
    QRadioButton* link_remove_ = nullptr;
    QRadioButton* link_replace_ = nullptr;
    QLineEdit* replacement_ = nullptr;
    QCheckBox* specials_[5] = {};
    QRadioButton* format4_ = nullptr;
    QRadioButton* format5_ = nullptr;
    QPushButton* save_ = nullptr;

    std::filesystem::path network_folder_;
    QSpinBox* rate_ = nullptr;
    QSpinBox* jitter_ = nullptr;
    QSpinBox* retries_ = nullptr;
    QSpinBox* backoff_ = nullptr;
    QLineEdit* proxy_ = nullptr;
    QLineEdit* no_proxy_ = nullptr;
    QPushButton* save_network_ = nullptr;
    QLabel* network_note_ = nullptr;
    QLineEdit* rule_boxes_[COPY_RULE_KEY_COUNT] = {};
    PictureSettingsGroup* pictures_ = nullptr;
};

}  // namespace shelf
