// The main window's modes, address hints, list commands, save path and appearance, driven
// through its real widgets.

#include <gtest/gtest.h>

#include <QDialog>
#include <QFocusEvent>
#include <QImage>
#include <QTabBar>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include "app/activity_log.h"
#include "app/collect_page.h"
#include "app/item_list_model.h"
#include "app/navigation_bar.h"
#include "app/qt_text.h"
#include "app/skin.h"
#include "app/watch_tab.h"
#include "tests/app/app_test_support.h"
#include "text/gbk_text.h"

namespace shelf {
namespace {

using app_testing::q;
using app_testing::WindowRig;

// Each test gets its own temp folder and a window rig rooted in it. The members are initialized in
// declaration order, so dir_ must come before rig_, and rig_ before w_ and page_.
class MainWindowTest : public ::testing::Test {
protected:
    testing::TempDir dir_;
    WindowRig rig_{dir_.path()};
    MainWindow& w_ = *rig_.window;
    CollectPage& page_ = w_.collect_page();

    // Returns the box's text, which may be the mode's hint rather than an address.
    QString address() const { return page_.address_box->text(); }

    // Names are converted to GBK, as the list stores them. Processing events afterwards lets the
    // view catch up with the model.
    void add_rows(const std::vector<std::array<const char*, 4>>& rows) {
        for (const auto& r : rows) {
            w_.items().append({utf8_to_gbk(r[0]), r[1], r[2], r[3]});
        }
        QCoreApplication::processEvents();
    }

    // Decodes the stored GBK names back to UTF-8 so they can be compared with literals.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const ItemRow& row : rig_.window->items().rows())
            out.push_back(gbk_to_utf8(row.entry.name));
        return out;
    }
};

TEST_F(MainWindowTest, StartsWithTheDesignedTextsAndControls) {
    EXPECT_EQ(w_.windowTitle(), q("青岚货架镜 V3.56"));
    EXPECT_EQ(w_.tabs().count(), 4);
    EXPECT_EQ(w_.tabs().tabText(0), q("采集"));
    EXPECT_EQ(w_.tabs().tabText(1), q("配置"));
    EXPECT_EQ(w_.tabs().tabText(2), q("帮助"));
    EXPECT_EQ(w_.tabs().tabText(3), q("监控"));
    const char* nav[] = {"单个采集", "列表采集", "店铺采集", "下载配置", "使用帮助", "退出系统"};
    // The navigation buttons are numbered from 1, so nav[n - 1] is the label of button n.
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(w_.navigation_bar().button(n)->text(), q(nav[n - 1]));
    EXPECT_EQ(address(), q("请输入宝贝地址"));
    EXPECT_EQ(page_.address_label->text(), q("商品地址："));
    EXPECT_EQ(page_.save_path_box->text(),
              q("点‘更改’可设置数据包保存位置，如不设置，默认保存在桌面！"));
    EXPECT_EQ(page_.count_label->text(), q("0"));
    EXPECT_TRUE(page_.generate_button->isEnabled());
    EXPECT_FALSE(page_.pause_button->isEnabled());
    EXPECT_FALSE(page_.stop_button->isEnabled());
    // At start-up the mode is single and the banner carries no explanation.
    EXPECT_EQ(w_.mode_banner().explanation(), QString());
    EXPECT_EQ(w_.status_version().text(), q("版本号：V3.56"));
    EXPECT_EQ(w_.collect_mode(), CollectMode::single);

    // The model's four columns.
    const auto* model = page_.list_view->model();
    // The list view's model has exactly four columns: name, price, item address and ID.
    ASSERT_EQ(model->columnCount(), 4);
    const char* headers[] = {"名称", "价格", "宝贝地址", "ID"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), q(headers[c]));

    // The log begins with the three paragraphs, a blank line between them.
    const QString log = page_.log->toPlainText();
    // Only the opening and the joints between the three paragraphs are checked, which pins the
    // blank line between them.
    EXPECT_TRUE(log.startsWith(q("1、青岚货架镜能批量复制淘宝")));
    EXPECT_TRUE(log.contains(q("上。\n\n2、操作步聚")));
    EXPECT_TRUE(log.contains(q("链接。\n\n3、使用协议")));

    // Help and side panel show the shipped pages.
    EXPECT_TRUE(w_.help_browser().toPlainText().contains(q("使用帮助")));
    EXPECT_FALSE(w_.side_panel().toPlainText().isEmpty());
}

// The regions of the window and the controls of the 采集 page stay where they were designed,
// within 3 pixels.
TEST_F(MainWindowTest, RegionsAndCollectControlsSitWhereDesigned) {
    // A widget paired with its designed rectangle, in its parent's coordinates.
    struct Place {
        const QWidget* widget;
        QRect designed;
    };
    const Place places[] = {
        {&w_.navigation_bar(), {0, 0, 896, 64}},
        {&w_.mode_banner(), {-1, 65, 900, 38}},
        {page_.address_box, {122, 2, 448, 30}},
        {page_.add_button, {577, 2, 76, 30}},
        {page_.login_button, {662, 2, 32, 30}},
        {page_.save_path_box, {122, 37, 449, 30}},
        {page_.change_button, {578, 37, 76, 30}},
        {page_.delete_button, {597, 93, 72, 24}},
        {page_.clear_button, {597, 120, 72, 24}},
        {page_.import_button, {597, 147, 72, 24}},
        {page_.export_button, {597, 175, 72, 24}},
        {page_.generate_button, {586, 212, 91, 30}},
        {page_.pause_button, {586, 248, 91, 30}},
        {page_.stop_button, {586, 284, 91, 30}},
    };
    // Each of x, y, width and height may be off by at most 3 pixels. SCOPED_TRACE names the widget
    // whose check failed.
    for (const Place& p : places) {
        const QRect r = p.widget->geometry();
        SCOPED_TRACE(p.widget->objectName().toStdString());
        EXPECT_LE(std::abs(r.x() - p.designed.x()), 3);
        EXPECT_LE(std::abs(r.y() - p.designed.y()), 3);
        EXPECT_LE(std::abs(r.width() - p.designed.width()), 3);
        EXPECT_LE(std::abs(r.height() - p.designed.height()), 3);
    }
    // The list is checked exactly, but only its top-left corner and width; its height is left
    // free.
    const QRect list = page_.list_view->geometry();
    EXPECT_EQ(list.topLeft(), QPoint(6, 72));
    EXPECT_EQ(list.width(), 564);
}

