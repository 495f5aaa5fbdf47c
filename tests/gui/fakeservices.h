// Records the beeps, message boxes and the program's end instead of making
// them, so a window can be driven without anything blocking.
#pragma once

#include "platform/services.h"

#include <QStringList>

class FakeServices : public zrv::PlatformServices {
public:
    void beep() override { log << QStringLiteral("beep"); }
    void messageBox(const std::string &text) override { log << QStringLiteral("box:") + QString::fromStdString(text); }
    void endProgram() override { log << QStringLiteral("end"); }

    int count(const QString &entry) const { return int(log.count(entry)); }

    QStringList log;
};
