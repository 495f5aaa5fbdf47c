#include "frmtelefon.h"
namespace zrv {
frmTelefon::frmTelefon(QWidget *parent) : QWidget(parent) {}
} // namespace zrv