// Steps run 2, 3, 4, 5, 1. Buttons 4 and 5 only switch tabs to 1 and 2: they keep the shop label,
// hint and mode left by button 3. Button 1 restores the single mode.
TEST_F(MainWindowTest, SwitchModeFollowsTheModeTable) {
    struct Step {
        int n;
        const char* label;
        const char* explanation;
        int tab;
        const char* box;
        CollectMode mode;
    };
    const Step steps[] = {
        {2, "列表地址：",
         "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集", 0,
         "请输入列表地址", CollectMode::list},
        {3, "店铺地址：",
         "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集", 0,
         "请输入店铺地址", CollectMode::shop},
        {4, "店铺地址：", "可以对采集的一些信息进行设置", 1, "请输入店铺地址", CollectMode::shop},
        {5, "店铺地址：", "", 2, "请输入店铺地址", CollectMode::shop},
        {1, "宝贝地址：",
         "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个", 0,
         "请输入宝贝地址", CollectMode::single},
    };
    // The click goes through the real button, so the signal wiring is tested along with
    // switch_mode.
    for (const Step& s : steps) {
        // Through the navigation bar's real button.
        w_.navigation_bar().button(s.n)->click();
        EXPECT_EQ(page_.address_label->text(), q(s.label)) << s.n;
        EXPECT_EQ(w_.mode_banner().explanation(), q(s.explanation)) << s.n;
        EXPECT_EQ(w_.tabs().currentIndex(), s.tab) << s.n;
        EXPECT_EQ(address(), q(s.box)) << s.n;
        EXPECT_EQ(w_.collect_mode(), s.mode) << s.n;
    }
}

TEST_F(MainWindowTest, TheWatchPageWatchesTheAddressBoxShopOnceAndOpensPackagesInTheList) {
    // In shop mode, the address box's address is the one added to the watch list.
    w_.switch_mode(3);
    page_.address_box->setText(QStringLiteral("https://shop1001.shop.example/"));
    w_.watch_current_address();
    // Watching the same address twice must still leave a single row.
    w_.watch_current_address();  // watched already: still one row
    w_.switch_mode(2);
    page_.address_box->setText(QStringLiteral("https://shop1002.shop.example/category-1.htm"));
    w_.watch_current_address();
    // Column 1 holds the watched address and column 2 its state. "尚未运行" means it has not been run
    // yet.
    QTableWidget* table = w_.watch_tab()->sources_table();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("https://shop1001.shop.example/"));
    EXPECT_EQ(table->item(1, 2)->text(), q("尚未运行"));
    // The state lives beside the window's options, not in a shared place.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "state" / "watch.sqlite"));

    // Opening a package puts its entries into the item list and brings back the 采集 tab (index 0).
    w_.open_watched_package({{utf8_to_gbk("新款"), "9.90", "https://item.shop.example/item.htm?id=7",
                              "7"}});
    ASSERT_EQ(w_.items().size(), 1u);
    EXPECT_EQ(w_.items().rows().front().entry.id, "7");
    EXPECT_EQ(w_.tabs().currentIndex(), 0);
}

// Choosing the mode already in force keeps a pasted address. Choosing another mode puts that
// mode's hint in the box.
TEST_F(MainWindowTest, ChoosingTheCurrentModeKeepsAPastedAddress) {
    page_.address_box->setText(QStringLiteral("https://item.shop.example/item.htm?id=1"));
    w_.switch_mode(1);
    EXPECT_EQ(address(), QStringLiteral("https://item.shop.example/item.htm?id=1"));
    w_.switch_mode(2);
    page_.address_box->setText(QStringLiteral("https://x/category-1.htm"));
    w_.switch_mode(2);
    EXPECT_EQ(address(), QStringLiteral("https://x/category-1.htm"));
    w_.switch_mode(1);
    EXPECT_EQ(address(), q("请输入宝贝地址"));
}

