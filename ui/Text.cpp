#include "Text.h"

#include <QFile>

namespace ui {

QString DeviceToQt(const model::TTextCodec& codec, const std::string& bytes) {
    return QString::fromStdString(codec.Decode(bytes));
}

std::string DeviceFromQt(const model::TTextCodec& codec, const std::string& oldBytes, const QString& typed) {
    return codec.EncodeEdit(oldBytes, typed.toStdString());
}

const model::TTextCodec& ToolCodec() {
    return model::DefaultCodec();
}

QString ToQt(const std::string& bytes) {
    return DeviceToQt(ToolCodec(), bytes);
}

std::string FromQt(const QString& text) {
    return text.toStdString();
}

QString PathToQt(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string PathFromQt(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace ui
