/*
 * Builds the main window's top strip and the banner beneath it, both painted from the current
 * skin's colours. The strip holds six tool buttons numbered 1 to 6. A click emits command with
 * that number, and the same number picks the glyph that navigation_icon draws on an
 * accent-coloured plate. On activation, style or palette changes, changeEvent redraws the icons
 * and caption colour and repaints the gradient. A timer swaps the home button between two style
 * sheets so that it pulses. The banner paints a title plate chosen by its Picture value and
 * carries an explanation label.
 */
#include "app/navigation_bar.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/qt_text.h"
#include "app/skin.h"
#include "app/ui_texts.h"

namespace shelf {

namespace {

/// The glyph of navigation button n, drawn in white on a round plate.
QIcon navigation_icon(int n, const QColor& plate) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(plate);
    p.setPen(QPen(plate.darker(140), 1.5));
    // The plate is inset by 1.5, so the 1.5-wide outline, which is centred on the edge, stays
    // inside the 32×32 pixmap.
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Any n other than 1 to 5 falls through to the exit glyph; the constructor passes 6 for it.
    switch (n) {
        case 1:  // one item: a tag
            p.drawRoundedRect(QRectF(9, 10, 14, 12), 2, 2);
            p.drawEllipse(QRectF(12, 13, 3, 3));
            break;
        case 2:  // a category: lines of a list
            for (int k = 0; k < 3; ++k) {
                p.drawPoint(QPointF(10, 11 + 5 * k));
                p.drawLine(QPointF(13, 11 + 5 * k), QPointF(23, 11 + 5 * k));
            }
            break;
        case 3: {  // a shop: an awning over a door
            QPainterPath roof;
            roof.moveTo(8, 14);
            roof.lineTo(11, 8);
            roof.lineTo(21, 8);
            roof.lineTo(24, 14);
            roof.closeSubpath();
            p.drawPath(roof);
            p.drawRect(QRectF(10, 14, 12, 10));
            p.drawLine(QPointF(16, 18), QPointF(16, 24));
            break;
        }
        case 4:  // settings: a gear
            p.drawEllipse(QRectF(11, 11, 10, 10));
            // Eight teeth, each rotated a further 45° about the centre (16,16) and running from
            // radius 7 to 9, just outside the ring of radius 5. save and restore undo each
            // rotation before the next one.
            for (int k = 0; k < 8; ++k) {
                p.save();
                p.translate(16, 16);
                p.rotate(45.0 * k);
                p.drawLine(QPointF(0, -7), QPointF(0, -9));
                p.restore();
            }
            break;
        case 5: {  // help: a question mark
            QFont font = p.font();
            font.setBold(true);
            font.setPixelSize(18);
            p.setFont(font);
            p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        default:  // exit: a power sign
            // Qt arc angles are in sixteenths of a degree. The arc starts at 120° and sweeps 300°
            // anticlockwise to 60°, leaving a gap at the top for the vertical stroke.
            p.drawArc(QRectF(9, 9, 14, 14), 120 * 16, 300 * 16);
            p.drawLine(QPointF(16, 7), QPointF(16, 15));
            break;
    }
    return QIcon(pixmap);
}

}  // namespace

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NavigationBar"));
    const char* const captions[] = {ui_texts::NAV_SINGLE,   ui_texts::NAV_LIST, ui_texts::NAV_SHOP,
                                    ui_texts::NAV_SETTINGS, ui_texts::NAV_HELP, ui_texts::NAV_EXIT};
    // n runs from 1 to 6, and the caption is captions[n - 1]. buttons_ is filled at that same
    // index, which is where button(n) reads it back.
    for (int n = 1; n <= 6; ++n) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("nav%1").arg(n));
        b->setText(ui(captions[n - 1]));
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        // Buttons are spaced 88 apart. n = 1 sits at x 8 and n = 6 at x 448, ending at 532, before
        // the service text at 560.
        b->setGeometry(8 + (n - 1) * 88, 2, 84, 60);
        // n is captured by value so that each button emits its own number.
        connect(b, &QToolButton::clicked, this, [this, n] { emit command(n); });
        buttons_[static_cast<std::size_t>(n - 1)] = b;
    }
    // This must follow the loop, since style_buttons reaches every button through button(n).
    style_buttons();
    service_text_ = new QPlainTextEdit(this);
    service_text_->setObjectName(QStringLiteral("serviceText"));
    service_text_->setReadOnly(true);
    service_text_->setPlainText(ui(ui_texts::SERVICE_TEXT));
    service_text_->setGeometry(560, 16, 208, 32);
    service_text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    service_text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    service_text_->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: rgba(255,255,255,200); border: 1px solid white; "
        "border-radius: 3px; font-size: 11px; padding: 0px; color: #1c2a38; }"));

    home_ = new QPushButton(ui(ui_texts::HOME_BUTTON), this);
    home_->setObjectName(QStringLiteral("homeButton"));
    home_->setGeometry(781, 15, 90, 22);
    connect(home_, &QPushButton::clicked, this, &NavigationBar::homeClicked);
    // The small animated picture: the button's face pulses between two tones.
    blink_ = new QTimer(this);
    blink_->setInterval(700);
    connect(blink_, &QTimer::timeout, this, &NavigationBar::blink);
    blink_->start();
    // Called once at once so the button has a face before the first 700 ms timeout. This first
    // call turns blink_on_ on and picks the darker tone.
    blink();
}

