#pragma once

// The top strip of the main window: six image buttons ("单个采集" … "退出系统"), the service
// text box and the small animated button. It draws its own background in the skin's colours.

#include <QToolButton>
#include <QWidget>
#include <array>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace shelf {

class NavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget* parent = nullptr);

    /// Button n (1 … 6).
    QToolButton* button(int n) const { return buttons_.at(static_cast<std::size_t>(n - 1)); }
    QPushButton* home_button() const { return home_; }

signals:
    /// Button n (1 … 6) was clicked: `switch_mode`(n).
    void command(int n);
    void homeClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// Icons and caption colour of the six buttons under the current skin.
    void style_buttons();
    std::array<QToolButton*, 6> buttons_{};
    QPlainTextEdit* service_text_ = nullptr;
    QPushButton* home_ = nullptr;
    QTimer* blink_ = nullptr;
    bool blink_on_ = false;
    void blink();
};

/// The banner under the navigation bar: a background picture drawn for the mode and the
/// explanation label.
class ModeBanner : public QWidget {
    Q_OBJECT
public:
    enum class Picture { single, list, shop, settings, help };

    explicit ModeBanner(QWidget* parent = nullptr);
    void set_picture(Picture picture);
    Picture picture() const { return picture_; }
    void set_explanation(const QString& text);
    QString explanation() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Picture picture_ = Picture::single;
    QLabel* label_ = nullptr;
};

}  // namespace shelf
