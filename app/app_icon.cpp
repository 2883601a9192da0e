/*
 * Draws the program icon at 16, 32 and 64 pixels: a rounded square in the current skin's accent
 * colour with three white boards, each size added to one QIcon.
 */
#include "app/app_icon.h"

#include <QPainter>
#include <QPixmap>

#include "app/skin.h"

namespace shelf {

QIcon application_icon() {
    QIcon icon;
    const SkinColors colors = current_skin();
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colors.accent);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        // Three shelf boards.
        p.setBrush(Qt::white);
        const double board = size / 8.0;
        for (int k = 0; k < 3; ++k) {
            // For size 32, each board is 4 pixels tall, starts at x 5.76 with width 20.48, and
            // sits at y 6.4, 14.4 and 22.4.
            p.drawRect(QRectF(size * 0.18, size * (0.2 + 0.25 * k), size * 0.64, board));
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace shelf
