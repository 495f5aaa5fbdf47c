#pragma once
#include <QWidget>
namespace zrv {
class frmTelefon : public QWidget {
    Q_OBJECT
public:
    explicit frmTelefon(QWidget *parent = nullptr);
};
} // namespace zrv
