/*
 * Presents the picture-processing settings as line edits, lists and check boxes, converts them to
 * and from a PictureSettingsText, and shows a before/after preview. state reads the controls into
 * texts. show_state writes texts back while applying_ holds off on_change. A user edit reaches
 * on_change, which marks the box the parser refuses, refreshes the preview and emits changed. The
 * preview parses the same texts, builds a picture processor from the parsed settings and runs it
 * on sample_, which holds either the built-in sample or a chosen file. An optional FileChooser
 * fills the watermark box or replaces the preview picture.
 */
#include "app/picture_settings_group.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "app/ui_texts.h"
#include "engine/stages/picture_processor.h"

namespace shelf {

namespace {

constexpr int PREVIEW_SIDE = 128;

/// The position list's items and the texts they stand for ("" is the default).
constexpr std::string_view POSITION_VALUES[5] = {"", "bottom_left", "top_right", "top_left",
                                                 "centre"};

QLineEdit* line_box(QWidget* parent, const char* hint, std::string_view key) {
    auto* box = new QLineEdit(parent);
    box->setPlaceholderText(ui(hint));
    // The object name is the settings key, which box and mark_problem match against.
    box->setObjectName(QString::fromLatin1(key.data(), static_cast<int>(key.size())));
    return box;
}

QLabel* preview_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(PREVIEW_SIDE, PREVIEW_SIDE);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { background: #e8e8e8; border: 1px solid #b0b0b0; }"));
    return label;
}

void show_picture(QLabel* label, const QByteArray& bytes) {
    QImage image;
    // Bytes that do not decode leave the label without a picture.
    if (!image.loadFromData(bytes)) {
        label->setPixmap(QPixmap());
        return;
    }
    label->setText(QString());
    // Scaled to 126 so the picture fits inside the 1-pixel border on each side of the 128 label. A
    // 640×480 sample, for example, becomes 126×94.
    label->setPixmap(QPixmap::fromImage(image.scaled(PREVIEW_SIDE - 2, PREVIEW_SIDE - 2,
                                                     Qt::KeepAspectRatio,
                                                     Qt::SmoothTransformation)));
}

}  // namespace

QByteArray preview_sample_picture() {
    // A 640×480 picture made of a diagonal blue gradient, an amber rounded block and a pale disc,
    // saved into memory as JPEG at quality 90.
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, 640, 480);
    ground.setColorAt(0, QColor(70, 110, 150));
    ground.setColorAt(1, QColor(30, 50, 80));
    painter.fillRect(image.rect(), ground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(230, 170, 60));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(200, 110, 240, 260), 30, 30);
    painter.setBrush(QColor(250, 240, 220));
    painter.drawEllipse(QPointF(320, 200), 60, 60);
    // The painter must be finished with the image before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// sample_ is set before the body runs, so the update_preview call at the end of the body has a
