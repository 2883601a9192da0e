// The configuration page bound to the options file: load, live fields, save and its two
// validation stops.

#include "app/configuration_tab.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

#include "app/collect_page.h"
#include "app/item_list_model.h"
#include "app/main_window.h"
#include "app/picture_settings_group.h"
#include "tests/app/app_test_support.h"
#include "net/network_settings.h"
#include "text/gbk_text.h"

namespace shelf {
namespace {

using app_testing::q;
using app_testing::WindowRig;

std::string ini(const char* utf8) { return utf8_to_gbk(utf8); }

std::string describe(const QWidget* w) {
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    return std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() +
           "' " + text.left(12).toStdString();
}

/// Containers take what their layout gives; only what they hold is checked.
bool is_container(const QWidget* w) {
    return qobject_cast<const QAbstractScrollArea*>(w) != nullptr ||
           qobject_cast<const QTabWidget*>(w) != nullptr ||
           qobject_cast<const QStackedWidget*>(w) != nullptr ||
           std::string_view(w->metaObject()->className()) == "QWidget";
}

/// Every visible widget under `parent` that is smaller than its size hint (a text box may be
/// as narrow as its minimum), sticks out of its parent, or overlaps a sibling. What a scroll
/// area holds may reach past its viewport: it scrolls into view.
void find_layout_faults(const QWidget* parent, std::vector<std::string>& faults) {
    const bool scrolled = parent->objectName() == QStringLiteral("qt_scrollarea_viewport");
    std::vector<const QWidget*> shown;
    for (const QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() || !w->isVisible()) continue;
        shown.push_back(w);
        const bool text_entry = qobject_cast<const QLineEdit*>(w) != nullptr ||
                                qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
                                qobject_cast<const QComboBox*>(w) != nullptr;
        QSize need = w->sizeHint();
        if (text_entry) need.setWidth(w->minimumSizeHint().width());
        if (!is_container(w) && need.isValid() &&
            (w->width() < need.width() || w->height() < need.height())) {
            faults.push_back(describe(w) + " is " + std::to_string(w->width()) + "x" +
                             std::to_string(w->height()) + ", needs " +
                             std::to_string(need.width()) + "x" + std::to_string(need.height()));
        }
        if (!scrolled && !parent->rect().contains(w->geometry()))
            faults.push_back(describe(w) + " is clipped by " + describe(parent));
        // A composite control lays out its own parts.
        if (!text_entry) find_layout_faults(w, faults);
    }
    // A tab widget's page may reach under its tab bar by a frame's width: that is its look.
    if (qobject_cast<const QTabWidget*>(parent) != nullptr) return;
    for (std::size_t a = 0; a < shown.size(); ++a) {
        for (std::size_t b = a + 1; b < shown.size(); ++b) {
            if (shown[a]->geometry().intersects(shown[b]->geometry()))
                faults.push_back(describe(shown[a]) + " overlaps " + describe(shown[b]));
        }
    }
}

class ConfigurationTabTest : public ::testing::Test {
protected:
    testing::TempDir dir_;

    std::filesystem::path options_file() const { return dir_.path() / "options" / "options.ini"; }

