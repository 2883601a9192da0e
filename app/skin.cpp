#include "app/skin.h"

#include <QApplication>
#include <algorithm>

namespace shelf {

namespace {

// Base colours chosen so that the start-up tint (hue + 180) gives a calm sky blue.
const QColor BASE_WINDOW = QColor::fromHsv(25, 18, 238);
const QColor BASE_PANEL = QColor::fromHsv(25, 6, 252);
const QColor BASE_ACCENT = QColor::fromHsv(25, 170, 200);
const QColor BASE_ACCENT_LIGHT = QColor::fromHsv(25, 90, 245);
const QColor BASE_ACCENT_DARK = QColor::fromHsv(25, 200, 140);
const QColor BASE_TEXT = QColor::fromHsv(25, 60, 40);
const QColor BASE_SELECTION = QColor::fromHsv(25, 110, 225);

int scaled(int value, int percent) { return std::clamp(value * (100 + percent) / 100, 0, 255); }

QString css(const QColor& c) { return c.name(QColor::HexRgb); }

}  // namespace

QColor tint_color(const QColor& base, const SkinTint& tint) {
    int h = 0;
    int s = 0;
    int v = 0;
    base.getHsv(&h, &s, &v);
    if (h < 0) h = 0;  // achromatic
    h = ((h + tint.hue) % 360 + 360) % 360;
    return QColor::fromHsv(h, scaled(s, tint.saturation), scaled(v, tint.brightness));
}

SkinColors skin_colors(const SkinTint& tint) {
    SkinColors c;
    c.window = tint_color(BASE_WINDOW, tint);
    c.panel = tint_color(BASE_PANEL, tint);
    c.accent = tint_color(BASE_ACCENT, tint);
    c.accent_light = tint_color(BASE_ACCENT_LIGHT, tint);
    c.accent_dark = tint_color(BASE_ACCENT_DARK, tint);
    c.text = tint_color(BASE_TEXT, tint);
    c.selection = tint_color(BASE_SELECTION, tint);
    // Text on accent surfaces stays readable whatever the brightness slider does.
    c.accent_text = c.accent.value() > 170 ? QColor(20, 20, 20) : QColor(255, 255, 255);
    return c;
}

QPalette skin_palette(const SkinColors& c) {
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.panel);
    p.setColor(QPalette::AlternateBase, c.window);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.accent_light);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::Highlight, c.selection);
    p.setColor(QPalette::HighlightedText, QColor(0, 0, 0));
    p.setColor(QPalette::ToolTipBase, c.panel);
    p.setColor(QPalette::ToolTipText, c.text);
    return p;
}

QString skin_style_sheet(const SkinColors& c) {
    QString s;
    s += QStringLiteral("QMainWindow, QDialog { background: %1; }\n").arg(css(c.window));
    s += QStringLiteral("QWidget { color: %1; }\n").arg(css(c.text));
    s +=
        QStringLiteral(
            "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, "
            "stop:1 %2); color: %3; border: 1px solid %4; border-radius: 4px; padding: 2px 6px; }\n"
            "QPushButton:hover { background: %2; }\n"
            "QPushButton:pressed { background: %4; }\n"
            "QPushButton:disabled { background: %5; color: #8a8a8a; border-color: #b8b8b8; }\n")
            .arg(css(c.accent_light), css(c.accent), css(c.accent_text), css(c.accent_dark),
                 css(c.window));
    s += QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextBrowser, QTreeView, QComboBox { background: %1; "
             "border: 1px solid %2; border-radius: 3px; selection-background-color: %3; "
             "selection-color: black; }\n")
             .arg(css(c.panel), css(c.accent_dark), css(c.selection));
    s += QStringLiteral(
             "QTabWidget::pane { border: 1px solid %1; background: %2; top: -1px; }\n"
             "QTabBar::tab { background: %3; border: 1px solid %1; border-bottom: none; "
             "padding: 4px 16px; margin-right: 2px; border-top-left-radius: 4px; "
             "border-top-right-radius: 4px; }\n"
             "QTabBar::tab:selected { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
             "%4, stop:1 %5); color: %6; }\n")
             .arg(css(c.accent_dark), css(c.panel), css(c.window), css(c.accent_light),
                  css(c.accent), css(c.accent_text));
    s += QStringLiteral(
             "QHeaderView::section { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
             "%1, stop:1 %2); color: %3; border: none; border-right: 1px solid %4; padding: 3px; "
             "}\n")
             .arg(css(c.accent_light), css(c.accent), css(c.accent_text), css(c.accent_dark));
    s += QStringLiteral(
             "QGroupBox { border: 1px solid %1; border-radius: 4px; margin-top: 10px; "
             "padding-top: 6px; }\n"
             "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: %2; "
             "}\n")
             .arg(css(c.accent_dark), css(c.accent_dark));
    s += QStringLiteral(
             "QMenuBar { background: %1; }\n"
             "QMenuBar::item:selected, QMenu::item:selected { background: %2; color: %3; }\n"
             "QMenu { background: %4; border: 1px solid %5; }\n"
             "QStatusBar { background: %1; border-top: 1px solid %5; }\n")
             .arg(css(c.window), css(c.accent), css(c.accent_text), css(c.panel),
                  css(c.accent_dark));
    s += QStringLiteral(
             "QProgressBar { border: 1px solid %1; border-radius: 3px; background: %2; "
             "text-align: center; }\n"
             "QProgressBar::chunk { background: %3; }\n"
             "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }\n"
             "QSlider::handle:horizontal { width: 10px; margin: -5px 0; border-radius: 5px; "
             "background: %3; border: 1px solid %1; }\n")
             .arg(css(c.accent_dark), css(c.panel), css(c.accent));
    return s;
}

namespace {
SkinTint& current_tint() {
    static SkinTint tint = STARTUP_TINT;
    return tint;
}
}  // namespace

SkinColors current_skin() { return skin_colors(current_tint()); }

void apply_skin(const SkinTint& tint) {
    current_tint() = tint;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) return;
    const SkinColors colors = skin_colors(tint);
    QApplication::setPalette(skin_palette(colors));
    app->setStyleSheet(skin_style_sheet(colors));
}

}  // namespace shelf
