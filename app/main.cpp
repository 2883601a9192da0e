// The desktop program: start-up, then the event loop until the exit confirmation.

#include <QApplication>

#include "app/main_window.h"
#include "app/startup.h"
#include "text/file_io.h"

int main(int argc, char* argv[]) {
    // A file-size limit fails a write like a full disk rather than ending the program unsaid.
    shelf::ignore_file_size_signal();
    // The login browser's engine shares OpenGL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("shelfmirror"));
    shelf::install_chinese_translations();
    // The main window hides instead of closing; only the exit confirmation ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    const shelf::SystemPlatformPaths paths = shelf::app_platform_paths();
    shelf::StartupSetup setup;
    setup.paths = &paths;
    shelf::StartupResult started = shelf::run_startup(setup);
    if (!started.window) return 1;
    QObject::connect(started.window.get(), &shelf::MainWindow::exitConfirmed, &app,
                     [] { QCoreApplication::exit(0); });
    const int code = QApplication::exec();
    // Destroying the window halts a running job: it is cut off and writes no package.
    started.window.reset();
    return code;
}
