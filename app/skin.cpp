#include "app/skin.h"

#include <QApplication>
#include <QSettings>
#include <algorithm>
#include <cmath>
#include <initializer_list>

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

double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
           0.0722 * channel(c.blueF());
}

/// The worst contrast of `text` over any of `backgrounds` (a gradient's ends).
double worst_contrast(const QColor& text, std::initializer_list<QColor> backgrounds) {
    double worst = 21.0;
    for (const QColor& b : backgrounds) worst = std::min(worst, contrast_ratio(text, b));
    return worst;
}

// Black reads on a surface at least this light, white on one at most this light (both at
// 4.5 or better): one text colour then serves every surface of a group kept on one side.
constexpr double PIVOT_LUMINANCE = 0.18;

/// Moves the surfaces that text shares to the side of the first (light or dark), so that
/// black or white text reads on all of them; the first one never moves.
void keep_on_one_side(std::initializer_list<QColor*> surfaces) {
    const bool light = luminance(**surfaces.begin()) >= PIVOT_LUMINANCE;
    for (QColor* c : surfaces) {
        int h = 0;
        int sat = 0;
        int v = 0;
        c->getHsv(&h, &sat, &v);
        for (int step = 0; step < 600; ++step) {
            const double l = luminance(*c);
            if (light ? l >= PIVOT_LUMINANCE : l <= PIVOT_LUMINANCE) break;
            if (!light) {
                v = std::max(v - 2, 0);
            } else if (v < 255) {
                v = std::min(v + 2, 255);
            } else {
                sat = std::max(sat - 3, 0);  // a deep blue is dark even at full value
            }
            *c = QColor::fromHsv(h, sat, v);
        }
    }
}

/// `preferred` where it reads on every background; otherwise black or white, whichever reads
/// better.
QColor readable(const QColor& preferred, std::initializer_list<QColor> backgrounds) {
    if (worst_contrast(preferred, backgrounds) >= MIN_TEXT_CONTRAST) return preferred;
    const QColor dark(0, 0, 0);
    const QColor light(255, 255, 255);
    return worst_contrast(dark, backgrounds) >= worst_contrast(light, backgrounds) ? dark : light;
}