// The stub answers the three questions in order: no, yes, yes. Only the two yes answers emit
// exitConfirmed, and every path asks first.
TEST_F(MainWindowTest, ExitCommandsAskAndOnlyConfirmationEnds) {
    int exits = 0;
    QObject::connect(&w_, &MainWindow::exitConfirmed, [&exits] { ++exits; });
    rig_.prompts.exit_answers = {false, true, true};
    w_.navigation_bar().button(6)->click();  // "退出系统", answered 取 消
    EXPECT_EQ(exits, 0);
    // "退出" of the 功能菜单.
    const auto actions = w_.function_menu().actions();
    // The 功能菜单 has six entries, and the exit command is the last.
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions.back()->text(), q("退出"));
    actions.back()->trigger();
    EXPECT_EQ(exits, 1);
    // "退出程序" of the tray menu.
    w_.install_tray_icon();
    ASSERT_NE(w_.tray_icon()->contextMenu(), nullptr);
    const auto tray_actions = w_.tray_icon()->contextMenu()->actions();
    ASSERT_EQ(tray_actions.size(), 1);
    EXPECT_EQ(tray_actions[0]->text(), q("退出程序"));
    tray_actions[0]->trigger();
    EXPECT_EQ(exits, 2);
    EXPECT_EQ(rig_.prompts.exit_questions, 3);
}

// When the probe reports a tray, the close box hides the window, refuses the close and asks
// nothing.
TEST_F(MainWindowTest, CloseBoxHidesAndTrayDoubleClickRestores) {
    w_.install_tray_icon();
    w_.set_tray_probe([] { return true; });  // a desktop with a notification area
    w_.show();
    ASSERT_TRUE(w_.isVisible());
    EXPECT_FALSE(w_.close());  // refused
    EXPECT_FALSE(w_.isVisible());
    EXPECT_EQ(rig_.prompts.exit_questions, 0);
    emit w_.tray_icon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w_.isVisible());
    EXPECT_EQ(w_.tray_icon()->toolTip(), q("青岚货架镜 V3.56"));
}

// Also run on a real X display without a notification area (CTest's CloseBoxUnderXvfb): the
// platform itself must report no tray, and the window must never be left hidden.
TEST_F(MainWindowTest, CloseBoxWithoutTrayAsksLikeExit) {
    // Under a real display, the test needs a display without a tray so that the probe-free check
    // at the end holds.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "this display has a tray";
    }
    struct Case {
        bool with_tray_icon;  // installed, or never installed
        bool answer;          // 确 定 or 取 消
    };
    // The cases are: an installed icon answered no, an installed icon answered yes, and no icon at
    // all answered no.
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(::testing::Message() << c.with_tray_icon << c.answer);
        // Each case uses its own subfolder, so the rigs do not share saved state.
        WindowRig rig(dir_.path() / (c.with_tray_icon ? "icon" : "none"));
        MainWindow& w = *rig.window;
        if (c.with_tray_icon) w.install_tray_icon();
        // The probe says no tray, so even with an icon installed the close box must ask, just like
        // exit.
        w.set_tray_probe([] { return false; });
        int exits = 0;
        QObject::connect(&w, &MainWindow::exitConfirmed, [&exits] { ++exits; });
        rig.prompts.exit_answers = {c.answer};
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_FALSE(w.close());
        EXPECT_EQ(rig.prompts.exit_questions, 1);
        EXPECT_EQ(exits, c.answer ? 1 : 0);
        // A yes answer only emits exitConfirmed. Nothing here ends the process, so the window
        // stays visible in every case.
        EXPECT_TRUE(w.isVisible());  // 取 消 leaves it where it was; 确 定 ends the process
    }
    // The platform's own answer, without a probe: on offscreen and a bare X display, no tray.
    w_.set_tray_probe({});
    EXPECT_FALSE(w_.tray_can_restore());
}

TEST_F(MainWindowTest, AddressBoxHintClearsOnPressAndReturnsOnLeaving) {
    struct Case {
        int mode;
        const char* hint;
    };
    for (const Case c :
         {Case{1, "请输入宝贝地址"}, Case{2, "请输入列表地址"}, Case{3, "请输入店铺地址"}}) {
        w_.switch_mode(c.mode);
        page_.address_box->setText(q(c.hint));
        // A left click on the hint empties the box.
        QTest::mouseClick(page_.address_box, Qt::LeftButton);
        EXPECT_EQ(address(), QString()) << c.hint;
        // Losing focus puts back the hint of the current mode.
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(page_.address_box, &out);
        EXPECT_EQ(address(), q(c.hint));
    }
    // An address is neither cleared by a click nor replaced on leaving.
    page_.address_box->setText(QStringLiteral("https://shop1.shop.example/"));
    QTest::mouseClick(page_.address_box, Qt::LeftButton);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(page_.address_box, &out);
    EXPECT_EQ(address(), QStringLiteral("https://shop1.shop.example/"));
    // A right click leaves the hint.
    page_.address_box->setText(q("请输入店铺地址"));
    // Only the left button clears the hint.
    QTest::mouseClick(page_.address_box, Qt::RightButton);
    EXPECT_EQ(address(), q("请输入店铺地址"));
}