    /// A window whose options file holds `text` before start-up loads it (null: the default).
    std::unique_ptr<WindowRig> start(const char* text) {
        if (text != nullptr) {
            std::filesystem::create_directories(dir_.path() / "options");
            EXPECT_TRUE(testing::write_file_bytes(options_file(), ini(text)));
        }
        auto rig = std::make_unique<WindowRig>(dir_.path());
        rig->window->load_options();
        return rig;
    }
};

TEST_F(ConfigurationTabTest, DefaultFileLoadsAsDesigned) {
    auto rig = start(nullptr);
    EXPECT_EQ(
        testing::read_file_bytes(options_file()),
        ini("[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\nqcl=1\r\nqcllr=\r\nzly=2\r\n"
            "xsby=2\r\n[SAVE]\r\ntype=5"));
    ConfigurationTab& page = rig->window->configuration_tab();
    EXPECT_TRUE(page.download_box()->isChecked());
    EXPECT_EQ(page.failure_list()->currentText(), q("重新下载 仍失败删除"));
    EXPECT_TRUE(page.link_radio(LinkHandling::keep)->isChecked());
    for (int k = 0; k < 5; ++k) EXPECT_FALSE(page.special_box(k)->isChecked()) << k;
    EXPECT_TRUE(page.format_radio(PackageFormat::v5)->isChecked());
    const Options saved = rig->window->options().saved();
    EXPECT_TRUE(saved.download_description_pictures);
    EXPECT_EQ(saved.picture_failure_policy, PictureFailurePolicy::retry_then_delete);
    EXPECT_EQ(saved.package_format, PackageFormat::v5);
}

// In the fixed-size window every control of every sub-page shows whole; the collection
// settings need no scrolling.
TEST_F(ConfigurationTabTest, EveryControlOfEverySubPageShowsWhole) {
    auto rig = start(nullptr);
    MainWindow& w = *rig->window;
    w.setFixedSize(900, 700);
    w.show();
    w.switch_mode(4);
    ConfigurationTab& page = w.configuration_tab();
    auto* sections = page.findChild<QTabWidget*>();
    ASSERT_NE(sections, nullptr);
    for (int k = 0; k < sections->count(); ++k) {
        sections->setCurrentIndex(k);
        QCoreApplication::processEvents();
        SCOPED_TRACE(sections->tabText(k).toStdString());
        std::vector<std::string> faults;
        find_layout_faults(&page, faults);
        for (const std::string& fault : faults) ADD_FAILURE() << fault;
        if (const auto* scroll = qobject_cast<QScrollArea*>(sections->currentWidget()); k == 0 && scroll) {
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        }
    }
    ASSERT_GE(sections->count(), 3);
    // The sub-pages hold what the page is about, the collection settings first.
    EXPECT_EQ(sections->tabText(0), q("宝贝采集设置"));
    EXPECT_TRUE(sections->widget(0)->isAncestorOf(page.special_box(4)));
    EXPECT_TRUE(sections->widget(0)->isAncestorOf(page.save_button()));
    EXPECT_TRUE(sections->widget(1)->isAncestorOf(page.rule_box(11)));
    EXPECT_TRUE(sections->widget(2)->isAncestorOf(page.save_network_button()));

    // A further group is one call, and is checked like the others.
    auto* extra = new QCheckBox(q("一个很长很长的新选项，说明它的用途和默认值"));
    const int index = page.add_section(q("测试"), extra);
    sections->setCurrentIndex(index);
    QCoreApplication::processEvents();
    std::vector<std::string> faults;
    find_layout_faults(&page, faults);
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_TRUE(extra->isVisible());
}

TEST_F(ConfigurationTabTest, UnusualValuesLoadByTheirRules) {
    auto rig = start(
        "[DL_PIC]\r\ndownload=1\r\nfall=7\r\nqcl=9\r\nqcllr=http://a/\r\nzly=0\r\n"
        "xsby=abc\r\nbmby=2\r\n[SAVE]\r\ntype=4");
    ConfigurationTab& page = rig->window->configuration_tab();
    EXPECT_FALSE(page.download_box()->isChecked());
    EXPECT_EQ(page.failure_list()->currentIndex(), -1);  // fall=7 changes nothing
    EXPECT_EQ(rig->window->options().saved().picture_failure_policy, PictureFailurePolicy::none);
    for (LinkHandling h : {LinkHandling::keep, LinkHandling::remove, LinkHandling::replace}) {
        EXPECT_FALSE(page.link_radio(h)->isChecked());
    }
    EXPECT_EQ(page.replacement_box()->text(), QStringLiteral("http://a/"));
    EXPECT_FALSE(page.special_box(0)->isChecked());  // zdyzbb missing
    EXPECT_TRUE(page.special_box(2)->isChecked());   // zly=0
    EXPECT_TRUE(page.special_box(3)->isChecked());   // xsby=abc
    EXPECT_FALSE(page.special_box(4)->isChecked());  // bmby=2
    EXPECT_TRUE(page.format_radio(PackageFormat::v4)->isChecked());
    EXPECT_EQ(rig->window->options().saved().package_format, PackageFormat::v4);
}

TEST_F(ConfigurationTabTest, LiveFieldsFollowTheControlsSavedFieldsWaitForSave) {
    auto rig = start(nullptr);
    ConfigurationTab& page = rig->window->configuration_tab();
    OptionsHolder& holder = rig->window->options();
    page.special_box(1)->setChecked(true);                    // qccx, live
    page.link_radio(LinkHandling::remove)->setChecked(true);  // live
    page.download_box()->setChecked(false);                   // saved
    page.format_radio(PackageFormat::v4)->setChecked(true);   // saved (and read live)
    const LiveOptions live = holder.snapshot();
    EXPECT_TRUE(live.remove_promotion_tables);
    EXPECT_EQ(live.link_handling, LinkHandling::remove);
    EXPECT_EQ(live.selected_format, PackageFormat::v4);
    EXPECT_TRUE(live.download_description_pictures);
    EXPECT_EQ(live.package_format, PackageFormat::v5);

    page.save_button()->click();
    ASSERT_EQ(rig->prompts.messages.size(), 1u);
    EXPECT_EQ(rig->prompts.messages[0].text, q("已经保存！"));
    EXPECT_EQ(rig->prompts.messages[0].caption, q("提示"));
    const Options saved = holder.saved();
    EXPECT_FALSE(saved.download_description_pictures);
    EXPECT_EQ(saved.package_format, PackageFormat::v4);
    const std::string file = testing::read_file_bytes(options_file());
    EXPECT_NE(file.find(ini("download=假")), std::string::npos);
    EXPECT_NE(file.find("qcl=2"), std::string::npos);
    EXPECT_NE(file.find("qccx=1"), std::string::npos);
    EXPECT_NE(file.find("type=4"), std::string::npos);
}

TEST_F(ConfigurationTabTest, CopyRulesAreSavedCheckedAndShownInTheListColumn) {
    auto rig = start("[DL_PIC]\r\nfall=3\r\n[SAVE]\r\ntype=5\r\n[RULES]\r\nprice_add=1\r\n");
    ConfigurationTab& page = rig->window->configuration_tab();
    ItemListModel& model = rig->window->item_list_model();
    EXPECT_EQ(page.rule_box(1)->text(), q("1"));  // price_add, from the file
    rig->window->items().append({ini("二手相机"), "12.50", "http://a/1", "1"});
    rig->window->items().append({ini("连衣裙"), "59.00", "http://a/2", "2"});
    model.refresh();
    ASSERT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), q("规则后价格"));
    EXPECT_EQ(model.data(model.index(1, 4), Qt::DisplayRole).toString(), q("60.00"));
    // The price after the rules shows without scrolling; the four columns keep their order
    // and widths.
    ItemListView& view = *rig->window->collect_page().list_view;
    const QHeaderView& header = *view.header();
    EXPECT_LE(header.sectionViewportPosition(4) + header.sectionSize(4),
              view.contentsRect().width());
    const int widths[] = {500, 100, 50, 100};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(header.sectionSize(c), widths[c]) << c;
        if (c > 0) EXPECT_GT(header.visualIndex(c), header.visualIndex(c - 1)) << c;
    }

    // A factor that is no positive decimal: the rules stay as they were saved.
    page.rule_box(0)->setText(q("0"));
    page.save_button()->click();
    ASSERT_EQ(rig->prompts.messages.size(), 1u);
    EXPECT_TRUE(rig->prompts.messages[0].text.startsWith(q("复制规则：价格倍数必须是大于0的数字")))
        << rig->prompts.messages[0].text.toStdString();
    EXPECT_EQ(rig->window->options().saved().copy_rules.add_cents, 100);

    // A comma: the box is marked as it is typed, and the save refused naming key and fix.
    page.rule_box(0)->setText(q("1,5"));
    EXPECT_TRUE(page.rule_box(0)->property("invalid").toBool());
    EXPECT_TRUE(page.rule_box(0)->toolTip().contains(q("price_factor=1,5")))
        << page.rule_box(0)->toolTip().toStdString();
    EXPECT_FALSE(page.rule_box(1)->property("invalid").toBool());
    page.save_button()->click();
    ASSERT_EQ(rig->prompts.messages.size(), 2u);
    EXPECT_EQ(rig->prompts.messages[1].text,
              q("复制规则：price_factor=1,5：小数点请用“.”，不能写逗号，请写成 1.5"));
    EXPECT_EQ(rig->window->options().saved().copy_rules.factor, FACTOR_SCALE);
    rig->prompts.messages.pop_back();

    page.rule_box(0)->setText(q("1.5"));
    EXPECT_FALSE(page.rule_box(0)->property("invalid").toBool());
    EXPECT_TRUE(page.rule_box(0)->toolTip().isEmpty());
    page.rule_box(2)->setText(q("x.90"));
    page.rule_box(10)->setText(q("二手"));  // skip_words
    page.save_button()->click();
    ASSERT_EQ(rig->prompts.messages.size(), 2u);
    EXPECT_EQ(rig->prompts.messages[1].text, q("已经保存！"));
    EXPECT_NE(testing::read_file_bytes(options_file()).find(ini("skip_words=二手")),
              std::string::npos);
    EXPECT_EQ(model.data(model.index(1, 4), Qt::DisplayRole).toString(), q("89.90"));  // 59×1.5+1
    EXPECT_EQ(model.data(model.index(0, 4), Qt::DisplayRole).toString(),
              q("跳过：skip_words=二手"));

    // Every box emptied and saved: no rules, no column.
    for (int k = 0; k < COPY_RULE_KEY_COUNT; ++k) page.rule_box(k)->clear();
    page.save_button()->click();
    EXPECT_EQ(model.columnCount(), 4);
}