// picture to show.
PictureSettingsGroup::PictureSettingsGroup(QWidget* parent, FileChooser choose_file)
    : QGroupBox(ui(ui_texts::GROUP_PICTURE_PROCESSING), parent),
      sample_(preview_sample_picture()),
      choose_file_(std::move(choose_file)) {
    setObjectName(QStringLiteral("pictureSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 4);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    square_ = line_box(this, ui_texts::PICTURE_SQUARE_HINT, "square");
    max_side_ = line_box(this, ui_texts::PICTURE_MAX_SIDE_HINT, "max_side");
    min_side_ = line_box(this, ui_texts::PICTURE_MIN_SIDE_HINT, "min_side");
    jpeg_quality_ = line_box(this, ui_texts::PICTURE_QUALITY_HINT, "jpeg_quality");
    watermark_ = line_box(this, ui_texts::PICTURE_WATERMARK_HINT, "watermark");
    watermark_size_ = line_box(this, ui_texts::PICTURE_SIZE_HINT, "watermark_size");
    watermark_opacity_ = line_box(this, ui_texts::PICTURE_OPACITY_HINT, "watermark_opacity");
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("format"));
    format_->addItems({ui(ui_texts::PICTURE_FORMAT_KEEP), ui(ui_texts::PICTURE_FORMAT_JPEG)});
    position_ = new QComboBox(this);
    position_->setObjectName(QStringLiteral("watermark_position"));
    for (const char* text : ui_texts::PICTURE_POSITIONS) position_->addItem(ui(text));
    watermark_description_ = new QCheckBox(ui(ui_texts::PICTURE_WATERMARK_DESCRIPTION), this);
    dedupe_ = new QCheckBox(ui(ui_texts::PICTURE_DEDUPE), this);
    dedupe_->setChecked(true);

    // Each label-and-widget pair takes two grid columns: c = 0 uses columns 0 and 1, and c = 1
    // uses columns 2 and 3.
    auto add = [&](int r, int c, const char* label, QWidget* widget) {
        grid->addWidget(new QLabel(ui(label), this), r, 2 * c);
        grid->addWidget(widget, r, 2 * c + 1);
    };
    add(0, 0, ui_texts::PICTURE_SQUARE, square_);
    add(0, 1, ui_texts::PICTURE_MAX_SIDE, max_side_);
    add(1, 0, ui_texts::PICTURE_MIN_SIDE, min_side_);
    add(1, 1, ui_texts::PICTURE_FORMAT, format_);
    add(2, 0, ui_texts::PICTURE_QUALITY, jpeg_quality_);
    add(2, 1, ui_texts::PICTURE_POSITION, position_);
    auto* mark_row = new QHBoxLayout;
    mark_row->addWidget(watermark_);
    auto* browse = new QPushButton(ui(ui_texts::PICTURE_BROWSE), this);
    browse->setObjectName(QStringLiteral("chooseWatermark"));
    // Both file buttons stay hidden without a chooser; set_file_chooser can show them later.
    browse->setVisible(static_cast<bool>(choose_file_));
    browse_ = browse;
    mark_row->addWidget(browse);
    grid->addWidget(new QLabel(ui(ui_texts::PICTURE_WATERMARK), this), 3, 0);
    // The watermark row spans columns 1 to 3, so the path box and its browse button get the width
    // of both pairs.
    grid->addLayout(mark_row, 3, 1, 1, 3);
    add(4, 0, ui_texts::PICTURE_SIZE, watermark_size_);
    add(4, 1, ui_texts::PICTURE_OPACITY, watermark_opacity_);
    grid->addWidget(watermark_description_, 5, 0, 1, 2);
    grid->addWidget(dedupe_, 5, 2, 1, 2);
    column->addLayout(grid);

    // The preview: before and after, side by side, with the role it is shown for.
    auto* preview = new QGridLayout;
    preview->setVerticalSpacing(2);
    before_ = preview_label(this);
    before_->setObjectName(QStringLiteral("previewBefore"));
    after_ = preview_label(this);
    after_->setObjectName(QStringLiteral("previewAfter"));
    after_note_ = new QLabel(this);
    after_note_->setObjectName(QStringLiteral("previewNote"));
    preview_role_ = new QComboBox(this);
    for (const char* text : ui_texts::PICTURE_PREVIEW_ROLES) preview_role_->addItem(ui(text));
    auto* choose_sample = new QPushButton(ui(ui_texts::PICTURE_PREVIEW_CHOOSE), this);
    choose_sample->setObjectName(QStringLiteral("choosePreview"));
    choose_sample->setVisible(static_cast<bool>(choose_file_));
    choose_sample_ = choose_sample;
    preview->addWidget(new QLabel(ui(ui_texts::PICTURE_PREVIEW_BEFORE), this), 0, 0,
                       Qt::AlignHCenter);
    preview->addWidget(new QLabel(ui(ui_texts::PICTURE_PREVIEW_AFTER), this), 0, 1,
                       Qt::AlignHCenter);
    preview->addWidget(before_, 1, 0);
    preview->addWidget(after_, 1, 1);
    auto* preview_side = new QVBoxLayout;
    preview_side->addWidget(preview_role_);
    preview_side->addWidget(after_note_);
    preview_side->addWidget(choose_sample);
    preview_side->addStretch();
    preview->addLayout(preview_side, 1, 2);
    // The empty fourth column takes the spare width, which keeps the previews at the left.
    preview->setColumnStretch(3, 1);
    column->addLayout(preview);

    for (QLineEdit* box : {square_, max_side_, min_side_, jpeg_quality_, watermark_,
                           watermark_size_, watermark_opacity_})
        connect(box, &QLineEdit::textChanged, this, &PictureSettingsGroup::on_change);
    for (QComboBox* list : {format_, position_})
        connect(list, &QComboBox::currentIndexChanged, this, &PictureSettingsGroup::on_change);
    for (QCheckBox* box : {watermark_description_, dedupe_})
        connect(box, &QCheckBox::toggled, this, &PictureSettingsGroup::on_change);
    // The role list changes only what the preview shows. It therefore refreshes the preview
    // directly, without on_change and without emitting changed.
    connect(preview_role_, &QComboBox::currentIndexChanged, this,
            &PictureSettingsGroup::update_preview);
    connect(browse, &QPushButton::clicked, this, &PictureSettingsGroup::choose_watermark);
    connect(choose_sample, &QPushButton::clicked, this, &PictureSettingsGroup::choose_sample);
    update_preview();
}

PictureSettingsText PictureSettingsGroup::state() const {
    PictureSettingsText s;
    s.square = gbk_from_qt(square_->text());
    s.max_side = gbk_from_qt(max_side_->text());
    s.min_side = gbk_from_qt(min_side_->text());
    // The format list has two items: index 1 gives "jpeg", and index 0 gives the empty default.
    s.format = format_->currentIndex() == 1 ? "jpeg" : "";
    s.jpeg_quality = gbk_from_qt(jpeg_quality_->text());
    s.watermark = gbk_from_qt(watermark_->text());
    const int position = position_->currentIndex();
    // currentIndex is -1 when the list has no current item, and that falls back to the default
    // entry.
    s.watermark_position = Text(POSITION_VALUES[position < 0 ? 0 : position]);
    s.watermark_size = gbk_from_qt(watermark_size_->text());
    s.watermark_opacity = gbk_from_qt(watermark_opacity_->text());
    s.watermark_description = watermark_description_->isChecked() ? "yes" : "";
    // The dedupe texts are inverted: checked, the default, gives "" and unchecked gives "no".
    s.dedupe = dedupe_->isChecked() ? "" : "no";
    return s;
}

void PictureSettingsGroup::show_state(const PictureSettingsText& s) {
    // While applying_ is set, the signals these setters raise stop at on_change. Nothing is
    // emitted, and the preview is built once at the end.
    applying_ = true;
    square_->setText(qt_from_gbk(s.square));
    max_side_->setText(qt_from_gbk(s.max_side));
    min_side_->setText(qt_from_gbk(s.min_side));
    // The lists and boxes show what the texts mean, as the job reads them.
    const PictureSettingsParse parsed = parse_picture_settings(s);
    const Text format = to_lower_ascii(s.format);
    format_->setCurrentIndex(format == "jpeg" || format == "jpg" ? 1 : 0);
    jpeg_quality_->setText(qt_from_gbk(s.jpeg_quality));
    watermark_->setText(qt_from_gbk(s.watermark));
    // "center" and "centre" both pick the centre item. Any value not in POSITION_VALUES leaves
    // index 0, the default. For example, "TOP_LEFT" lowers to "top_left" and gives index 3.
    const Text position = to_lower_ascii(s.watermark_position) == "center"
                              ? Text("centre")
                              : to_lower_ascii(s.watermark_position);
    int index = 0;
    for (int k = 1; k < 5; ++k)
        if (position == POSITION_VALUES[k]) index = k;
    position_->setCurrentIndex(index);
    watermark_size_->setText(qt_from_gbk(s.watermark_size));
    watermark_opacity_->setText(qt_from_gbk(s.watermark_opacity));
    const Text described = to_lower_ascii(s.watermark_description);
    // Only yes, 1 or true, in any case, check the description box. The dedupe box below stays
    // checked unless its text is no, 0 or false.
    watermark_description_->setChecked(described == "yes" || described == "1" ||
                                       described == "true");
    const Text dedupe = to_lower_ascii(s.dedupe);
    dedupe_->setChecked(!(dedupe == "no" || dedupe == "0" || dedupe == "false"));
    applying_ = false;
    mark_problem(parsed);
    update_preview();
}

// Looks up a line edit by its settings key. The lists and check boxes are not searched, so their
// keys give nullptr.
QLineEdit* PictureSettingsGroup::box(std::string_view key) const {
    for (QLineEdit* b : {square_, max_side_, min_side_, jpeg_quality_, watermark_,
                         watermark_size_, watermark_opacity_})
        if (b->objectName() == QString::fromLatin1(key.data(), static_cast<int>(key.size())))
            return b;
    return nullptr;
}

void PictureSettingsGroup::mark_problem(const PictureSettingsParse& parse) {
    for (QLineEdit* b : {square_, max_side_, min_side_, jpeg_quality_, watermark_,
                         watermark_size_, watermark_opacity_}) {
        // Only the box whose object name equals the refused key is marked; when parsing succeeds,
        // none is.
        const bool wrong = !parse.ok() && b->objectName() == qt_from_gbk(parse.key);
        b->setToolTip(wrong ? qt_from_gbk(parse.error) : QString());
        // The invalid property remembers the last mark, so the style sheet is replaced only when
        // the mark flips.
        if (b->property("invalid").toBool() == wrong) continue;
        b->setProperty("invalid", wrong);
        b->setStyleSheet(wrong ? QStringLiteral("QLineEdit { border: 1px solid #d03030; }")
                               : QString());
    }
}

void PictureSettingsGroup::set_preview_source(const QByteArray& bytes) {
    // An empty array brings back the built-in sample.
    sample_ = bytes.isEmpty() ? preview_sample_picture() : bytes;
    update_preview();
}

void PictureSettingsGroup::on_change() {
    // Changes made by show_state are skipped here, since show_state does this work itself.
    if (applying_) return;
    mark_problem(parse_picture_settings(state()));
    update_preview();
    emit changed();
}

void PictureSettingsGroup::update_preview() {
    show_picture(before_, sample_);
    const PictureSettingsParse parse = parse_picture_settings(state());
    const char* note = nullptr;
    QByteArray after = sample_;
    // Settings that fail to parse give no after picture, only the error as the after label's tip.
    if (!parse.ok()) {
        after_->setPixmap(QPixmap());
        after_->setText(QString());
        after_note_->setText(QString());
        after_->setToolTip(qt_from_gbk(parse.error));
        return;
    }
    after_->setToolTip(QString());
    // Inactive settings leave the picture as it is, so the sample itself is shown with the
    // unchanged note.
    if (!parse.settings.active) {
        note = ui_texts::PICTURE_PREVIEW_UNCHANGED;
    } else {
        const PictureRole role =
            preview_role_->currentIndex() == 1 ? PictureRole::description : PictureRole::main;
        const std::string bytes(sample_.constData(), static_cast<std::size_t>(sample_.size()));
        const ProcessedPicture out = make_picture_processor(parse.settings)->process(bytes, role);
        // Only processed replaces the bytes. Every other outcome keeps the sample and supplies a
        // note.
        switch (out.outcome) {
            case PictureOutcome::processed:
                after = QByteArray(out.bytes.data(), static_cast<qsizetype>(out.bytes.size()));
                break;
            case PictureOutcome::unchanged: note = ui_texts::PICTURE_PREVIEW_UNCHANGED; break;
            case PictureOutcome::left_out: note = ui_texts::PICTURE_PREVIEW_LEFT_OUT; break;
            case PictureOutcome::undecodable: note = ui_texts::PICTURE_PREVIEW_UNDECODABLE; break;
            case PictureOutcome::animated: note = ui_texts::PICTURE_PREVIEW_ANIMATED; break;
        }
    }
    // A left-out picture shows its note in place of the after picture.
    if (note != nullptr && std::string_view(note) == ui_texts::PICTURE_PREVIEW_LEFT_OUT) {
        after_->setPixmap(QPixmap());
        after_->setText(ui(note));
    } else {
        show_picture(after_, after);
    }
    QImage shown;
    // Without a note, the note line shows the after picture's size, such as 640×480 for the
    // unprocessed sample. A note replaces the size.
    const QString size = shown.loadFromData(after)
                             ? QStringLiteral("%1×%2").arg(shown.width()).arg(shown.height())
                             : QString();
    after_note_->setText(note != nullptr ? ui(note) : size);
}

void PictureSettingsGroup::set_file_chooser(FileChooser choose_file) {
    choose_file_ = std::move(choose_file);
    browse_->setVisible(static_cast<bool>(choose_file_));
    choose_sample_->setVisible(static_cast<bool>(choose_file_));
}

void PictureSettingsGroup::choose_watermark() {
    if (!choose_file_) return;
    // A cancelled choice leaves the watermark box as it was. A chosen path goes through
    // textChanged to on_change.
    if (const std::optional<QString> file = choose_file_()) watermark_->setText(*file);
}

void PictureSettingsGroup::choose_sample() {
    if (!choose_file_) return;
    const std::optional<QString> file = choose_file_();
    if (!file) return;
    QFile in(*file);
    // A file that cannot be opened is ignored, and an empty file restores the built-in sample.
    if (in.open(QIODevice::ReadOnly)) set_preview_source(in.readAll());
}

}  // namespace shelf