TEST_F(MainWindowTest, ExportAndImportRoundTrip) {
    // The leading spaces are dropped on export. The line format is name||id||price||address,
    // ending in CRLF, in GBK. An empty price leaves "||||" between the id and the address.
    add_rows({{"  前导空格", "1.00", "https://item.shop.example/item.htm?id=1", "1"},
              {"第二", "2.50", "https://item.shop.example/item.htm?id=2", "2"},
              {"第三", "", "https://item.shop.example/item.htm?id=3", "3"}});
    const QString file = QString::fromStdString((dir_.path() / "list.txt").string());
    rig_.prompts.save_files = {file};
    page_.export_button->click();
    ASSERT_EQ(rig_.prompts.messages.size(), 1u);
    EXPECT_EQ(rig_.prompts.messages[0].text, q("宝贝列表已经成功导出！"));
    EXPECT_EQ(rig_.prompts.messages[0].caption, q("信息："));
    EXPECT_EQ(rig_.prompts.file_requests[0].filter, q("宝贝列表文件(*.txt)"));
    EXPECT_EQ(rig_.prompts.file_requests[0].default_suffix, QStringLiteral("txt"));
    const std::string bytes = testing::read_file_bytes(dir_.path() / "list.txt");
    EXPECT_EQ(bytes, utf8_to_gbk("前导空格||1||1.00||https://item.shop.example/item.htm?id=1\r\n"
                                 "第二||2||2.50||https://item.shop.example/item.htm?id=2\r\n"
                                 "第三||3||||https://item.shop.example/item.htm?id=3\r\n"));

    // Clearing empties the list and resets the count label to "0".
    page_.clear_button->click();
    EXPECT_TRUE(w_.items().empty());
    EXPECT_EQ(page_.count_label->text(), q("0"));

    // Importing reads the lines back. The first name now comes back without its spaces, and the
    // count label follows the model.
    rig_.prompts.open_files = {file};
    page_.import_button->click();
    EXPECT_EQ(names(), (std::vector<std::string>{"前导空格", "第二", "第三"}));
    EXPECT_EQ(w_.items().rows()[1].entry.price, "2.50");
    EXPECT_EQ(w_.items().rows()[2].entry.id, "3");
    EXPECT_EQ(page_.count_label->text(), q("3"));
    EXPECT_EQ(rig_.prompts.messages.back().text, q("已经成功导入宝贝列表！"));
    EXPECT_EQ(rig_.prompts.messages.back().caption, q("温馨提示："));
    EXPECT_TRUE(rig_.prompts.file_requests.back().must_exist);
    QCoreApplication::processEvents();
    EXPECT_EQ(page_.list_view->model()->rowCount(), 3);
}

TEST_F(MainWindowTest, ExportAndImportReportFailureInsteadOfSuccess) {
    // Export with an empty list does nothing at all.
    page_.export_button->click();
    EXPECT_TRUE(rig_.prompts.file_requests.empty());

    add_rows({{"甲", "1", "a", "1"}});
    const QString unwritable =
        QString::fromStdString((dir_.path() / "no-such-folder" / "x.txt").string());
    // This path's folder does not exist, so writing fails, and the message names the path.
    rig_.prompts.save_files = {unwritable};
    page_.export_button->click();
    ASSERT_EQ(rig_.prompts.messages.size(), 1u);
    EXPECT_TRUE(rig_.prompts.messages[0].text.startsWith(q("宝贝列表导出失败")));
    EXPECT_TRUE(rig_.prompts.messages[0].text.contains(unwritable));

    // A missing file makes the import fail and leaves the current list untouched.
    rig_.prompts.open_files = {QString::fromStdString((dir_.path() / "missing.txt").string())};
    page_.import_button->click();
    ASSERT_EQ(rig_.prompts.messages.size(), 2u);
    EXPECT_TRUE(rig_.prompts.messages[1].text.startsWith(q("宝贝列表导入失败")));
    EXPECT_EQ(names(), std::vector<std::string>{"甲"});  // the list is kept

    // Cancelled dialogs change nothing and say nothing.
    page_.export_button->click();
    page_.import_button->click();
    EXPECT_EQ(rig_.prompts.messages.size(), 2u);
    EXPECT_EQ(names(), std::vector<std::string>{"甲"});
}

