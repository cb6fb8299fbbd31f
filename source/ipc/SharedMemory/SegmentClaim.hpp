#pragma once

#include <string>

#include <boost/interprocess/shared_memory_object.hpp>

// Which segment files a channel may use. Another user of the machine can make
// a file under a segment's name before the program starts; mapping it would
// let that user read and write the program's messages, or truncate the file
// under its mapping. So a channel maps only a segment file of the running
// user with mode 0600 (what the creating end makes), and a creating end takes
// over an existing one only when, besides, its owner's lock is free (a copy
// that died left it). Anything else is refused with an exception whose text
// is one line naming the segment and its owner's user name.
namespace IPC {

// The creating end's segment: made new (O_CREAT | O_EXCL, mode 0600), in place
// of the file a copy that died left when there is one, and locked (an exclusive flock,
// which the kernel lets go when the process dies) before anything is written,
// so of two copies that start at once exactly one goes on. Throws
// boost::interprocess::interprocess_exception.
boost::interprocess::shared_memory_object claimSegment(const std::string& name);

// An existing segment for the opening end, checked as above but not locked.
// Throws boost::interprocess::interprocess_exception.
boost::interprocess::shared_memory_object openOwnSegment(const std::string& name);

// The file descriptor a segment object holds open.
inline int descriptorOf(const boost::interprocess::shared_memory_object& object)
{
    return object.get_mapping_handle().handle;
}

} // namespace IPC
