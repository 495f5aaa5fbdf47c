/*
 * Passes the parent on to QWidget, which ties the lifetimes together.
 */
#include "statusbar.h"
namespace zrv {
StatusBar::StatusBar(QWidget *parent) : QWidget(parent) {}
} // namespace zrv
