#pragma once

// `run_startup`: from process start to the shown main window, in a fixed order, with the
// splash's texts and progress values. The credential request runs on a thread of its own
// while the splash keeps painting; its outcome decides the same as a blocking wait would.
//
// The processor-affinity step of older builds (restricting the process to the first
// processor) is left out on purpose: it only slowed the five workers down on a multi-core
// machine.

#include <QString>
#include <functional>
#include <memory>

#include "config/platform_paths.h"
#include "maker/maker_service.h"

namespace shelf {

class DesktopShell;
class JobStages;
class MainWindow;
class SplashWindow;
class UserPrompts;

struct StartupSetup {
    const PlatformPaths* paths = nullptr;  ///< required; must outlive the window
    /// The credential request; empty: the maker service of the installed network settings.
    std::function<CredentialPoolResult()> fetch_pool;
    /// Seams handed on to the window; null: the real ones.
    UserPrompts* prompts = nullptr;
    DesktopShell* shell = nullptr;
    JobStages* stages = nullptr;
    /// Milliseconds the full progress bar stays on screen before the splash closes.
    int final_pause_ms = 300;
    /// Called with the splash after every step that changes it (tests watch the order).
    std::function<void(const SplashWindow&)> on_splash_change;
};

struct StartupResult {
    std::unique_ptr<MainWindow> window;  ///< null when the process must end
    QString fatal_message;               ///< why it must end
};

/// Loads Qt's own Chinese texts (standard buttons, file dialogs, the browser's menus) for the
/// whole application, whatever the system's language; false when the translation files are
/// missing (the program then runs with Qt's English texts). Needs a QCoreApplication.
bool install_chinese_translations();

/// Runs start-up on the user-interface thread. Needs a QApplication.
StartupResult run_startup(const StartupSetup& setup);

/// The folders the program works with: the system's (with `overrides`), except that the
/// program's folder (which holds options/ and the files written beside it) is `program_home`,
/// so that an installed program keeps them in the user's configuration folder as the headless
/// front end does.
SystemPlatformPaths app_platform_paths(SystemPlatformPaths::Overrides overrides = {});

}  // namespace shelf
