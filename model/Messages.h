#pragma once
// The texts in which a failure reaches the operator, the same in the window's error box, on the command
// line's stderr and in a batch's lines.

#include <string>

namespace model {

// The text of an error box: the message, with "." added when its last character sorts after "." (byte
// order, so "Communication error!" stays as it is and a message ending in a letter or digit gets a full
// stop); an empty message stays empty.
std::string BoxText(const std::string& message);

// A failure with the detail of its cause (the file error behind "Failed to load settings"): the box text of
// the message, then the box text of the detail in a line of its own; the box text of the message alone when
// the detail is empty.
std::string FailureWithDetail(const std::string& message, const std::string& detail);

} // namespace model