TEST_F(ConfigurationTabTest, TheRulesOnTextsAreShownCheckedAndKeptBySaving) {
    auto rig = start(
        "[DL_PIC]\r\nfall=3\r\n[SAVE]\r\ntype=5\r\n[RULES]\r\nad_words=skip\r\n"
        "desc_contacts=remove\r\n");
    ConfigurationTab& page = rig->window->configuration_tab();
    EXPECT_EQ(page.rule_box(13)->text(), q("skip"));    // ad_words
    EXPECT_EQ(page.rule_box(15)->text(), q("remove"));  // desc_contacts
    ItemListModel& model = rig->window->item_list_model();
    rig->window->items().append({ini("国家级工艺茶具"), "12.50", "http://a/1", "1"});
    model.refresh();
    EXPECT_EQ(model.data(model.index(0, 4), Qt::DisplayRole).toString(),
              q("跳过：ad_words=国家级（title）"));

    page.rule_box(17)->setText(q("0-5:*2;4-:+1"));  // price_bands that overlap
    EXPECT_TRUE(page.rule_box(17)->property("invalid").toBool());
    page.rule_box(17)->setText(q("0-5:*2;5-:+1"));
    EXPECT_FALSE(page.rule_box(17)->property("invalid").toBool());
    page.save_button()->click();
    const std::string file = testing::read_file_bytes(options_file());
    for (const char* line : {"ad_words=skip", "desc_contacts=remove", "price_bands=0-5:*2;5-:+1"})
        EXPECT_NE(file.find(line), std::string::npos) << line;
}

