#pragma once
#include <QWidget>
namespace zrv {
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(QWidget *parent = nullptr);
};
} // namespace zrv
