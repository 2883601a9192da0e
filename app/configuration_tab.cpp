/*
 * Builds the settings tab as sub-pages of a tab widget and keeps its controls and the shared
 * OptionsHolder in step. Every control change calls publish, which first re-marks the copy-rule
 * boxes by parsing their text and then, unless set_state is applying a whole state, reads all
 * controls into an OptionsPageState and hands it to the holder. set_state writes a state into the
 * controls with publishing held back and publishes once at the end. The network group works apart
 * from this: set_network_folder loads network.ini into its boxes, and save_network checks the
 * proxy, rewrites the file's keys and puts them in force.
 */
#include "app/configuration_tab.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/picture_settings_group.h"
#include "app/qt_text.h"
#include "app/ui_texts.h"
#include "config/options_file.h"
#include "net/network_settings.h"
#include "text/file_io.h"
#include "text/ini_profile.h"

namespace shelf {

namespace {

// A spin box from 0 to high; in the network group its object name is the network.ini key it edits,
// the same keys save_network writes.
QSpinBox* number_box(QWidget* parent, const char* name, int high) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(0, high);
    return box;
}

}  // namespace

// 网络: pacing, retries and the proxy of network.ini, saved on their own button since they
// live in another file than the collection settings.
QGroupBox* ConfigurationTab::make_network_group() {
    auto* network = new QGroupBox(QStringLiteral("网络"));
    auto* grid = new QGridLayout(network);
    rate_ = number_box(network, "max_requests_per_second", MAX_REQUESTS_PER_SECOND_LIMIT);
    // When the rate is 0 the box shows this special text in place of the number.
    rate_->setSpecialValueText(QStringLiteral("不限"));
    jitter_ = number_box(network, "request_jitter_ms", MAX_WAIT_MS);
    retries_ = number_box(network, "retries", MAX_RETRIES);
    backoff_ = number_box(network, "retry_backoff_ms", MAX_WAIT_MS);
    // The backoff starts at the default of a value-initialised NetworkSettings while the other
    // boxes start at 0, until set_network_folder fills them from the file.
    backoff_->setValue(NetworkSettings{}.retry_backoff_ms);
    proxy_ = new QLineEdit(network);
    proxy_->setObjectName(QStringLiteral("proxy"));
    proxy_->setPlaceholderText(QStringLiteral("http://主机:端口 或 socks5h://用户:密码@主机:端口"));
    no_proxy_ = new QLineEdit(network);
    no_proxy_->setObjectName(QStringLiteral("no_proxy"));
    save_network_ = new QPushButton(QStringLiteral("保存网络设置"), network);
    save_network_->setObjectName(QStringLiteral("saveNetwork"));
    network_note_ = new QLabel(network);
    network_note_->setObjectName(QStringLiteral("networkNote"));
    grid->addWidget(new QLabel(QStringLiteral("每个主机每秒最多请求"), network), 0, 0);
    grid->addWidget(rate_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("随机等待(毫秒)"), network), 0, 2);
    grid->addWidget(jitter_, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("失败重试次数"), network), 1, 0);
    grid->addWidget(retries_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("重试等待(毫秒)"), network), 1, 2);
    grid->addWidget(backoff_, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("代理"), network), 2, 0);
    grid->addWidget(proxy_, 2, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("不走代理的主机"), network), 3, 0);
    grid->addWidget(no_proxy_, 3, 1, 1, 2);
    grid->addWidget(save_network_, 3, 3);
    grid->addWidget(network_note_, 4, 0, 1, 4);
    // The lambda drops clicked's argument and save_network's result; the outcome shows only in the
    // note label.
    connect(save_network_, &QPushButton::clicked, this, [this] { save_network(); });
    return network;
}

// The folder is kept for save_network and as context for the rule parse in mark_rule_boxes; the
// note is cleared so a message from an earlier save does not stay.
void ConfigurationTab::set_network_folder(const std::filesystem::path& folder) {
    network_folder_ = folder;
    const NetworkSettings s = load_network_settings(folder).settings;
    rate_->setValue(s.max_requests_per_second);
    jitter_->setValue(s.request_jitter_ms);
    retries_->setValue(s.retries);
    backoff_->setValue(s.retry_backoff_ms);
    proxy_->setText(qt_from_gbk(s.proxy));
    no_proxy_->setText(qt_from_gbk(s.no_proxy));
    network_note_->clear();
}