TEST_F(ConfigurationTabTest, PictureGroupLoadsSavesAndPreviewsTheJobsProcessing) {
    auto rig = start("[DL_PIC]\r\nfall=3\r\n[SAVE]\r\ntype=5\r\n[PICTURES]\r\nsquare=600\r\n"
                     "format=jpeg\r\nwatermark_position=centre\r\n");
    ConfigurationTab& page = rig->window->configuration_tab();
    PictureSettingsGroup& group = *page.picture_group();
    EXPECT_EQ(group.box("square")->text(), q("600"));
    EXPECT_EQ(group.format_list()->currentIndex(), 1);
    EXPECT_EQ(group.position_list()->currentIndex(), 4);
    EXPECT_EQ(rig->window->options().saved().pictures.square, 600);
    // The sample (640×480) squared as the job would: the after side says 600×600.
    EXPECT_EQ(group.findChild<QLabel*>(QStringLiteral("previewNote"))->text(), q("600×600"));
    EXPECT_FALSE(group.after_label()->pixmap().isNull());

    // A typed value follows at once into the live state and the preview; a bad one is marked.
    group.box("square")->setText(q("800"));
    EXPECT_EQ(rig->window->options().page().pictures.square, "800");
    EXPECT_EQ(group.findChild<QLabel*>(QStringLiteral("previewNote"))->text(), q("800×800"));
    group.box("square")->setText(q("80"));
    EXPECT_TRUE(group.box("square")->property("invalid").toBool());
    page.save_button()->click();
    ASSERT_EQ(rig->prompts.messages.size(), 1u);
    EXPECT_TRUE(rig->prompts.messages[0].text.startsWith(q("图片处理：square=80：")))
        << rig->prompts.messages[0].text.toStdString();
    EXPECT_EQ(rig->window->options().saved().pictures.square, 600);

    group.box("square")->setText(q("800"));
    group.box("min_side")->setText(q("30"));
    group.dedupe_box()->setChecked(false);
    page.save_button()->click();
    const std::string file = testing::read_file_bytes(options_file());
    EXPECT_NE(file.find("square=800\r\nformat=jpeg\r\nwatermark_position=centre\r\nmin_side=30\r\n"
                        "dedupe=no"),
              std::string::npos)
        << file;
    EXPECT_EQ(rig->window->options().saved().pictures.min_side, 30);
    EXPECT_FALSE(rig->window->options().saved().pictures.dedupe);

    // Every box emptied: the section goes, pictures are written as downloaded again.
    for (const char* key : {"square", "min_side"}) group.box(key)->clear();
    group.format_list()->setCurrentIndex(0);
    group.position_list()->setCurrentIndex(0);
    group.dedupe_box()->setChecked(true);
    EXPECT_EQ(group.findChild<QLabel*>(QStringLiteral("previewNote"))->text(), q("按原样保存"));
    page.save_button()->click();
    EXPECT_FALSE(rig->window->options().saved().pictures.active);
}

