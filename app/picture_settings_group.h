#pragma once

// The 图片处理 group of the 配置 page: the [PICTURES] settings as controls, and a before/after
// preview of one picture (a sample made here, or one the user picks) processed exactly as the
// job would process it. The group knows only `PictureSettingsText`; the page publishes it with
// the rest of its state.

#include <QByteArray>
#include <QGroupBox>
#include <QString>
#include <functional>
#include <optional>

#include "config/picture_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace shelf {

class PictureSettingsGroup : public QGroupBox {
    Q_OBJECT
public:
    /// Asks for a picture file to open (the watermark, the preview's picture); nothing when
    /// cancelled. Without one the 浏览… buttons are hidden.
    using FileChooser = std::function<std::optional<QString>()>;

    explicit PictureSettingsGroup(QWidget* parent = nullptr, FileChooser choose_file = {});

    PictureSettingsText state() const;
    /// Shows `state` without emitting `changed`.
    void show_state(const PictureSettingsText& state);
    /// Marks the box of the key the save would refuse (red, the refusal as its tip).
    void mark_problem(const PictureSettingsParse& parse);

    void set_file_chooser(FileChooser choose_file);
    /// The preview's source: a picture file (empty: the built-in sample).
    void set_preview_source(const QByteArray& bytes);
    QLabel* before_label() const { return before_; }
    QLabel* after_label() const { return after_; }
    QLineEdit* box(std::string_view key) const;
    QComboBox* format_list() const { return format_; }
    QComboBox* position_list() const { return position_; }
    QCheckBox* description_watermark_box() const { return watermark_description_; }
    QCheckBox* dedupe_box() const { return dedupe_; }
    QComboBox* preview_role_list() const { return preview_role_; }

signals:
    void changed();

private:
    void on_change();
    void update_preview();
    void choose_watermark();
    void choose_sample();

    bool applying_ = false;
    QLineEdit* square_ = nullptr;
    QLineEdit* max_side_ = nullptr;
    QLineEdit* min_side_ = nullptr;
    QComboBox* format_ = nullptr;
    QLineEdit* jpeg_quality_ = nullptr;
    QLineEdit* watermark_ = nullptr;
    QComboBox* position_ = nullptr;
    QLineEdit* watermark_size_ = nullptr;
    QLineEdit* watermark_opacity_ = nullptr;
    QCheckBox* watermark_description_ = nullptr;
    QCheckBox* dedupe_ = nullptr;
    QComboBox* preview_role_ = nullptr;
    QLabel* before_ = nullptr;
    QLabel* after_ = nullptr;
    QLabel* after_note_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* choose_sample_ = nullptr;
    QByteArray sample_;
    FileChooser choose_file_;
};

/// The preview's built-in sample: a 640×480 JPEG of an item on a coloured ground.
QByteArray preview_sample_picture();

}  // namespace shelf
