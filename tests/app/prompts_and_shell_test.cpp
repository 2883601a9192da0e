// The real dialogs where a test can reach them without a modal loop: Qt's own texts in
// Chinese, file dialogs set up from the request, a stop question closed when its job ends,
// and the summary's buttons when nothing can open what they point at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "app/secondary_windows.h"
#include "app/startup.h"
#include "app/user_prompts.h"
#include "tests/app/app_test_support.h"

namespace shelf {
namespace {

using app_testing::q;

template <typename T>
std::vector<T*> shown_top_levels() {
    std::vector<T*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t != nullptr && t->isVisible()) found.push_back(t);
    }
    return found;
}

TEST(QtTranslations, StandardButtonsAndFileDialogsSpeakChinese) {
    ASSERT_TRUE(install_chinese_translations())
        << "Qt's Chinese translations are missing (scripts/install-deps)";
    QMessageBox box(QMessageBox::Warning, q("提示"), q("x"), QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), q("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), q("取消"));

    // Qt's own dialog (what a desktop without its own file dialog shows).
    testing::TempDir dir;
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QString folder = QString::fromStdString(dir.path().string());
    prepare_file_dialog(dialog, {q("宝贝列表文件(*.txt)"), QStringLiteral("txt"), true, folder},
                        false);
    EXPECT_EQ(dialog.directory().absolutePath(), folder);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog.nameFilters(), (QStringList{q("宝贝列表文件(*.txt)"), q("所有文件(*)")}));
    QStringList labels;
    for (QLabel* l : dialog.findChildren<QLabel*>()) labels << l->text();
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) labels << b->text();
    const QString all = labels.join(QLatin1Char('|'));
    EXPECT_TRUE(all.contains(q("取消"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Cancel"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Look in"))) << all.toStdString();
}

// The save path of a package asks nothing about a file already there (the job start asks
// whether to add to it); other save dialogs still ask before replacing.
TEST(FileDialogs, OnlyRequestsThatAskThemselvesSkipTheReplaceQuestion) {
    for (const bool confirm : {true, false}) {
        QFileDialog dialog;
        FileRequest request{q("逗号分隔符文件(*.csv)"), QStringLiteral("csv"), false, {}};
        request.confirm_overwrite = confirm;
        prepare_file_dialog(dialog, request, true);
        EXPECT_EQ(dialog.testOption(QFileDialog::DontConfirmOverwrite), !confirm);
    }
}

TEST(DialogPromptsStop, AQuestionWhoseJobEndedClosesWithoutAnswering) {
    QWidget parent;
    parent.show();
    app_testing::RecordingShell shell;
    DialogPrompts prompts(&parent, shell, {}, {}, {});
    int answers = 0;
    prompts.ask_stop(StopQuestion{1, "caption", "text"},
                     [&answers](StopAnswer) { ++answers; });
    ASSERT_EQ(shown_top_levels<QMessageBox>().size(), 1u);
    prompts.close_stop_question();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown_top_levels<QMessageBox>().empty());
    EXPECT_EQ(answers, 0);
    prompts.close_stop_question();  // nothing open: nothing happens
    EXPECT_EQ(answers, 0);
}

TEST(SummaryButtons, NothingToOpenWithNamesTheFolderAndTheAddress) {
    app_testing::RecordingShell shell;
    shell.nothing_opens = true;
    CompletionSummaryDialog dialog({7, 4, 3, "/tmp/pkg/"}, shell, {},
                                   QStringLiteral("http://maker/why"));
    dialog.show();
    dialog.folder_button()->click();
    dialog.why_button()->click();
    QCoreApplication::processEvents();
    QStringList texts;
    for (QMessageBox* box : dialog.findChildren<QMessageBox*>()) {
        if (box->isVisible()) texts << box->text();
    }
    EXPECT_EQ(texts, (QStringList{q("没有找到能打开文件夹的程序，数据包所在的文件夹：\n/tmp/pkg/"),
                                  q("没有找到能打开网址的程序，请复制网址后在浏览器中打开：\n"
                                    "http://maker/why")}));
    for (QMessageBox* box : dialog.findChildren<QMessageBox*>()) box->close();
}

}  // namespace
}  // namespace shelf
