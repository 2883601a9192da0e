#pragma once

// The shell services the windows use: opening an address, a file or a folder with the
// system's default program, and the clipboard. Behind an interface so that tests can see what
// would have been opened without starting a browser.

#include <QString>

class QWidget;

namespace shelf {

class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    /// Opens a web address in the default browser; false when nothing could take it.
    virtual bool open_address(const QString& address) = 0;
    /// Opens a local file or folder with its default program.
    virtual bool open_path(const QString& path) = 0;
    virtual void set_clipboard_text(const QString& text) = 0;
};

/// QDesktopServices and the application clipboard.
class SystemDesktopShell : public DesktopShell {
public:
    bool open_address(const QString& address) override;
    bool open_path(const QString& path) override;
    void set_clipboard_text(const QString& text) override;
};

/// A window-modal warning over `parent` that `text` (which names what could not be opened)
/// could not be opened; returns at once. For windows without a prompt provider.
void tell_open_failed(QWidget* parent, const QString& text);

}  // namespace shelf