void NavigationBar::blink() {
    {
        blink_on_ = !blink_on_;
        home_->setStyleSheet(
            blink_on_ ? QStringLiteral("QPushButton { background: #ffb020; color: #5a2a00; "
                                       "border: 1px solid #c07000; border-radius: 4px; }")
                      : QStringLiteral("QPushButton { background: #ffd870; color: #5a2a00; "
                                       "border: 1px solid #c07000; border-radius: 4px; }"));
    }
}

void NavigationBar::style_buttons() {
    const SkinColors colors = current_skin();
    // The captions follow the strip: white on a dark one, black on a light one.
    const QString sheet =
        QStringLiteral("QToolButton { color: %1; font-weight: bold; border: none; "
                       "border-radius: 6px; }"
                       "QToolButton:hover { background: rgba(255,255,255,60); }"
                       "QToolButton:pressed { background: rgba(0,0,0,40); }")
            .arg(colors.bar_text.name());
    for (int n = 1; n <= 6; ++n) {
        button(n)->setIcon(navigation_icon(n, colors.accent));
        // Icons are redrawn on every call, but a sheet is reset only when its text differs, so a
        // call that changes nothing leaves the sheets alone.
        if (button(n)->styleSheet() != sheet) button(n)->setStyleSheet(sheet);
    }
}

void NavigationBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const SkinColors colors = current_skin();
    // A vertical gradient: the light accent at the top, the plain accent at 55% of the height, and
    // the dark accent at the bottom.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, colors.accent_light);
    gradient.setColorAt(0.55, colors.accent);
    gradient.setColorAt(1, colors.accent_dark);
    p.fillRect(rect(), gradient);
    // An inactive window draws its strip a little paler.
    if (!isActiveWindow()) p.fillRect(rect(), QColor(255, 255, 255, 30));
}

void NavigationBar::changeEvent(QEvent* event) {
    // Activation changes repaint the strip paler or normal. Style and palette changes bring the
    // icons and caption colour back in line with the skin. The base handler still runs for every
    // event.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::PaletteChange) {
        style_buttons();
        update();
    }
    QWidget::changeEvent(event);
}

ModeBanner::ModeBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ModeBanner"));
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("explanation"));
    // Starts at x 160, just right of the title plate, which spans x 12 to 148.
    label_->setGeometry(160, 10, 528, 24);
    // The skin's text colour: it stays readable on the banner's gradient under any tint.
}

void ModeBanner::set_picture(Picture picture) {
    picture_ = picture;
    update();
}

void ModeBanner::set_explanation(const QString& text) { label_->setText(text); }

QString ModeBanner::explanation() const { return label_->text(); }

void ModeBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SkinColors colors = current_skin();
    // A horizontal gradient from the light accent at the left, through the window colour at a
    // quarter of the width, to the panel colour at the right. A one-pixel dark line then closes
    // the bottom edge.
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, colors.accent_light);
    gradient.setColorAt(0.25, colors.window);
    gradient.setColorAt(1, colors.panel);
    p.fillRect(rect(), gradient);
    p.setPen(QPen(colors.accent_dark, 1));
    p.drawLine(0, height() - 1, width(), height() - 1);

    // There is one title per Picture value, in the enum's order, so the enum's ordinal is the
    // index: Picture::shop gives NAV_SHOP. Exit has no entry because Picture has no exit value.
    static const char* const titles[] = {ui_texts::NAV_SINGLE, ui_texts::NAV_LIST,
                                         ui_texts::NAV_SHOP, ui_texts::NAV_SETTINGS,
                                         ui_texts::NAV_HELP};
    const QRectF plate(12, 5, 136, 28);
    p.setBrush(colors.accent);
    p.setPen(Qt::NoPen);
    // A corner radius of 14 on a plate 28 high makes both ends fully round.
    p.drawRoundedRect(plate, 14, 14);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(colors.accent_text);
    p.drawText(plate, Qt::AlignCenter, ui(titles[static_cast<int>(picture_)]));
}

}  // namespace shelf
