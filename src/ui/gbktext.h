// GBK byte strings <-> QString, the one crossing between the engine's texts and Qt's.
#pragma once

#include "base/bytes.h"

#include <QString>

#include <string>

inline QString fromGbk(const std::string& gbkText) {
    return QString::fromStdString(bytes::gbkToUtf8(gbkText));
}

inline std::string toGbk(const QString& text) {
    return bytes::utf8ToGbk(text.toStdString());
}
