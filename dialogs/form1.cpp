#include "form1.h"
namespace zrv {
Form1::Form1(QWidget *parent) : QWidget(parent) {}
} // namespace zrv
