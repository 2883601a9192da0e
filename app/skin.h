#pragma once

// The window skin: one set of base colours, shifted in hue, saturation and brightness by a
// tint, and turned into a palette and a style sheet for the whole application. The tint
// sliders of the main window and start-up set the tint.

#include <QColor>
#include <QPalette>
#include <QString>
#include <optional>

namespace shelf {

struct SkinTint {
    int hue = 0;         ///< degrees added to every hue (−181 … 181)
    int saturation = 0;  ///< percent added to saturation (−101 … 101)
    int brightness = 0;  ///< percent added to brightness (−101 … 101)
    bool operator==(const SkinTint&) const = default;
};

/// The tint start-up gives the skin before any slider is moved.
inline constexpr SkinTint STARTUP_TINT{180, -14, 10};

/// Slider ranges: positions 0 … 362 for hue, 0 … 202 for the other two.
inline constexpr int HUE_SLIDER_MAX = 362;
inline constexpr int TONE_SLIDER_MAX = 202;

/// The three tint sliders: each released slider sets its own value (position − 181 for hue,
/// − 101 for the others); a slider not moved yet counts as 0.
class TintSliders {
public:
    void release_hue(int position) { hue_ = position - 181; }
    void release_saturation(int position) { saturation_ = position - 101; }
    void release_brightness(int position) { brightness_ = position - 101; }
    SkinTint tint() const {
        return {hue_.value_or(0), saturation_.value_or(0), brightness_.value_or(0)};
    }
    /// A tint remembered from an earlier run: every slider counts as released at its value.
    void restore(const SkinTint& tint) {
        hue_ = tint.hue;
        saturation_ = tint.saturation;
        brightness_ = tint.brightness;
    }

private:
    std::optional<int> hue_;
    std::optional<int> saturation_;
    std::optional<int> brightness_;
};

/// The colours of the skin under one tint.
struct SkinColors {
    QColor window;        ///< background of windows and pages
    QColor panel;         ///< boxes, lists, text fields
    QColor accent;        ///< buttons, tab selection, navigation bar
    QColor accent_light;  ///< upper end of gradients
    QColor accent_dark;   ///< lower end of gradients, borders
    QColor text;          ///< ordinary text (on window and panel)
    QColor accent_text;   ///< text on accent surfaces and their gradients
    QColor selection;     ///< selected rows
    QColor selection_text;  ///< text of selected rows
    QColor disabled_text;   ///< text of disabled controls (on window), fainter than `text`
    QColor title_text;      ///< group titles (on window)
    QColor bar_text;        ///< captions on the navigation bar's accent strip
    QColor page;            ///< behind the help pages, which bring their own dark text colours
    /// Outlines of controls (buttons, edit boxes, tabs, group frames, slider grooves), clear
    /// of the window and the panels at every tint.
    QColor line;
};

/// Text this far from its background in contrast (WCAG ratio) stays readable; disabled
/// controls may be fainter, but not below the second figure.
inline constexpr double MIN_TEXT_CONTRAST = 4.5;
inline constexpr double MIN_DISABLED_CONTRAST = 3.0;
/// Outlines and other shapes that are no text stand out from their background this far.
inline constexpr double MIN_SHAPE_CONTRAST = 3.0;

/// Contrast ratio of two colours, 1 … 21 (WCAG 2 relative luminance).
double contrast_ratio(const QColor& a, const QColor& b);

/// One base colour shifted by the tint: hue rotated, saturation and value scaled by
/// (100 + percent) / 100 and held in range.
QColor tint_color(const QColor& base, const SkinTint& tint);
SkinColors skin_colors(const SkinTint& tint);
QPalette skin_palette(const SkinColors& colors);
QString skin_style_sheet(const SkinColors& colors);

/// Applies the skin to the whole application (palette and style sheet) and makes it the
/// current one.
void apply_skin(const SkinTint& tint);
/// The colours last applied (the start-up tint before any).
SkinColors current_skin();

/// The tint remembered from the last run in the application's own settings file `file`
/// (not the options file); nothing when none was saved or the file does not hold one.
std::optional<SkinTint> load_saved_tint(const QString& file);
void save_tint(const QString& file, const SkinTint& tint);

}  // namespace shelf