QColor blend(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

/// Half-way between text and background, moved back toward the text until it still reads.
QColor faint(const QColor& text, const QColor& background) {
    for (double t = 0.5; t > 0.0; t -= 0.05) {
        const QColor c = blend(text, background, t);
        if (contrast_ratio(c, background) >= MIN_DISABLED_CONTRAST) return c;
    }
    return text;
}

/// `preferred` where it stands out from every background; otherwise moved toward `text`
/// (which reads on all of them) until it does.
QColor outline(const QColor& preferred, const QColor& text,
               std::initializer_list<QColor> backgrounds) {
    for (double t = 0.0; t < 1.0; t += 0.05) {
        const QColor c = blend(preferred, text, t);
        // A little above the bound: the style sheet rounds colours to 8 bits a channel.
        if (worst_contrast(c, backgrounds) >= MIN_SHAPE_CONTRAST + 0.1) return c;
    }
    return text;
}

}  // namespace

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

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
    c.selection = tint_color(BASE_SELECTION, tint);
    // Text stays readable whatever the sliders do: surfaces that share a text colour stay on
    // one side of the middle grey, and a tinted text colour that would sink into its
    // background gives way to black or white.
    keep_on_one_side({&c.window, &c.panel});
    keep_on_one_side({&c.accent, &c.accent_light});
    c.text = readable(tint_color(BASE_TEXT, tint), {c.window, c.panel});
    c.accent_text = readable(c.accent.value() > 170 ? QColor(20, 20, 20) : QColor(255, 255, 255),
                             {c.accent_light, c.accent});
    c.selection_text = readable(QColor(0, 0, 0), {c.selection});
    c.disabled_text = faint(readable(c.text, {c.window}), c.window);
    c.title_text = readable(c.accent_dark, {c.window});
    c.bar_text = readable(QColor(255, 255, 255), {c.accent});
    c.line = outline(c.accent_dark, c.text, {c.window, c.panel});
    // The help pages are written for a light page: a dark tint keeps them on its light panel.
    c.page = luminance(c.panel) >= 0.6 ? c.panel
                                       : tint_color(BASE_PANEL, {tint.hue, tint.saturation, 0});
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
    p.setColor(QPalette::ButtonText, c.accent_text);
    p.setColor(QPalette::Highlight, c.selection);
    p.setColor(QPalette::HighlightedText, c.selection_text);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.disabled_text);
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
            "QPushButton:pressed { background: %2; border-width: 2px; }\n"
            "QPushButton:disabled { background: %5; color: %6; border-color: %6; }\n")
            .arg(css(c.accent_light), css(c.accent), css(c.accent_text), css(c.line),
                 css(c.window), css(c.disabled_text));
    s += QStringLiteral("QWidget:disabled { color: %1; }\n").arg(css(c.disabled_text));
    s += QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextBrowser, QTreeView, QComboBox { background: %1; "
             "border: 1px solid %2; border-radius: 3px; selection-background-color: %3; "
             "selection-color: %4; }\n")
             .arg(css(c.panel), css(c.line), css(c.selection), css(c.selection_text));
    s += QStringLiteral("QTextBrowser#helpBrowser, QTextBrowser#sidePanel { background: %1; }\n")
             .arg(css(c.page));
    s += QStringLiteral(
             "QTabWidget::pane { border: 1px solid %1; background: %2; top: -1px; }\n"
             "QTabBar::tab { background: %3; border: 1px solid %1; border-bottom: none; "
             "padding: 4px 16px; margin-right: 2px; border-top-left-radius: 4px; "
             "border-top-right-radius: 4px; }\n"
             "QTabBar::tab:selected { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
             "%4, stop:1 %5); color: %6; }\n")
             .arg(css(c.line), css(c.panel), css(c.window), css(c.accent_light),
                  css(c.accent), css(c.accent_text));
    s += QStringLiteral(
             "QHeaderView::section { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
             "%1, stop:1 %2); color: %3; border: none; border-right: 1px solid %4; padding: 3px; "
             "}\n")
             .arg(css(c.accent_light), css(c.accent), css(c.accent_text), css(c.line));
    s += QStringLiteral(
             "QGroupBox { border: 1px solid %1; border-radius: 4px; margin-top: 10px; "
             "padding-top: 6px; }\n"
             "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: %2; "
             "}\n")
             .arg(css(c.line), css(c.title_text));
    s += QStringLiteral(
             "QMenuBar { background: %1; }\n"
             "QMenuBar::item:selected, QMenu::item:selected { background: %2; color: %3; }\n"
             "QMenu { background: %4; border: 1px solid %5; }\n"
             "QStatusBar { background: %1; border-top: 1px solid %5; }\n")
             .arg(css(c.window), css(c.accent), css(c.accent_text), css(c.panel),
                  css(c.line));
    s += QStringLiteral(
             "QProgressBar { border: 1px solid %1; border-radius: 3px; background: %2; "
             "text-align: center; }\n"
             "QProgressBar::chunk { background: %3; }\n"
             "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }\n"
             "QSlider::handle:horizontal { width: 10px; margin: -5px 0; border-radius: 5px; "
             "background: %3; border: 1px solid %1; }\n")
             .arg(css(c.line), css(c.panel), css(c.accent));
    return s;
}

namespace {
SkinTint& current_tint() {
    static SkinTint tint = STARTUP_TINT;
    return tint;
}
}  // namespace

SkinColors current_skin() { return skin_colors(current_tint()); }

namespace {
const char* const TINT_KEYS[] = {"skin/hue", "skin/saturation", "skin/brightness"};
const int TINT_LIMITS[] = {181, 101, 101};
}  // namespace

std::optional<SkinTint> load_saved_tint(const QString& file) {
    QSettings settings(file, QSettings::IniFormat);
    int values[3] = {};
    for (int k = 0; k < 3; ++k) {
        bool ok = false;
        values[k] = settings.value(QLatin1String(TINT_KEYS[k])).toInt(&ok);
        // A hand-edited or damaged file falls back to the start-up tint.
        if (!ok || std::abs(values[k]) > TINT_LIMITS[k]) return std::nullopt;
    }
    return SkinTint{values[0], values[1], values[2]};
}

void save_tint(const QString& file, const SkinTint& tint) {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QLatin1String(TINT_KEYS[0]), tint.hue);
    settings.setValue(QLatin1String(TINT_KEYS[1]), tint.saturation);
    settings.setValue(QLatin1String(TINT_KEYS[2]), tint.brightness);
}

void apply_skin(const SkinTint& tint) {
    current_tint() = tint;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) return;
    const SkinColors colors = skin_colors(tint);
    QApplication::setPalette(skin_palette(colors));
    app->setStyleSheet(skin_style_sheet(colors));
}

}  // namespace shelf
