#include "form2.h"
namespace zrv {
Form2::Form2(QWidget *parent) : QWidget(parent) {}
} // namespace zrv
