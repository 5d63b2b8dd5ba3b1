#pragma once
// Which device map belongs to a connected device: the maps whose line 2 (the device name) equals the
// identity the device reported, from the operator's Device folder and, installed, the shipped one. As an
// image's map is found by its file name, the operator's folder comes first: a shipped map of a file name the
// operator has a map of is not looked at.

#include "Session.h"

#include <string>
#include <vector>

namespace model {

struct TMapSearch {
    std::vector<std::string> Folders; // the folders searched, in order (each ending in '/')
    std::vector<std::string> Found;   // full paths of the matching maps: the operator's, then the shipped
                                      // ones, each folder's in file name order
    // What could not be looked at: a folder that exists but cannot be read, a *.map that cannot be read
    // (either may hold a map of the identity), each as "Cannot open \"<path>\": <reason>".
    std::vector<std::string> Unreadable;
};

// Looks at every regular file named *.map (any letter case) in the session's DeviceDir, then in its
// SharedDeviceDir when it has one. A map counts when its line 1 is the map header and its line 2 equals
// `identity` byte for byte, as the device compatibility check compares them. A missing folder is passed
// over; a folder or a map that is there but cannot be read is named in Unreadable.
TMapSearch FindMapsForIdentity(const TSession& session, const std::string& identity);

// Whether an image of the session's set can be opened again with the map the set was made from: an image
// names only the map's file name, which Open looks for in the Device folders (ImageMapPath).
enum class TMapHome {
    Found,   // Open finds the set's map, or a file of the same bytes
    Missing, // Open finds no map of that name: the set's map lies outside the Device folders
    Other,   // Open finds a different map of that name
};
TMapHome MapHomeOf(const TSession& session);

// Copies the set's map into DeviceDir under its file name (the folder is made when missing) and returns the
// copy's path. A file of that name is never replaced, also one made meanwhile: EFileError then, as for any
// other failure.
std::string CopyMapToDeviceDir(const TSession& session);

} // namespace model
