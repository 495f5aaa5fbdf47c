/*
 * Declares a plain QWidget subclass that adds only its constructor.
 */
#pragma once
#include <QWidget>
namespace zrv {
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent = nullptr);
};
} // namespace zrv