TEST_F(ConfigurationTabTest, SaveStopsForAMissingFailurePolicy) {
    auto rig = start("[DL_PIC]\r\ndownload=真\r\nfall=\r\n");
    ConfigurationTab& page = rig->window->configuration_tab();
    page.failure_list()->setCurrentIndex(-1);
    page.special_box(2)->setChecked(true);
    page.save_button()->click();
    ASSERT_EQ(rig->prompts.messages.size(), 1u);
    EXPECT_EQ(rig->prompts.messages[0].text, q("请设置图片下载失败处理方式"));
    const std::string file = testing::read_file_bytes(options_file());
    EXPECT_EQ(file.find("zly="), std::string::npos);  // nothing after the stop was written
    EXPECT_TRUE(page.special_box(2)->isChecked());    // the page is left as it was
}

TEST_F(ConfigurationTabTest, SaveStopsForAnEmptyReplacementLink) {
    auto rig = start("[DL_PIC]\r\nqcllr=http://old/\r\n");
    ConfigurationTab& page = rig->window->configuration_tab();
    page.failure_list()->setCurrentIndex(1);
    page.link_radio(LinkHandling::replace)->setChecked(true);
    page.replacement_box()->clear();
    page.save_button()->click();
    ASSERT_EQ(rig->prompts.messages.size(), 1u);
    EXPECT_EQ(rig->prompts.messages[0].text, q("请填写待替换链接！"));
    std::string file = testing::read_file_bytes(options_file());
    EXPECT_NE(file.find("fall=2"), std::string::npos);
    EXPECT_NE(file.find("qcl=3"), std::string::npos);
    EXPECT_EQ(file.find("zly="), std::string::npos);
    EXPECT_EQ(file.find("type="), std::string::npos);
    EXPECT_EQ(rig->window->options().saved().picture_failure_policy,
              PictureFailurePolicy::delete_picture);

    // Filled in, the same save goes through and writes the link.
    page.replacement_box()->setText(QStringLiteral("http://new/"));
    page.save_button()->click();
    EXPECT_EQ(rig->prompts.messages.back().text, q("已经保存！"));
    file = testing::read_file_bytes(options_file());
    EXPECT_NE(file.find("qcllr=http://new/"), std::string::npos);
    EXPECT_NE(file.find("type=5"), std::string::npos);
}

}  // namespace
}  // namespace shelf

namespace shelf {
namespace {

// The 网络 group writes its keys into network.ini beside the other keys, puts them in force,
// and refuses a proxy address that does not parse without touching the file.
TEST_F(ConfigurationTabTest, NetworkGroupWritesNetworkIniAndRefusesABadProxy) {
    auto rig = start(nullptr);
    const auto network_ini = dir_.path() / "options" / "network.ini";
    const std::string before = "[NET]\r\nconnect_to=::127.0.0.1:9\r\nretries=1\r\n";
    ASSERT_TRUE(testing::write_file_bytes(network_ini, before));
    ConfigurationTab& page = rig->window->configuration_tab();
    page.set_network_folder(dir_.path() / "options");
    EXPECT_EQ(page.retries_box()->value(), 1);

    page.requests_per_second_box()->setValue(20);
    page.proxy_box()->setText(QStringLiteral("socks5h://shop:hunter2@127.0.0.1:notaport"));
    EXPECT_FALSE(page.save_network());
    EXPECT_TRUE(page.network_note()->text().contains(QStringLiteral("shop:***@")));
    EXPECT_FALSE(page.network_note()->text().contains(QStringLiteral("hunter2")));
    EXPECT_EQ(testing::read_file_bytes(network_ini), before);

    page.proxy_box()->setText(QStringLiteral("socks5h://shop:hunter2@127.0.0.1:1080"));
    page.save_network_button()->click();
    const NetworkSettingsLoad saved = load_network_settings(dir_.path() / "options");
    EXPECT_TRUE(saved.warnings.empty());
    EXPECT_EQ(saved.settings.connect_to, std::vector<Text>{"::127.0.0.1:9"});
    EXPECT_EQ(saved.settings.max_requests_per_second, 20);
    EXPECT_EQ(saved.settings.retries, 1);
    EXPECT_EQ(saved.settings.retry_backoff_ms, 500);
    EXPECT_EQ(saved.settings.proxy, "socks5h://shop:hunter2@127.0.0.1:1080");
    EXPECT_EQ(network_settings()->max_requests_per_second, 20);
    EXPECT_EQ(std::filesystem::status(network_ini).permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    install_network_settings(NetworkSettings{});
}

}  // namespace
}  // namespace shelf
