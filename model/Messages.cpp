#include "model/Messages.h"

namespace model {

std::string BoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

std::string FailureWithDetail(const std::string& message, const std::string& detail) {
    if (detail.empty())
        return BoxText(message);
    return BoxText(message) + "\n" + BoxText(detail);
}

} // namespace model