bool ConfigurationTab::save_network() {
    // The proxy is trimmed before checking and saving; an empty proxy skips the check and is saved
    // as empty.
    const Text proxy = trim_spaces(gbk_from_qt(proxy_->text()));
    if (!proxy.empty() && !proxy_parses(proxy)) {
        network_note_->setText(QStringLiteral("代理地址无法识别，未保存：") +
                               qt_from_gbk(proxy_for_display(proxy)));
        return false;
    }
    const std::filesystem::path file = network_folder_ / NETWORK_SETTINGS_FILE;
    // A missing or unreadable file starts from empty bytes, so the keys are written into fresh
    // text.
    Bytes bytes = read_whole_file(file).value_or("");
    // Numbers are written as decimal text: a rate box at 5 writes max_requests_per_second as "5".
    const std::pair<std::string_view, Text> keys[] = {
        {"max_requests_per_second", std::to_string(rate_->value())},
        {"request_jitter_ms", std::to_string(jitter_->value())},
        {"retries", std::to_string(retries_->value())},
        {"retry_backoff_ms", std::to_string(backoff_->value())},
        {"proxy", proxy},
        {"no_proxy", trim_spaces(gbk_from_qt(no_proxy_->text()))},
    };
    for (const auto& [key, value] : keys) bytes = ini_set(bytes, NETWORK_SETTINGS_SECTION, key, value);
    // A proxy password is login data: the file is then for its owner alone.
    const FileAccess access = proxy.find('@') == Text::npos ? FileAccess::as_before : FileAccess::owner_only;
    // An empty folder refuses the write as well; either way the note names the target path,
    // nothing is written and the settings in force stay as they were.
    if (network_folder_.empty() ||
        !write_file_atomic(file, bytes, WriteDurability::synced, access)) {
        network_note_->setText(QStringLiteral("无法写入 ") +
                               QString::fromStdString(file.string()));
        return false;
    }
    // From now on every request goes by the new keys (a CA the file names is checked again).
    install_network_settings(load_network_settings(network_folder_).settings);
    network_note_->setText(QStringLiteral("网络设置已保存"));
    return true;
}