TEST_F(MainWindowTest, DeleteRemovesExactlyTheSelectedRows) {
    add_rows({{"a", "1", "u1", "1"},
              {"A", "2", "u2", "2"},
              {"b", "3", "u3", "3"},
              {"c", "4", "u4", "4"}});
    auto* view = page_.list_view;
    auto* model = view->model();
    ASSERT_EQ(model->rowCount(), 4);
    // The user selects rows 1 ("A") and 3 ("c") in the view.
    view->selectionModel()->select(model->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(model->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Selecting rows in the view marks them in the shared list.
    EXPECT_EQ(w_.items().selected_rows().size(), 2u);
    // Deletion removes exactly the marked rows, whatever their names. "A" goes while "a" stays.
    page_.delete_button->click();
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(page_.count_label->text(), q("2"));

    // A mark set in the shared list (as a job does) shows in the view and is deleted by the
    // menu entry.
    w_.items().set_selected(w_.items().rows()[1].row_id, true);
    ASSERT_TRUE(
        app_testing::wait_for([&] { return view->selectionModel()->selectedRows().size() == 1; }));
    EXPECT_EQ(view->selectionModel()->selectedRows()[0].row(), 1);
    // The delete entry is found by its text, not by its position in the menu.
    const auto actions = w_.list_menu().actions();
    QAction* remove = nullptr;
    for (QAction* a : actions) {
        if (a->text() == q("删除选中宝贝")) remove = a;
    }
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    EXPECT_EQ(names(), std::vector<std::string>{"a"});
    EXPECT_EQ(page_.count_label->text(), q("1"));
}

TEST_F(MainWindowTest, ListMenuHasItsEntriesAndCopiesAndOpensTheCurrentRow) {
    QStringList texts;
    for (QAction* a : w_.list_menu().actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The menu's entries in order, with "-" standing for each separator.
    EXPECT_EQ(texts, (QStringList{q("导出宝贝列表"), q("用IE打开宝贝链接"),
                                  q("用EXCEL打开宝贝列表"), QStringLiteral("-"), q("复制宝贝地址"),
                                  q("复制宝贝名称"), q("删除选中宝贝"), QStringLiteral("-")}));
    // Without a current row the commands do nothing.
    w_.copy_item_name();
    w_.open_item_page();
    EXPECT_TRUE(rig_.shell.clipboard.isEmpty());
    EXPECT_TRUE(rig_.shell.addresses.empty());

    add_rows({{"名甲", "1", "https://item.shop.example/item.htm?id=7", "7"}});
    // The copy and open commands act on the view's current row, not on the selection.
    page_.list_view->setCurrentIndex(page_.list_view->model()->index(0, 0));
    w_.copy_item_address();
    EXPECT_EQ(rig_.shell.clipboard, QStringLiteral("https://item.shop.example/item.htm?id=7"));
    w_.copy_item_name();
    EXPECT_EQ(rig_.shell.clipboard, q("名甲"));
    w_.open_item_page();
    ASSERT_EQ(rig_.shell.addresses.size(), 1u);
    EXPECT_EQ(rig_.shell.addresses[0], QStringLiteral("https://item.shop.example/item.htm?id=7"));
}

// With nothing_opens set, the shell stub opens nothing, and each command falls back to a message
// naming what to open by hand.
TEST_F(MainWindowTest, OpenCommandsThatFindNoProgramSayWhatToOpenByHand) {
    rig_.shell.nothing_opens = true;
    add_rows({{"名甲", "1", "https://item.shop.example/item.htm?id=7", "7"}});
    page_.list_view->setCurrentIndex(page_.list_view->model()->index(0, 0));
    w_.open_item_page();
    w_.open_list_in_excel();
    // The spreadsheet file is written to the rig's folder as temp.xls, and it stays there even
    // when no program opens it.
    const QString sheet = QString::fromStdString((dir_.path() / "temp.xls").string());
    ASSERT_EQ(rig_.prompts.messages.size(), 2u);
    EXPECT_EQ(rig_.prompts.messages[0].text,
              q("没有找到能打开网址的程序，请复制网址后在浏览器中打开：\n"
                "https://item.shop.example/item.htm?id=7"));
    EXPECT_EQ(rig_.prompts.messages[1].text,
              q("宝贝列表已写入表格文件，但没有找到能打开它的程序，请手动打开：\n") + sheet);
    EXPECT_EQ(rig_.prompts.messages[1].caption, q("提示"));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "temp.xls"));
}

TEST_F(MainWindowTest, ListShowsNamesWithEntitiesDecodedAndKeepsTheirBytes) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    // Entities are decoded once: "&amp;lt;" shows as "&lt;". Unknown names, a surrogate code
    // point, an empty "&#;" and a bare "&" are shown unchanged.
    const Case cases[] = {
        {"&lt;特价&gt;连衣裙 &quot;新款&quot;", "<特价>连衣裙 \"新款\""},
        {"T&#39;恤 &#x4E2D;&#20013; &amp;lt;", "T'恤 中中 &lt;"},  // decoded once only
        {"A&B &bogus; &#xD800; &#; &", "A&B &bogus; &#xD800; &#; &"},  // left as they are
    };
    // One row per case, with the undecoded name stored.
    for (const Case& c : cases) add_rows({{c.stored, "1", "https://item.shop.example/x", "7"}});
    QAbstractItemModel& model = *page_.list_view->model();
    ASSERT_EQ(model.rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(model.index(r, 0).data().toString(), q(cases[r].shown));
        // The model only changes what is shown: the stored name keeps its entity text.
        EXPECT_EQ(gbk_to_utf8(w_.items().rows()[static_cast<std::size_t>(r)].entry.name),
                  cases[r].stored);
    }
    // The list file keeps the stored bytes.
    const QString file = QString::fromStdString((dir_.path() / "list.txt").string());
    rig_.prompts.save_files = {file};
    w_.export_item_list();
    // The export writes the stored bytes, so the entity text reaches the file.
    EXPECT_NE(testing::read_file_bytes(dir_.path() / "list.txt").find(utf8_to_gbk(cases[0].stored)),
              std::string::npos);
    page_.list_view->setCurrentIndex(model.index(0, 0));
    w_.copy_item_name();
    // Copying the name also takes the stored text, not the decoded one.
    EXPECT_EQ(rig_.shell.clipboard, q(cases[0].stored));
}

TEST_F(MainWindowTest, FileDialogsStartOnTheDesktopOrBesideTheCurrentPackage) {
    // The rig's desktop is the "desktop" folder under the temp folder.
    const QString desktop = QString::fromStdString((dir_.path() / "desktop").string());
    add_rows({{"a", "1", "https://item.shop.example/x", "7"}});
    w_.export_item_list();
    w_.import_item_list();
    // While the box shows its hint, the package dialog starts on the desktop too.
    page_.change_button->click();  // the box shows its hint: the desktop
    std::filesystem::create_directories(dir_.path() / "pkgs");
    // Once the box holds a path, the dialog starts in that path's folder.
    page_.save_path_box->setText(QString::fromStdString((dir_.path() / "pkgs" / "a.csv").string()));
    page_.change_button->click();
    // Four requests in all: export, import and the two clicks on change.
    ASSERT_EQ(rig_.prompts.file_requests.size(), 4u);
    EXPECT_EQ(rig_.prompts.file_requests[0].start_folder, desktop);
    EXPECT_EQ(rig_.prompts.file_requests[1].start_folder, desktop);
    EXPECT_EQ(rig_.prompts.file_requests[2].start_folder, desktop);
    EXPECT_EQ(rig_.prompts.file_requests[3].start_folder,
              QString::fromStdString((dir_.path() / "pkgs").string()));
}

