#include "protocol/UploadWords.h"

namespace protocol {

const TUploadWord& UploadWordOf(TUploadWhat what) {
    return kUploadWords[static_cast<std::size_t>(what)];
}

std::optional<TUploadWhat> FindUploadWord(std::string_view word, std::span<const TUploadWhat> among) {
    for (const TUploadWhat what : among)
        if (word == UploadWord(what))
            return what;
    return std::nullopt;
}

std::string UploadWordList(std::span<const TUploadWhat> whats, std::string_view between,
                           std::string_view last) {
    std::string list;
    for (std::size_t k = 0; k < whats.size(); ++k) {
        if (k > 0)
            list += k + 1 == whats.size() ? last : between;
        list += UploadWord(whats[k]);
    }
    return list;
}

std::string UploadCaption(TUploadWhat what) {
    const TUploadWord& word = UploadWordOf(what);
    return what == TUploadWhat::All ? std::string(word.Word) + " (" + word.Sends + ")" : word.Sends;
}

} // namespace protocol