// Builds the collection-settings page in its fixed group order, adds the rules, network and
// pictures sub-pages after it, connects each control to publish, and publishes once so the holder
// starts with the page's initial state.
ConfigurationTab::ConfigurationTab(OptionsHolder& holder, QWidget* parent)
    : QWidget(parent), holder_(holder) {
    setObjectName(QStringLiteral("ConfigurationTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    sections_ = new QTabWidget(this);
    sections_->setObjectName(QStringLiteral("settingsSections"));
    outer->addWidget(sections_);
    // The page of the collection settings keeps its groups in their designed order; every
    // group added later gets a sub-page of its own (`add_section`), so none squeezes another.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(6);

    // 图片选项
    auto* pictures = new QGroupBox(ui(ui_texts::GROUP_PICTURES), page);
    auto* pictures_row = new QHBoxLayout(pictures);
    download_ = new QCheckBox(ui(ui_texts::CHECK_DOWNLOAD), pictures);
    failure_ = new QComboBox(pictures);
    failure_->addItem(qt_from_gbk(CHOICE_KEEP));
    failure_->addItem(qt_from_gbk(CHOICE_DELETE));
    failure_->addItem(qt_from_gbk(CHOICE_RETRY));
    // Index -1 leaves no failure choice shown; state() then reports an empty failure_choice.
    failure_->setCurrentIndex(-1);
    failure_->setMinimumWidth(150);
    pictures_row->addWidget(download_);
    pictures_row->addWidget(new QLabel(ui(ui_texts::LABEL_FAILURE), pictures));
    pictures_row->addWidget(failure_);
    pictures_row->addWidget(new QLabel(ui(ui_texts::LABEL_FAILURE_ADVICE), pictures));
    pictures_row->addStretch();
    column->addWidget(pictures);

    // 去超链接
    auto* links = new QGroupBox(ui(ui_texts::GROUP_LINKS), page);
    auto* links_column = new QVBoxLayout(links);
    // The group is exclusive by default, so checking one link radio unchecks the others.
    links_ = new QButtonGroup(this);
    link_keep_ = new QRadioButton(ui(ui_texts::RADIO_LINKS_KEEP), links);
    link_remove_ = new QRadioButton(ui(ui_texts::RADIO_LINKS_REMOVE), links);
    link_replace_ = new QRadioButton(ui(ui_texts::RADIO_LINKS_REPLACE), links);
    links_->addButton(link_keep_);
    links_->addButton(link_remove_);
    links_->addButton(link_replace_);
    replacement_ = new QLineEdit(links);
    auto* first_row = new QHBoxLayout;
    first_row->addWidget(link_keep_);
    first_row->addWidget(link_remove_);
    first_row->addStretch();
    auto* replace_row = new QHBoxLayout;
    replace_row->addWidget(link_replace_);
    replace_row->addWidget(replacement_, 1);
    links_column->addLayout(first_row);
    links_column->addLayout(replace_row);
    column->addWidget(links);

    // 特殊选项
    auto* special = new QGroupBox(ui(ui_texts::GROUP_SPECIAL), page);
    auto* special_column = new QVBoxLayout(special);
    special_column->setSpacing(2);
    const char* const special_texts[] = {ui_texts::CHECK_ZDYZBB, ui_texts::CHECK_QCCX,
                                         ui_texts::CHECK_ZLY, ui_texts::CHECK_XSBY,
                                         ui_texts::CHECK_BMBY};
    // Five boxes, matching specials_[5] and special_texts; their position fixes which
    // OptionsPageState field state() and set_state map each one to.
    for (int k = 0; k < 5; ++k) {
        specials_[k] = new QCheckBox(ui(special_texts[k]), special);
        specials_[k]->setStyleSheet(QStringLiteral("QCheckBox { font-size: 11px; }"));
        special_column->addWidget(specials_[k]);
    }
    column->addWidget(special);

    // 生成选项 and 保存配置
    auto* format = new QGroupBox(ui(ui_texts::GROUP_FORMAT), page);
    auto* format_row = new QHBoxLayout(format);
    format4_ = new QRadioButton(ui(ui_texts::RADIO_FORMAT_4), format);
    format5_ = new QRadioButton(ui(ui_texts::RADIO_FORMAT_5), format);
    // v5 is checked at start; state() reports v5 whenever format4_ is unchecked.
    format5_->setChecked(true);
    format_row->addWidget(format4_);
    format_row->addWidget(format5_);
    format_row->addStretch();
    save_ = new QPushButton(ui(ui_texts::BUTTON_SAVE_OPTIONS), format);
    save_->setObjectName(QStringLiteral("saveOptions"));
    save_->setMinimumSize(91, 30);
    format_row->addWidget(save_);
    column->addWidget(format);
    // The order of these calls sets the sub-page order: collection settings at index 0, then
    // rules, network and pictures at 1 to 3.
    add_section(ui(ui_texts::SETTINGS_PAGE), page);
    add_section(ui(ui_texts::SECTION_RULES), make_rules_group());
    add_section(ui(ui_texts::SECTION_NETWORK), make_network_group());
    pictures_ = new PictureSettingsGroup;
    add_section(ui(ui_texts::SECTION_PICTURES), pictures_);
    // A change in the picture group publishes the whole page state like any other control.
    connect(pictures_, &PictureSettingsGroup::changed, this, &ConfigurationTab::publish);

    connect(download_, &QCheckBox::toggled, this, &ConfigurationTab::publish);
    connect(failure_, &QComboBox::currentIndexChanged, this, &ConfigurationTab::publish);
    // buttonToggled fires for the button that is unchecked and for the one that is checked, so one
    // click in the group publishes twice.
    connect(links_, &QButtonGroup::buttonToggled, this, &ConfigurationTab::publish);
    connect(replacement_, &QLineEdit::textChanged, this, &ConfigurationTab::publish);
    for (QCheckBox* box : specials_)
        connect(box, &QCheckBox::toggled, this, &ConfigurationTab::publish);
    // Only format4_ is connected: the two radios toggle together, so its signal covers a change in
    // either direction.
    connect(format4_, &QRadioButton::toggled, this, &ConfigurationTab::publish);
    // The button only emits saveRequested; this page writes no file for it.
    connect(save_, &QPushButton::clicked, this, &ConfigurationTab::saveRequested);
    // Publishes the starting state so the holder matches the controls before any change.
    publish();
}

int ConfigurationTab::add_section(const QString& title, QWidget* content) {
    // Top-aligned in a scroll area: a section taller or wider than the window scrolls instead
    // of squeezing its controls below their size.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->addWidget(content);
    column->addStretch();
    auto* scroll = new QScrollArea;
    // Each scroll area is named "section_" plus its title, so a sub-page can be found by its
    // title.
    scroll->setObjectName(QStringLiteral("section_") + title);
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget the holder takes the viewport's size when it fits, and scroll bars
    // appear only when the content's minimum size is larger.
    scroll->setWidgetResizable(true);
    scroll->setWidget(holder);
    return sections_->addTab(scroll, title);
}

QRadioButton* ConfigurationTab::link_radio(LinkHandling handling) const {
    switch (handling) {
        case LinkHandling::keep:
            return link_keep_;
        case LinkHandling::remove:
            return link_remove_;
        case LinkHandling::replace:
            return link_replace_;
    }
    // Reached only for a value outside the three listed handlings.
    return nullptr;
}

QCheckBox* ConfigurationTab::special_box(int index) const {
    // Indexes 0 to 4 follow page order; anything else gives nullptr.
    return index >= 0 && index < 5 ? specials_[index] : nullptr;
}

QRadioButton* ConfigurationTab::format_radio(PackageFormat format) const {
    return format == PackageFormat::v4 ? format4_ : format5_;
}

OptionsPageState ConfigurationTab::state() const {
    OptionsPageState s;
    s.download_description_pictures = download_->isChecked();
    // An empty failure choice stands for nothing selected; otherwise the shown item text is stored
    // as GBK, and set_state finds the item again by that text.
    s.failure_choice = failure_->currentIndex() < 0 ? Text() : gbk_from_qt(failure_->currentText());
    // The three checks are independent; when none is checked link_choice keeps the value
    // OptionsPageState starts with.
    if (link_keep_->isChecked()) s.link_choice = LinkHandling::keep;
    if (link_remove_->isChecked()) s.link_choice = LinkHandling::remove;
    if (link_replace_->isChecked()) s.link_choice = LinkHandling::replace;
    s.replacement_link = gbk_from_qt(replacement_->text());
    s.mall_custom_to_standard = specials_[0]->isChecked();
    s.remove_promotion_tables = specials_[1]->isChecked();
    s.drop_long_custom_names = specials_[2]->isChecked();
    s.remove_sales_properties = specials_[3]->isChecked();
    s.remove_property_aliases = specials_[4]->isChecked();
    s.format_choice = format4_->isChecked() ? PackageFormat::v4 : PackageFormat::v5;
    s.rules = rules_state();
    // The picture state is read only when the picture group exists.
    if (pictures_) s.pictures = pictures_->state();
    return s;
}

void ConfigurationTab::set_state(const OptionsPageState& s) {
    // applying_ stops each control change below from publishing a half-applied state; the rule
    // boxes are still re-marked on each change.
    applying_ = true;
    download_->setChecked(s.download_description_pictures);
    // findText gives -1 for a text not in the list, so an unknown stored choice shows as nothing
    // selected, the same as an empty one.
    failure_->setCurrentIndex(
        s.failure_choice.empty() ? -1 : failure_->findText(qt_from_gbk(s.failure_choice)));
    // An exclusive group cannot show "none checked"; drop exclusivity while clearing.
    links_->setExclusive(false);
    link_keep_->setChecked(s.link_choice == LinkHandling::keep);
    link_remove_->setChecked(s.link_choice == LinkHandling::remove);
    link_replace_->setChecked(s.link_choice == LinkHandling::replace);
    // Exclusivity is restored after the three are set; a link_choice matching none of them leaves
    // all three unchecked.
    links_->setExclusive(true);
    replacement_->setText(qt_from_gbk(s.replacement_link));
    specials_[0]->setChecked(s.mall_custom_to_standard);
    specials_[1]->setChecked(s.remove_promotion_tables);
    specials_[2]->setChecked(s.drop_long_custom_names);
    specials_[3]->setChecked(s.remove_sales_properties);
    specials_[4]->setChecked(s.remove_property_aliases);
    format4_->setChecked(s.format_choice == PackageFormat::v4);
    // Both radios are set explicitly, so any value other than v4 shows v5.
    format5_->setChecked(s.format_choice != PackageFormat::v4);
    show_rules(s.rules);
    pictures_->show_state(s.pictures);
    applying_ = false;
    // One publish carries the whole applied state to the holder.
    publish();
}

// Builds one label and one box per copy-rule key in COPY_RULE_KEYS order, two pairs to a grid row;
// each box is named after its key and publishes on every edit.
QGroupBox* ConfigurationTab::make_rules_group() {
    auto* group = new QGroupBox(ui(ui_texts::GROUP_RULES));
    group->setObjectName(QStringLiteral("copyRules"));
    auto* grid = new QGridLayout(group);
    // Two label-box pairs a row leave each box room for its hint.
    constexpr int PER_ROW = 2;
    for (int k = 0; k < COPY_RULE_KEY_COUNT; ++k) {
        rule_boxes_[k] = new QLineEdit(group);
        rule_boxes_[k]->setPlaceholderText(ui(ui_texts::RULE_HINTS[k]));
        rule_boxes_[k]->setObjectName(
            QString::fromLatin1(COPY_RULE_KEYS[k].key.data(), COPY_RULE_KEYS[k].key.size()));
        // Example: k = 3 goes to row 1, its label in column 2 and its box in column 3.
        grid->addWidget(new QLabel(ui(ui_texts::RULE_LABELS[k]), group), k / PER_ROW,
                        2 * (k % PER_ROW));
        grid->addWidget(rule_boxes_[k], k / PER_ROW, 2 * (k % PER_ROW) + 1);
        connect(rule_boxes_[k], &QLineEdit::textChanged, this, &ConfigurationTab::publish);
    }
    return group;
}

QLineEdit* ConfigurationTab::rule_box(int index) const {
    return index >= 0 && index < COPY_RULE_KEY_COUNT ? rule_boxes_[index] : nullptr;
}

CopyRulesText ConfigurationTab::rules_state() const {
    CopyRulesText rules;
    for (int k = 0; k < COPY_RULE_KEY_COUNT; ++k)
        rules.*COPY_RULE_KEYS[k].field = gbk_from_qt(rule_boxes_[k]->text());
    return rules;
}

void ConfigurationTab::show_rules(const CopyRulesText& rules) {
    for (int k = 0; k < COPY_RULE_KEY_COUNT; ++k)
        rule_boxes_[k]->setText(qt_from_gbk(rules.*COPY_RULE_KEYS[k].field));
}

void ConfigurationTab::publish() {
    // Marking runs even while applying_ is set, so boxes filled by set_state are checked at once.
    mark_rule_boxes();
    if (applying_) return;
    holder_.set_page(state());
}

void ConfigurationTab::mark_rule_boxes() {
    // The box whose value the save would refuse says so while it is typed: red, with the
    // refusal as its tip.
    const CopyRulesParse parsed = parse_copy_rules(rules_state(), {network_folder_, {}});
    for (int k = 0; k < COPY_RULE_KEY_COUNT; ++k) {
        QLineEdit* box = rule_boxes_[k];
        if (box == nullptr) continue;
        const bool wrong = !parsed.ok() && parsed.problem.key == COPY_RULE_KEYS[k].key;
        box->setToolTip(wrong ? qt_from_gbk(parsed.error) : QString());
        // The invalid property remembers the current mark, so the style sheet changes only when
        // the mark flips, while the tooltip is refreshed each time since the error text can
        // change.
        if (box->property("invalid").toBool() == wrong) continue;
        box->setProperty("invalid", wrong);
        box->setStyleSheet(wrong ? QStringLiteral("QLineEdit { border: 1px solid #d03030; }")
                                 : QString());
    }
}

}  // namespace shelf