TEST_F(MainWindowTest, SpreadsheetViewWritesTextCellsAndOpensTheFile) {
    // The price "0012" has leading zeros, which only a text cell keeps.
    add_rows({{"名<甲>&", "0012", "https://item.shop.example/item.htm?id=7", "7"}});
    w_.open_list_in_excel();
    const auto file = dir_.path() / "temp.xls";
    ASSERT_EQ(rig_.shell.paths.size(), 1u);
    EXPECT_EQ(rig_.shell.paths[0], QString::fromStdString(file.string()));
    const std::string xml = testing::read_file_bytes(file);
    // The style with the "@" number format makes cells using it text cells.
    EXPECT_NE(xml.find("<NumberFormat ss:Format=\"@\"/>"), std::string::npos);
    EXPECT_NE(xml.find(">宝贝名称<"), std::string::npos);
    EXPECT_NE(xml.find(">宝贝价格<"), std::string::npos);
    EXPECT_NE(xml.find(">宝贝地址<"), std::string::npos);
    // The name's markup characters are escaped as XML entities.
    EXPECT_NE(xml.find(">名&lt;甲&gt;&amp;<"), std::string::npos);
    EXPECT_NE(xml.find(">0012<"), std::string::npos);
    // Every data cell is a text cell.
    std::size_t cells = 0;
    // Each cell must begin with the exact 25-character prefix that names the text style and opens
    // its data element.
    for (std::size_t at = xml.find("<Cell"); at != std::string::npos;
         at = xml.find("<Cell", at + 1)) {
        ++cells;
        EXPECT_EQ(xml.compare(at, 25, "<Cell ss:StyleID=\"text\"><"), 0);
    }
    // Six cells: a header row of three and the one item's row of three.
    EXPECT_EQ(cells, 6u);
}

TEST_F(MainWindowTest, SavePathRules) {
    struct Case {
        const char* chosen;
        const char* box;
        const char* folder;
        const char* base;
        bool message;
    };
    // The cases: no extension gets ".csv". A bare ".csv" has an empty base, clears the box and
    // shows a message. Only the last extension is removed ("包.v2"). A dot in a folder name does
    // not count, and the folder keeps its trailing separator.
    const Case cases[] = {
        {"D:\\out", "D:\\out.csv", "D:\\", "out", false},
        {"D:\\.csv", "", "D:\\", "", true},
        {"D:\\数据\\包.v2.csv", "D:\\数据\\包.v2.csv", "D:\\数据\\", "包.v2", false},
        {"/home/u/.local/pack", "/home/u/.local/pack.csv", "/home/u/.local/", "pack", false},
        {"/tmp/x/pkg.csv", "/tmp/x/pkg.csv", "/tmp/x/", "pkg", false},
    };
    for (const Case& c : cases) {
        rig_.prompts.messages.clear();
        // Each case queues one chosen path and starts with no messages.
        rig_.prompts.save_files = {q(c.chosen)};
        page_.change_button->click();
        EXPECT_EQ(page_.save_path_box->text(), q(c.box)) << c.chosen;
        const SaveTarget target = w_.engine().save_target();
        EXPECT_EQ(gbk_to_utf8(target.package_folder), c.folder) << c.chosen;
        EXPECT_EQ(gbk_to_utf8(target.base_name), c.base) << c.chosen;
        if (c.message) {
            ASSERT_EQ(rig_.prompts.messages.size(), 1u) << c.chosen;
            EXPECT_EQ(rig_.prompts.messages[0].text, q("请检查文件名是否正确！"));
            EXPECT_EQ(rig_.prompts.messages[0].caption, q("提示"));
        } else {
            EXPECT_TRUE(rig_.prompts.messages.empty()) << c.chosen;
        }
    }
    // Asking for a save path uses the CSV filter and does not warn about an existing file.
    EXPECT_EQ(rig_.prompts.file_requests.back().filter, q("逗号分隔符文件(*.csv)"));
    EXPECT_FALSE(rig_.prompts.file_requests.back().confirm_overwrite);
    // Cancel keeps the box.
    page_.change_button->click();
    EXPECT_EQ(page_.save_path_box->text(), QStringLiteral("/tmp/x/pkg.csv"));
}

