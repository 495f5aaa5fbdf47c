// A button in the windows' graphical style: its whole face painted in its own
// back colour with a raised edge, the caption in the button-text colour. Never
// a default button: Enter presses it only while it has the focus.
#pragma once

#include <QPushButton>

#include <cstdint>

namespace zrv {

class GraphicalButton : public QPushButton {
    Q_OBJECT

public:
    GraphicalButton(const QString &caption, std::uint32_t backColour, QWidget *parent = nullptr);

    QColor faceColour() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::uint32_t m_back;
};

} // namespace zrv
