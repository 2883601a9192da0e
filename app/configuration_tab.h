#pragma once

// The "配置" page: the controls of every collection setting. The page knows only
// `OptionsPageState`: every change of a control publishes the whole state to the shared
// `OptionsHolder` at once (the live fields workers read), while the saved fields change only
// through load and save, which the main window runs.

#include <QWidget>

#include "config/options.h"

class QButtonGroup;
class QGroupBox;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace shelf {

class ConfigurationTab : public QWidget {
    Q_OBJECT
public:
    ConfigurationTab(OptionsHolder& holder, QWidget* parent = nullptr);

    OptionsPageState state() const;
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

signals:
    /// "保存配置" was clicked.
    void saveRequested();

private:
    void publish();
    // The copy-rules group: its boxes, read into and shown from `OptionsPageState::rules`.
    QGroupBox* make_rules_group(QWidget* parent);
    CopyRulesText rules_state() const;
    void show_rules(const CopyRulesText& rules);

    OptionsHolder& holder_;
    bool applying_ = false;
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
    QLineEdit* rule_boxes_[12] = {};
};

}  // namespace shelf