TEST_F(MainWindowTest, TintSlidersShiftTheSkin) {
    apply_skin(STARTUP_TINT);
    const QString before = qApp->styleSheet();
    const QColor accent_before = current_skin().accent;
    // Each slider shows the value in force: at first the start-up tint.
    const auto shown = [](const MainWindow& w) {
        // The hue slider is offset by 181 and the other two by 101. For example, a hue slider
        // value of 271 means a hue of 90.
        return SkinTint{w.tint_slider(0)->value() - 181, w.tint_slider(1)->value() - 101,
                        w.tint_slider(2)->value() - 101};
    };
    EXPECT_EQ(shown(w_), STARTUP_TINT);
    EXPECT_EQ(w_.tint().tint(), STARTUP_TINT);
    // Moving one slider changes its own value only; the others stay what they show.
    w_.release_tint_slider(2, 101 - 40);
    EXPECT_EQ(w_.tint().tint(), (SkinTint{180, -14, -40}));
    // A brightness change alone keeps the accent's hue and only darkens the window.
    EXPECT_EQ(current_skin().accent.hue(), accent_before.hue());  // still blue
    EXPECT_LT(current_skin().window.value(), skin_colors(STARTUP_TINT).window.value());
    w_.release_tint_slider(0, 181 + 90);
    EXPECT_EQ(w_.tint().tint(), (SkinTint{90, -14, -40}));
    EXPECT_NE(qApp->styleSheet(), before);
    EXPECT_NE(current_skin().accent.hue(), accent_before.hue());
    w_.release_tint_slider(1, 101 + 50);
    EXPECT_EQ(w_.tint().tint(), (SkinTint{90, 50, -40}));
    EXPECT_GT(current_skin().accent.saturation(), skin_colors({90, -14, -40}).accent.saturation());
    // The style sheet belongs to the whole application, so the start-up skin is put back for later
    // tests.
    apply_skin(STARTUP_TINT);

    // The next start finds the tint and the sliders where they were left.
    WindowRig again(dir_.path());
    EXPECT_EQ(again.window->tint().tint(), (SkinTint{90, 50, -40}));
    EXPECT_EQ(again.window->tint_slider(0)->value(), 181 + 90);
    EXPECT_EQ(again.window->tint_slider(1)->value(), 101 + 50);
    EXPECT_EQ(again.window->tint_slider(2)->value(), 101 - 40);
    // A hue slider value of 181 means a hue of 0. The other two keep what the new window loaded.
    again.window->release_tint_slider(0, 181);  // moving one keeps the others
    EXPECT_EQ(again.window->tint().tint(), (SkinTint{0, 50, -40}));
    apply_skin(STARTUP_TINT);
}

TEST(Skin, TextStaysReadableAtEverySliderPosition) {
    // Both ends of each range are sampled, together with points between them.
    for (const int hue : {-181, -60, 0, 60, 120, 180}) {
        for (const int saturation : {-101, -14, 0, 101}) {
            for (const int brightness : {-101, -80, -50, -20, 0, 10, 50, 101}) {
                const SkinColors c = skin_colors({hue, saturation, brightness});
                SCOPED_TRACE(::testing::Message() << hue << "/" << saturation << "/" << brightness);
                // Every pair of text and background colours must reach the minimum contrast.
                EXPECT_GE(contrast_ratio(c.text, c.window), MIN_TEXT_CONTRAST);
                EXPECT_GE(contrast_ratio(c.text, c.panel), MIN_TEXT_CONTRAST);
                EXPECT_GE(contrast_ratio(c.accent_text, c.accent), MIN_TEXT_CONTRAST);
                EXPECT_GE(contrast_ratio(c.accent_text, c.accent_light), MIN_TEXT_CONTRAST);
                EXPECT_GE(contrast_ratio(c.selection_text, c.selection), MIN_TEXT_CONTRAST);
                EXPECT_GE(contrast_ratio(c.title_text, c.window), MIN_TEXT_CONTRAST);
                // Disabled text reads, and reads fainter than enabled text.
                EXPECT_GE(contrast_ratio(c.disabled_text, c.window), MIN_DISABLED_CONTRAST);
                // Disabled text must also read fainter than normal text on the same window colour.
                EXPECT_LT(contrast_ratio(c.disabled_text, c.window),
                          contrast_ratio(c.text, c.window));
                // The style sheet uses the disabled text colour it was given.
                EXPECT_TRUE(skin_style_sheet(c).contains(c.disabled_text.name()));
            }
        }
    }
}

/// The strongest contrast between the pixel at `outside` and any pixel on the way from `from`
/// to `to` (a straight line across an edge).
double edge_contrast(const QImage& image, QPoint outside, QPoint from, QPoint to) {
    // The background colour is sampled once at `outside`. The loop then walks steps + 1 points,
    // where steps is the larger of the x and y distances. For example, from (19, 35) to (23, 35)
    // gives 4 steps and 5 pixels. max(steps, 1) avoids dividing by zero when from equals to, and
    // 1.0 is the ratio of two equal colours.
    const QColor background = image.pixelColor(outside);
    double best = 1.0;
    const int steps = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
    for (int k = 0; k <= steps; ++k) {
        const QPoint p = from + (to - from) * k / std::max(steps, 1);
        best = std::max(best, contrast_ratio(image.pixelColor(p), background));
    }
    return best;
}

// Outlines, edit boxes, tabs and slider grooves as drawn, not only as the palette says: each
// stands out from the window around it by 3:1 at every slider position.
TEST(Skin, ShapesStandOutFromTheWindowAtEverySliderPosition) {
    // A board of bare widgets, so that the skin alone decides how they are drawn.
    QDialog board;
    board.setFixedSize(360, 200);
    auto* button = new QPushButton(&board);
    button->setGeometry(20, 20, 90, 30);
    auto* edit = new QLineEdit(&board);
    edit->setGeometry(130, 20, 120, 30);
    auto* slider = new QSlider(Qt::Horizontal, &board);
    slider->setGeometry(20, 70, 200, 20);
    auto* tabs = new QTabWidget(&board);
    tabs->setGeometry(20, 105, 320, 80);
    tabs->addTab(new QWidget, QStringLiteral("A"));
    tabs->addTab(new QWidget, QStringLiteral("B"));
    // The board is shown so that grab() renders what is actually drawn.
    board.show();
    const QTabBar* bar = tabs->tabBar();
    for (const int hue : {-181, 0, 180}) {
        for (const int saturation : {-101, 0, 101}) {
            for (const int brightness : {-101, -60, 0, 101}) {
                SCOPED_TRACE(::testing::Message() << hue << "/" << saturation << "/" << brightness);
                apply_skin({hue, saturation, brightness});
                // Events are processed before grabbing, so the image shows the new skin.
                QCoreApplication::processEvents();  // the tabs are laid out for the new look
                const QImage image = board.grab().toImage();
                // Samples the background 4 pixels left of the widget, then walks from 1 pixel
                // outside to 3 pixels inside along its middle row.
                const auto across_left = [&](const QRect& r) {
                    const int y = r.center().y();
                    return edge_contrast(image, {r.left() - 4, y}, {r.left() - 1, y},
                                         {r.left() + 3, y});
                };
                EXPECT_GE(across_left(button->geometry()), MIN_SHAPE_CONTRAST) << "button";
                EXPECT_GE(across_left(edit->geometry()), MIN_SHAPE_CONTRAST) << "edit box";
                const QRect s = slider->geometry();
                // Three quarters along the slider, the handle at its start is not in the way.
                const int x = s.left() + s.width() * 3 / 4;  // the groove, away from the handle
                EXPECT_GE(edge_contrast(image, {x, s.top() - 4}, {x, s.top()}, {x, s.bottom()}),
                          MIN_SHAPE_CONTRAST)
                    << "slider";
                // For the tab page, the walk goes from 3 pixels inside its bottom edge to 1 pixel
                // below, against the background 4 pixels below.
                const QRect t = tabs->geometry();
                EXPECT_GE(edge_contrast(image, {t.center().x(), t.bottom() + 4},
                                        {t.center().x(), t.bottom() - 3},
                                        {t.center().x(), t.bottom() + 1}),
                          MIN_SHAPE_CONTRAST)
                    << "tab page";
                for (int k = 0; k < 2; ++k) {
                    // tabRect is in the tab bar's coordinates and is mapped to the board's before
                    // sampling.
                    const QRect tab = bar->tabRect(k).translated(bar->mapTo(&board, QPoint(0, 0)));
                    EXPECT_GE(edge_contrast(image, {tab.center().x(), t.top() - 4},
                                            {tab.center().x(), t.top() - 1},
                                            {tab.center().x(), tab.top() + 4}),
                              MIN_SHAPE_CONTRAST)
                        << "tab " << k;
                }
            }
        }
    }
    // The global skin is put back for the tests that follow.
    apply_skin(STARTUP_TINT);
}

TEST(Skin, SavedTintIsReadBackAndDamageFallsBack) {
    testing::TempDir dir;
    const QString file = QString::fromStdString((dir.path() / "sub" / "app.ini").string());
    // No file means no saved tint. The "sub" folder does not exist yet, and the save must still
    // succeed for the read-back to return the tint.
    EXPECT_FALSE(load_saved_tint(file).has_value());
    save_tint(file, {-181, 101, -101});
    EXPECT_EQ(load_saved_tint(file), (SkinTint{-181, 101, -101}));
    // Three kinds of damage: a hue out of range, a hue that is not a number, and missing keys.
    // Each makes the load give nothing.
    for (const char* damage : {"[skin]\nhue=500\nsaturation=0\nbrightness=0\n",
                               "[skin]\nhue=x\nsaturation=0\nbrightness=0\n", "[skin]\nhue=3\n"}) {
        testing::write_file_bytes(dir.path() / "damaged.ini", damage);
        EXPECT_FALSE(
            load_saved_tint(QString::fromStdString((dir.path() / "damaged.ini").string()))) << damage;
    }
}

TEST_F(MainWindowTest, ActivityLogTakesLinesFromManyThreadsInOrder) {
    ActivityLog& log = *page_.log;
    constexpr int THREADS = 5;
    constexpr int LINES = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // Each line carries its thread and sequence number, written "t<thread>:<k>".
        threads.emplace_back([&log, t] {
            for (int k = 0; k < LINES; ++k) {
                log.append_line("t" + std::to_string(t) + ":" + std::to_string(k) + "\r\n");
            }
        });
    }
    // All appends return before the window has shown them, so the threads can be joined first.
    for (auto& t : threads) t.join();  // the workers never waited for the window
    // Waits for the last line of thread 0 and for enough line breaks that every line has arrived.
    ASSERT_TRUE(app_testing::wait_for([&] {
        return log.toPlainText().contains(QStringLiteral("t0:1999")) &&
               log.toPlainText().count(QLatin1Char('\n')) >= THREADS * LINES;
    }));
    const QStringList lines = log.toPlainText().split(QLatin1Char('\n'));
    std::vector<int> next(THREADS, 0);
    int seen = 0;
    for (const QString& line : lines) {
        // Skips lines that do not carry a thread tag.
        if (!line.startsWith(QLatin1Char('t')) || !line.contains(QLatin1Char(':'))) continue;
        const int t = line.mid(1, line.indexOf(QLatin1Char(':')) - 1).toInt();
        const int k = line.mid(line.indexOf(QLatin1Char(':')) + 1).toInt();
        // Within each thread the order must be kept, while threads may interleave freely.
        EXPECT_EQ(k, next[static_cast<std::size_t>(t)]) << line.toStdString();
        next[static_cast<std::size_t>(t)] = k + 1;
        ++seen;
    }
    // The strict order per thread and this total together mean every line appears exactly once.
    EXPECT_EQ(seen, THREADS * LINES);
}

}  // namespace
}  // namespace shelf
